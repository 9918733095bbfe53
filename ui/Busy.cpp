/*
 * Counts the living scopes and, from the first to the last, filters the application's events,
 * dropping the user input that acceptsInput refuses. Dropped input is not kept for later. The
 * count and the filter are plain globals without a lock, so scopes belong on the GUI thread.
 */
#include "ui/Busy.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {

int depth = 0;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::Gesture:
    case QEvent::NativeGesture:
        return true;
    // Paint, timer, move and close events land here and pass.
    default:
        return false;
    }
}

// Drops user input to every window but the active modal box.
class InputFilter final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // True ends the event here, so the watched object never sees it.
        return isUserInput(event->type()) && !acceptsInput(watched);
    }
};

InputFilter* filter = nullptr;

} // namespace

BusyNotifier& busyNotifier()
{
    static BusyNotifier notifier;
    return notifier;
}

BusyScope::BusyScope()
{
    if (depth++ > 0)
        return;
    if (!filter) {
        filter = new InputFilter;
        // Installed on the application, it sees every event of every object of the thread.
        if (qApp)
            qApp->installEventFilter(filter);
    }
    // Sent last, so a slot that asks busy() already gets true.
    emit busyNotifier().busyChanged(true);
}

BusyScope::~BusyScope()
{
    // Two nested scopes take depth through 1, 2, 1, 0: only the last one to go removes the filter
    // and reports the end.
    if (--depth > 0)
        return;
    if (filter) {
        if (qApp)
            qApp->removeEventFilter(filter);
        delete filter;
        filter = nullptr;
    }
    emit busyNotifier().busyChanged(false);
}

bool busy() { return depth > 0; }

bool acceptsInput(const QObject* receiver)
{
    if (depth == 0)
        return true;
    const QWidget* modal = QApplication::activeModalWidget();
    // While busy without a modal box, nothing gets input.
    if (!modal || !receiver)
        return false;
    if (receiver->isWidgetType())
        return static_cast<const QWidget*>(receiver)->window() == modal;
    // Native input reaches the box's QWindow before its widgets, so refusing it here would leave
    // the box dead.
    if (receiver->isWindowType())
        return receiver == modal->windowHandle();
    return false;
}

} // namespace ui
