#include "app/DesktopSession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <xcb/xcb.h>

#include <memory>

namespace session {

QString missingDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return {};
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return QStringLiteral("pemtak: no X display: DISPLAY is not set (under Wayland, Pemtak runs through "
                                  "XWayland).");
        return QStringLiteral("pemtak: no display: DISPLAY is not set. Start Pemtak inside a desktop session.");
    }
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("pemtak: cannot open the display %1.").arg(QString::fromLocal8Bit(display));
    return {};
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
