#pragma once

#include <QObject>

// While the program waits for a long task that the windows must not disturb (a
// mail check), no click, key, wheel, touch or accessibility action reaches any
// window, except a modal box the task shows itself. Windows still paint, move,
// minimise, restore and close, and the event loop keeps running.
namespace ui {

// Holds the windows busy from construction to destruction; scopes may nest.
class BusyScope {
public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// True while a BusyScope lives.
bool busy();

// Whether user input for receiver may go through now: always when not busy,
// and while busy only inside the active modal box. Accessible interfaces ask
// this before they act.
bool acceptsInput(const QObject* receiver);

// Tells the windows when busy() changes, so that a timer whose tick would
// change what they show (the clock, the game) can pause.
class BusyNotifier : public QObject {
    Q_OBJECT
signals:
    void busyChanged(bool busy);
};
BusyNotifier& busyNotifier();

} // namespace ui
