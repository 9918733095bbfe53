// The remote-access service on Linux: NetworkManager on the system bus.
// Its active connections of the dial-up kinds are the machine's dial-up
// connections; hanging one up asks NetworkManager to deactivate it.
#include "platform/RasApi.h"
#include "platform/SystemBusCheck.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstring>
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

void copyText(char* field, std::size_t room, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    std::size_t n = std::min<std::size_t>(bytes.size(), room - 1);
    // Never cut a UTF-8 sequence in two.
    while (n > 0 && n < std::size_t(bytes.size()) && (uchar(bytes[qsizetype(n)]) & 0xC0) == 0x80)
        --n;
    std::memcpy(field, bytes.constData(), n);
    std::memset(field + n, 0, room - n);
}

std::uint32_t resultOf(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return RasResult::Success;
    if (reply.errorName() == nm::permissionDenied || reply.errorName() == busAccessDenied)
        return RasResult::AccessDenied;
    return RasResult::ServiceUnavailable;
}

class NetworkManagerRas final : public RasApi {
public:
    std::uint32_t RasEnumConnectionsA(RASCONNA* records, std::uint32_t* byteCount,
                                      std::uint32_t* connectionCount) override;
    std::uint32_t RasHangUpA(HRASCONN connection) override;

private:
    struct DialUp {
        QDBusObjectPath path;
        QString type;
        QString name;
    };

    bool startRun();
    void endRun();
    QDBusMessage call(QDBusMessage message);
    std::optional<QVariant> property(const QString& path, const QString& interface, const QString& name);
    std::optional<QString> textProperty(const QString& path, const QString& name);
    std::optional<bool> isBluetoothDialUp(const QString& activePath);
    std::uint32_t listDialUps(QList<DialUp>& found);

    QString m_busName; // the connection of the current run; empty between runs
    qint64 m_budgetLeftMs = 0;
    QHash<HRASCONN, QDBusObjectPath> m_handles;
    HRASCONN m_lastHandle = 0;
    quint64 m_runs = 0;
    std::uint32_t m_lastFailure = RasResult::ServiceUnavailable; // what the last failed listing step means
};

bool NetworkManagerRas::startRun()
{
    endRun();
    // A connection of its own per run: a bus that went away and came back is
    // found again, and nothing of one run survives into the next.
    QElapsedTimer clock;
    clock.start();
    // Connecting to a bus daemon that no longer answers would block for good.
    if (!systemBusAnswers(callTimeoutMs))
        return false;
    m_busName = QStringLiteral("pemtak-ras-%1").arg(++m_runs);
    const bool connected = QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_busName).isConnected();
    m_budgetLeftMs = runBudgetMs - clock.elapsed();
    return connected;
}

void NetworkManagerRas::endRun()
{
    m_handles.clear();
    if (!m_busName.isEmpty())
        QDBusConnection::disconnectFromBus(m_busName);
    m_busName.clear();
}

QDBusMessage NetworkManagerRas::call(QDBusMessage message)
{
    if (m_budgetLeftMs <= 0) {
        m_lastFailure = RasResult::ServiceUnavailable;
        return message.createErrorReply(QDBusError::Timeout, QStringLiteral("time for this run is used up"));
    }
    // Never have the bus start NetworkManager just to hang up.
    message.setAutoStartService(false);
    QElapsedTimer clock;
    clock.start();
    const int timeout = int(std::min<qint64>(callTimeoutMs, m_budgetLeftMs));
    QDBusMessage reply = QDBusConnection(m_busName).call(message, QDBus::Block, timeout);
    m_budgetLeftMs -= std::max<qint64>(1, clock.elapsed());
    // A reply of the wrong shape counts as an unavailable service.
    m_lastFailure = reply.type() == QDBusMessage::ReplyMessage ? RasResult::ServiceUnavailable : resultOf(reply);
    return reply;
}

std::optional<QVariant> NetworkManagerRas::property(const QString& path, const QString& interface,
                                                    const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(nm::service, path, propertiesInterface, QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("v"))
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

std::optional<QString> NetworkManagerRas::textProperty(const QString& path, const QString& name)
{
    const auto value = property(path, nm::activeInterface, name);
    if (!value || value->metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return value->toString();
}

// Bluetooth DUN dials a line through the phone; PAN tethering does not.
// Only the connection's profile tells them apart.
std::optional<bool> NetworkManagerRas::isBluetoothDialUp(const QString& activePath)
{
    const auto profile = property(activePath, nm::activeInterface, QStringLiteral("Connection"));
    if (!profile || profile->metaType() != QMetaType::fromType<QDBusObjectPath>())
        return std::nullopt;
    const QDBusMessage reply = call(QDBusMessage::createMethodCall(
        nm::service, profile->value<QDBusObjectPath>().path(), nm::profileInterface, QStringLiteral("GetSettings")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sa{sv}}"))
        return std::nullopt;
    const auto settings = qdbus_cast<ProfileSettings>(reply.arguments().constFirst());
    return settings.value(QStringLiteral("bluetooth")).value(QStringLiteral("type")).toString()
        == QLatin1String("dun");
}

// The active dial-up connections in NetworkManager's order; Success, or the
// failure that stopped the listing.
std::uint32_t NetworkManagerRas::listDialUps(QList<DialUp>& found)
{
    const auto active = property(nm::managerPath, nm::managerInterface, QStringLiteral("ActiveConnections"));
    if (!active)
        return m_lastFailure;
    // An object-path list arrives as a QDBusArgument inside the variant.
    if (active->metaType() != QMetaType::fromType<QDBusArgument>()
        || active->value<QDBusArgument>().currentSignature() != QLatin1String("ao"))
        return RasResult::ServiceUnavailable;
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
        found.append({ path, *type, *name });
    }
    return RasResult::Success;
}

std::uint32_t NetworkManagerRas::RasEnumConnectionsA(RASCONNA* records, std::uint32_t* byteCount,
                                                     std::uint32_t* connectionCount)
{
    if (!records || !byteCount || !connectionCount)
        return RasResult::InvalidParameter;
    if (records[0].dwSize != sizeof(RASCONNA))
        return RasResult::InvalidSize;
    *connectionCount = 0;

    if (!startRun()) {
        endRun();
        return RasResult::ServiceUnavailable;
    }
    QList<DialUp> found;
    if (const std::uint32_t failure = listDialUps(found); failure != RasResult::Success) {
        endRun();
        return failure;
    }

    const std::uint32_t room = *byteCount / sizeof(RASCONNA);
    if (std::uint64_t(found.size()) > room) {
        endRun();
        *byteCount = std::uint32_t(found.size() * sizeof(RASCONNA));
        *connectionCount = std::uint32_t(found.size());
        return RasResult::BufferTooSmall;
    }

    for (qsizetype i = 0; i < found.size(); ++i) {
        if (++m_lastHandle == 0)
            ++m_lastHandle;
        RASCONNA& record = records[i];
        record.dwSize = sizeof(RASCONNA);
        record.hrasconn = m_lastHandle;
        copyText(record.szEntryName, sizeof record.szEntryName, found[i].name);
        copyText(record.szDeviceType, sizeof record.szDeviceType, found[i].type);
        std::memset(record.szDeviceName, 0, sizeof record.szDeviceName);
        m_handles.insert(m_lastHandle, found[i].path);
    }
    *connectionCount = std::uint32_t(found.size());
    if (m_handles.isEmpty())
        endRun();
    return RasResult::Success;
}

std::uint32_t NetworkManagerRas::RasHangUpA(HRASCONN connection)
{
    const auto it = m_handles.constFind(connection);
    if (it == m_handles.constEnd())
        return RasResult::InvalidHandle;
    const QDBusObjectPath path = *it;
    m_handles.erase(it);

    // The reply is awaited (briefly) so that the request is surely delivered;
    // the line itself drops later, and nobody waits for that.
    QDBusMessage deactivate = QDBusMessage::createMethodCall(nm::service, nm::managerPath, nm::managerInterface,
                                                             QStringLiteral("DeactivateConnection"));
    deactivate << QVariant::fromValue(path);
    const std::uint32_t result = resultOf(call(deactivate));
    if (m_handles.isEmpty())
        endRun();
    return result;
}

} // namespace

RasApi& systemRas()
{
    static NetworkManagerRas ras;
    return ras;
}

} // namespace platform
