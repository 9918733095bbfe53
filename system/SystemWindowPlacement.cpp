// Always-on-top through Qt's window flags, and bringing a window to the front through the window manager.
#include "platform/WindowPlacement.h"
#include "system/RealServices.h"
#include "system/X11Activation.h"

#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

class QtWindowPlacement final : public WindowPlacement {
public:
    bool setAlwaysOnTop(QWidget* w, bool on) override
    {
        if (!w || !w->isWindow())
            return false;
        if (!w->testAttribute(Qt::WA_WState_Created)) {
            // Before the native window exists the flag is free to change.
            w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        } else if (QWindow* handle = w->windowHandle()) {
            // Changing the widget's flags would re-create and hide the window.
            handle->setFlag(Qt::WindowStaysOnTopHint, on);
        }
        return true;
    }

    bool bringToFront(QWidget* w, const QByteArray& startupId, quint32 timestamp) override
    {
        if (!w || !w->isWindow())
            return false;
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
        // On X11 the window manager raises the window it activates.
        if (activateX11Window(w, startupId, timestamp))
            return true;
        w->raise();
        w->activateWindow();
        return true;
    }
};

} // namespace

WindowPlacement& systemWindowPlacement()
{
    static QtWindowPlacement placement;
    return placement;
}

} // namespace platform
