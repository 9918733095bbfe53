/*
 * Defines the process-wide flag, which starts at 0.
 */
#include "game/OpenedByMailCheck.h"

qint16 OpenedByMailCheck = 0;
