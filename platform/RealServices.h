#pragma once

namespace platform {

// Installs the real implementation of every seam of this folder: Qt's message
// boxes, beep and window flags, the desktop's browser, the system clock and
// random source, and NetworkManager's dial-ups.
void installRealServices();

} // namespace platform
