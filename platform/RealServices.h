#pragma once

namespace platform {

class MessageBoxes;
class WindowPlacement;

// Installs the real implementation of every seam of this folder: Qt's message
// boxes, beep and window flags, the desktop's browser, the system clock and
// random source, and NetworkManager's dial-ups.
void installRealServices();

// The window manager's always-on-top, through Qt's window flags: for tests of it
// under a real X server.
WindowPlacement& systemWindowPlacement();

// Qt's modal message boxes: for tests of what the user's keys do in them.
MessageBoxes& systemMessageBoxes();

} // namespace platform
