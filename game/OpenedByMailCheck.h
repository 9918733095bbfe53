#pragma once

#include <QtGlobal>

// Set to 1 by the mail check when it hands a message count to the game window,
// cleared by every game over. A load of the game window while it is 1 starts no game.
extern qint16 OpenedByMailCheck;
