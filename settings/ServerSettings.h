#pragma once

#include "settings/ProcessState.h"

// The server settings file "zemlot.ini", resolved against the working folder at
// each access.

// Reads the file into serverSettings() when it is present; keys missing from the
// file leave their fields as they are.
void loadServerSettings();

// Replaces the file with the four lines of serverSettings().
void saveServerSettings();
