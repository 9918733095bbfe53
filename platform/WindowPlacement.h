#pragma once

#include <QtGlobal>

class QWidget;

namespace platform {

inline constexpr qintptr HWND_TOPMOST = -1;
inline constexpr qintptr HWND_NOTOPMOST = -2;
inline constexpr unsigned SWP_NOSIZE = 0x0001;
inline constexpr unsigned SWP_NOMOVE = 0x0002;
inline constexpr unsigned SWP_SHOWWINDOW = 0x0040;

class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    // Places a top-level window: HWND_TOPMOST keeps it above every window that
    // is not topmost, HWND_NOTOPMOST makes it ordinary. Position and size
    // change unless SWP_NOMOVE / SWP_NOSIZE; SWP_SHOWWINDOW shows it.
    // Non-zero on success.
    virtual int SetWindowPos(QWidget* window, qintptr insertAfter, int x, int y, int cx, int cy, unsigned flags) = 0;
};

} // namespace platform
