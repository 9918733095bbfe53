#pragma once

class QWidget;

namespace ui {

// Qt puts the application name into the title of a window whose title is
// empty. This gives the window's native window a blank title instead; the
// native window must exist. A no-op on platforms other than X11.
void blankNativeTitle(QWidget* window);

} // namespace ui
