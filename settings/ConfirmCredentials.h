#pragma once

#include "settings/ProcessState.h"

// OK in the ID and password dialog, with the two texts it holds and its save box:
// the texts become Credentials and the pair entered in this run. Saving stores the
// user ID and the protected password, then "NAME3" "1"; not saving writes only
// "NAME3" "0". A save whose password cannot be protected writes nothing at all and
// shows nothing; this run's checks then use the pair just confirmed, ahead of the
// stored one.
void confirmCredentials(const Credentials& typed, bool save);
