// The machine's dial-up connections on Linux: NetworkManager on the system bus.
// Its active connections of the dial-up kinds are the dial-ups; hanging one up
// asks NetworkManager to deactivate it.
#include "platform/DialUps.h"
#include "platform/SystemBusCheck.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <optional>

namespace platform {
namespace {

namespace nm {
const QString service = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString managerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString activeInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString profileInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString permissionDenied = QStringLiteral("org.freedesktop.NetworkManager.PermissionDenied");
} // namespace nm

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString busAccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

// One call waits at most this long; all calls of a run together at most the
// run's budget, so a stuck peer costs a few seconds, not a few per connection.
constexpr int callTimeoutMs = 1000;
constexpr qint64 runBudgetMs = 3000;

// NetworkManager's connection kinds that dial a line: DSL, mobile broadband
// (LTE and 5G modems are "gsm" too) and ADSL. Bluetooth is dial-up only for
// its DUN profile; VPNs, Wi-Fi and wired links are never touched.
bool isDialUpKind(const QString& type)
{
    return type == QLatin1String("pppoe") || type == QLatin1String("gsm") || type == QLatin1String("cdma")
        || type == QLatin1String("adsl");
}

using ProfileSettings = QMap<QString, QVariantMap>;

DialUpAnswer answerOf(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return DialUpAnswer::Accepted;
    if (reply.errorName() == nm::permissionDenied || reply.errorName() == busAccessDenied)
        return DialUpAnswer::Refused;
    return DialUpAnswer::NoAnswer;
}

class NetworkManagerDialUps final : public DialUps {
public:
    HangUpResult hangUpAll() override;

private:
    struct Found {
        QDBusObjectPath path;
        DialUpHangUp hangUp;
    };

    bool startRun();
    void endRun();
    QDBusMessage call(QDBusMessage message);
    std::optional<QVariant> property(const QString& path, const QString& interface, const QString& name);
    std::optional<QString> textProperty(const QString& path, const QString& name);
    std::optional<bool> isBluetoothDialUp(const QString& activePath);
    DialUpAnswer listDialUps(QList<Found>& found);

    QString m_busName; // the connection of the current run; empty between runs
    qint64 m_budgetLeftMs = 0;
    quint64 m_runs = 0;
    DialUpAnswer m_lastFailure = DialUpAnswer::NoAnswer; // what the last failed listing step means
};

bool NetworkManagerDialUps::startRun()
{
    endRun();
    // A connection of its own per run: a bus that went away and came back is
    // found again, and nothing of one run survives into the next.
    QElapsedTimer clock;
    clock.start();
    // Connecting to a bus daemon that no longer answers would block for good.
    if (!systemBusAnswers(callTimeoutMs))
        return false;
    m_busName = QStringLiteral("pemtak-dialups-%1").arg(++m_runs);
    const bool connected = QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_busName).isConnected();
    m_budgetLeftMs = runBudgetMs - clock.elapsed();
    return connected;
}

void NetworkManagerDialUps::endRun()
{
    if (!m_busName.isEmpty())
        QDBusConnection::disconnectFromBus(m_busName);
    m_busName.clear();
}

QDBusMessage NetworkManagerDialUps::call(QDBusMessage message)
{
    if (m_budgetLeftMs <= 0) {
        m_lastFailure = DialUpAnswer::NoAnswer;
        return message.createErrorReply(QDBusError::Timeout, QStringLiteral("time for this run is used up"));
    }
    // Never have the bus start NetworkManager just to hang up.
    message.setAutoStartService(false);
    QElapsedTimer clock;
    clock.start();
    const int timeout = int(std::min<qint64>(callTimeoutMs, m_budgetLeftMs));
    QDBusMessage reply = QDBusConnection(m_busName).call(message, QDBus::Block, timeout);
    m_budgetLeftMs -= std::max<qint64>(1, clock.elapsed());
    // A reply of the wrong shape counts as no answer.
    m_lastFailure = reply.type() == QDBusMessage::ReplyMessage ? DialUpAnswer::NoAnswer : answerOf(reply);
    return reply;
}

std::optional<QVariant> NetworkManagerDialUps::property(
    const QString& path, const QString& interface, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(nm::service, path, propertiesInterface, QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("v"))
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

std::optional<QString> NetworkManagerDialUps::textProperty(const QString& path, const QString& name)
{
    const auto value = property(path, nm::activeInterface, name);
    if (!value || value->metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return value->toString();
}

// Bluetooth DUN dials a line through the phone; PAN tethering does not.
// Only the connection's profile tells them apart.
std::optional<bool> NetworkManagerDialUps::isBluetoothDialUp(const QString& activePath)
{
    const auto profile = property(activePath, nm::activeInterface, QStringLiteral("Connection"));
    if (!profile || profile->metaType() != QMetaType::fromType<QDBusObjectPath>())
        return std::nullopt;
    const QDBusMessage reply = call(QDBusMessage::createMethodCall(
        nm::service, profile->value<QDBusObjectPath>().path(), nm::profileInterface, QStringLiteral("GetSettings")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sa{sv}}"))
        return std::nullopt;
    const auto settings = qdbus_cast<ProfileSettings>(reply.arguments().constFirst());
    return settings.value(QStringLiteral("bluetooth")).value(QStringLiteral("type")).toString() == QLatin1String("dun");
}

// The active dial-up connections in NetworkManager's order; Accepted, or what
// stopped the listing.
DialUpAnswer NetworkManagerDialUps::listDialUps(QList<Found>& found)
{
    const auto active = property(nm::managerPath, nm::managerInterface, QStringLiteral("ActiveConnections"));
    if (!active)
        return m_lastFailure;
    // An object-path list arrives as a QDBusArgument inside the variant.
    if (active->metaType() != QMetaType::fromType<QDBusArgument>()
        || active->value<QDBusArgument>().currentSignature() != QLatin1String("ao"))
        return DialUpAnswer::NoAnswer;
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(*active);

    for (const QDBusObjectPath& path : paths) {
        const auto type = textProperty(path.path(), QStringLiteral("Type"));
        if (!type)
            return m_lastFailure;
        bool dialUp = isDialUpKind(*type);
        if (*type == QLatin1String("bluetooth")) {
            const auto dun = isBluetoothDialUp(path.path());
            if (!dun)
                return m_lastFailure;
            dialUp = *dun;
        }
        if (!dialUp)
            continue;
        const auto name = textProperty(path.path(), QStringLiteral("Id"));
        if (!name)
            return m_lastFailure;
        found.append({ path, { *name, *type, DialUpAnswer::NoAnswer } });
    }
    return DialUpAnswer::Accepted;
}

HangUpResult NetworkManagerDialUps::hangUpAll()
{
    HangUpResult result;
    QList<Found> found;
    if (startRun())
        result.listing = listDialUps(found);
    if (result.listing == DialUpAnswer::Accepted) {
        for (Found& dialUp : found) {
            // The reply is awaited (briefly) so that the request is surely
            // delivered; the line itself drops later, and nobody waits for that.
            QDBusMessage deactivate = QDBusMessage::createMethodCall(
                nm::service, nm::managerPath, nm::managerInterface, QStringLiteral("DeactivateConnection"));
            deactivate << QVariant::fromValue(dialUp.path);
            dialUp.hangUp.answer = answerOf(call(deactivate));
            result.hangUps.append(dialUp.hangUp);
        }
    }
    endRun();
    return result;
}

} // namespace

DialUps& systemDialUps()
{
    static NetworkManagerDialUps dialUps;
    return dialUps;
}

} // namespace platform
