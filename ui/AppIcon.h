#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The picture that every window carries: a letter with a mole peeking over it,
// on the strip's dark red. Drawn on a 32 x 32 grid.
QPixmap appIconPixmap(int size = 32);
QIcon appIcon();

// The same drawing as an SVG document, for the desktop's icon theme.
QString appIconSvg();
