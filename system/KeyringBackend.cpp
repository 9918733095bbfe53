// The keyring that QtKeychain would ask on this desktop, and whether it is on the session bus.
#include "system/KeyringBackend.h"

#include "system/SecretService.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QStringList>

namespace platform {

namespace {

// The KDE version of the desktop as QtKeychain reads it: 4 or 5, 0 for any other desktop.
int kdeDesktop()
{
    const QByteArray current = qgetenv("XDG_CURRENT_DESKTOP");
    const QByteArray session = qgetenv("DESKTOP_SESSION");
    const QByteArray version = qgetenv("KDE_SESSION_VERSION");
    // Any other version, or none, counts as 0 and so leads to the Secret Service.
    const int kde = version == "5" ? 5 : version == "4" ? 4 : 0;
    // The variables are compared whole and in order: a known XDG_CURRENT_DESKTOP settles it, while
    // a list such as "ubuntu:GNOME" matches nothing here and leaves the choice to DESKTOP_SESSION.
    if (current == "KDE")
        return kde;
    if (current == "GNOME" || current == "Unity" || current == "XFCE")
        return 0;
    if (session == "kde")
        return kde;
    if (session == "kde4")
        return 4;
    if (session == "gnome" || session.contains("xfce") || session == "xubuntu"
        || !qEnvironmentVariableIsEmpty("GNOME_DESKTOP_SESSION_ID"))
        return 0;
    return qEnvironmentVariableIsEmpty("KDE_FULL_SESSION") ? 0 : kde;
}

} // namespace

// Looks only at the environment and the file system, without connecting. A set address decides
// alone; the socket in the runtime folder counts only when there is none.
bool sessionBusThere()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return !address.startsWith("disabled:");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

bool nameOnBus(QDBusConnection& bus, const QString& name)
{
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon)
        return false;
    // A failed query reads as false here, so the startable names are still tried. A service that
    // is not running but can be started on demand counts as present.
    if (daemon->isServiceRegistered(name).value())
        return true;
    const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    return startable.isValid() && startable.value().contains(name);
}

KeyringBackend keyringBackend(QDBusConnection& bus)
{
    const int kde = kdeDesktop();
    // KDE 4 gets its wallet without a look at the bus, whereas KDE 5 falls through to the Secret
    // Service when kwalletd5 is neither running nor startable.
    if (kde == 4)
        return { QStringLiteral("org.kde.kwalletd"), QStringLiteral("/modules/kwalletd") };
    if (kde == 5 && nameOnBus(bus, QStringLiteral("org.kde.kwalletd5")))
        return { QStringLiteral("org.kde.kwalletd5"), QStringLiteral("/modules/kwalletd5") };
    return { secretservice::service, QString() };
}

bool kwalletAnswers(QDBusConnection& bus, const KeyringBackend& kwallet, std::chrono::milliseconds bound)
{
    QDBusMessage ping = QDBusMessage::createMethodCall(
        kwallet.name, kwallet.path, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Blocks the calling thread for up to bound. An error reply, a timeout or a lost connection
    // all give false.
    return bus.call(ping, QDBus::Block, int(bound.count())).type() == QDBusMessage::ReplyMessage;
}

} // namespace platform
