/*
 * Settles what the program needs from its surroundings around its start, with plain xcb and
 * environment calls where no application object can be assumed. thisLaunch() joins the pieces: it
 * takes the time from the startup ID and asks the X server only when the ID has none and
 * missingDisplay() reports no trouble. avoidStartingSessionBus() changes the environment, so it
 * must run before anything in the process opens D-Bus. installQtTranslation() is the one that
 * works on the application object.
 */
#include "app/DesktopSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTranslator>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <poll.h>

namespace session {

QString missingDisplay(const QString& platformOption, const QString& displayOption)
{
    const QByteArray platform = platformOption.isEmpty() ? qgetenv("QT_QPA_PLATFORM") : platformOption.toLocal8Bit();
    // No platform named counts as X11. Any other value that does not begin with "xcb", such as
    // "offscreen", passes without a connection being tried.
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return {};
    const QByteArray display = displayOption.isEmpty() ? qgetenv("DISPLAY") : displayOption.toLocal8Bit();
    if (display.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return QStringLiteral("pemtak: no X display: DISPLAY is not set (under Wayland, Pemtak runs through "
                                  "XWayland).");
        return QStringLiteral("pemtak: no display: DISPLAY is not set. Start Pemtak inside a desktop session.");
    }
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    // xcb_connect() returns an object even on failure, so the error is asked for separately and
    // the connection is released either way.
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("pemtak: cannot open the display %1.").arg(QString::fromLocal8Bit(display));
    return {};
}

quint32 xServerTime(const QString& displayOption)
{
    const QByteArray display = displayOption.isEmpty() ? qgetenv("DISPLAY") : displayOption.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection) != 0)
        return 0;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return 0;
    // A property change on a window of one's own is answered with an event
    // that carries the server's time.
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // Appending zero bytes leaves the property's content alone but still raises the event.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    // Without the flush the requests could stay in xcb's buffer and no event would come.
    xcb_flush(connection);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) {
        // Queued events are taken before poll(), which sees only the socket and not what xcb has
        // already read.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The mask drops the top bit, which marks events sent by another client.
            const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const xcb_timestamp_t time = found ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
            std::free(event);
            if (found)
                return time;
        }
        if (xcb_connection_has_error(connection) != 0)
            return 0;
        // The wait is at least 1 ms: after 1003 ms the difference is -3, and a negative timeout
        // would make poll() wait without end.
        pollfd p { xcb_get_file_descriptor(connection), POLLIN, 0 };
        ::poll(&p, 1, int(std::max<qint64>(1, 1000 - clock.elapsed())));
    }
    return 0;
}

ActivationRequest thisLaunch(const QString& platform, const QString& display)
{
    ActivationRequest request;
    request.startupId = qgetenv("DESKTOP_STARTUP_ID");
    request.timestamp = timestampOfStartupId(request.startupId);
    if (request.timestamp == 0 && missingDisplay(platform, display).isEmpty())
        request.timestamp = xServerTime(display);
    return request;
}

void avoidStartingSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return;
    // The address libdbus and GDBus read as "no session bus": nothing is
    // started in its place.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

bool installQtTranslation(const QLocale& locale)
{
    static QTranslator* translator = nullptr;
    // The old translator goes first, so a failed load leaves none of an earlier locale in place.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    auto loaded = std::make_unique<QTranslator>();
    if (!loaded->load(
            locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    translator = loaded.release();
    return QCoreApplication::installTranslator(translator);
}

} // namespace session
