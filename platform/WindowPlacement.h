#pragma once

// Where a window stands among the others: kept on top, or brought to the front.
#include <QByteArray>

class QWidget;

namespace platform {

class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    // Keeps a top-level window above every window that is not kept so (on), or
    // makes it an ordinary window again (off). Its position, size and
    // visibility stay as they are. False when the window cannot be placed.
    virtual bool setAlwaysOnTop(QWidget* window, bool on) = 0;
    // Brings a top-level window to the front, un-minimised, with the keyboard,
    // for a request that the user made at timestamp (the window system's time;
    // 0 when unknown) as part of the launch startupId (empty when none), whose
    // startup notification it ends. The window manager may still refuse the
    // keyboard, as it does to a request older than the user's last input
    // elsewhere. False when the window cannot be brought to the front.
    virtual bool bringToFront(QWidget* window, const QByteArray& startupId, quint32 timestamp) = 0;
};

} // namespace platform
