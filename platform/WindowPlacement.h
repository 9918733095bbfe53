#pragma once

class QWidget;

namespace platform {

class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    // Keeps a top-level window above every window that is not kept so (on), or
    // makes it an ordinary window again (off). Its position, size and
    // visibility stay as they are. False when the window cannot be placed.
    virtual bool setAlwaysOnTop(QWidget* window, bool on) = 0;
};

} // namespace platform
