#pragma once

#include "app/SingleInstance.h"

#include <QLocale>
#include <QString>

// What the program needs of the desktop session around it, settled before and
// just after the application object is made.
namespace session {

// One line saying which display is missing or cannot be opened, or empty when
// the window system can be reached (or another platform than X11 was chosen).
// platform and display, when not empty, are those of the command line, which
// count before the environment's.
QString missingDisplay(const QString& platform = QString(), const QString& display = QString());

// The X server's time now, as the time of a user's request for a window
// manager that weighs it; 0 when it cannot be learnt within a second.
quint32 xServerTime(const QString& display = QString());

// What this start would ask of a Pemtak that runs already: its launch's
// startup ID (DESKTOP_STARTUP_ID) and time, or the X server's time now.
// platform and display as for missingDisplay().
ActivationRequest thisLaunch(const QString& platform, const QString& display);

// Keeps Qt's D-Bus users (accessibility, the platform theme) from starting a
// session bus of their own that would outlive the program: D-Bus is used only
// when a session bus address is set or $XDG_RUNTIME_DIR/bus exists.
void avoidStartingSessionBus();

// Loads Qt's own texts (the standard buttons) for the locale, replacing those
// of an earlier call. False when Qt has no translation for it.
bool installQtTranslation(const QLocale& locale = QLocale());

} // namespace session
