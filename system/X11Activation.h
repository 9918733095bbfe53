#pragma once

// A window of the program activated through the X11 window manager, ending its launch's notification.
#include <QByteArray>

class QWidget;

namespace platform {

// Asks an X11 window manager to activate a top-level window of the program
// (raise it and give it the keyboard) on behalf of a request made at
// timestamp (X server time; 0 when unknown), and ends the startup
// notification startupId (empty when none) on that window. False when the
// program does not run on X11 or the window has no native window yet.
bool activateX11Window(QWidget* window, const QByteArray& startupId, quint32 timestamp);

} // namespace platform
