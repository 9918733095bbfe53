#pragma once

#include <QPixmap>

// The four 22 x 22 pictures of the main window's icons, drawn in code. Each
// fills its whole square, so the picture box's own grey never shows through.
namespace stripicons {

QPixmap alwaysOnTop(); // two windows, the front one pinned above the other
QPixmap checkMail(); // a letter arriving
QPixmap settings(); // a gear
QPixmap authorPage(); // a house: the author's home page

} // namespace stripicons
