#pragma once

#include <QIcon>
#include <QPixmap>

// The 32 x 32 picture that every window carries: a letter with a mole peeking
// over it, on the strip's dark red.
QPixmap appIconPixmap();
QIcon appIcon();
