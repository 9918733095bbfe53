// The machine's dial-up connections on Linux: NetworkManager on the system bus.
// Its active connections of the dial-up kinds are the dial-ups; hanging one up
// asks NetworkManager to deactivate it.
#include "platform/DialUps.h"
#include "system/CallBudget.h"
#include "system/RealServices.h"
#include "system/SystemBusCheck.h"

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

// Whether NetworkManager (or the bus on its behalf) answered, even with an
// error; not when the call timed out or the connection went away.
bool isAnswer(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    const QDBusError::ErrorType error = QDBusError(reply).type();
    return error != QDBusError::NoReply && error != QDBusError::Timeout && error != QDBusError::TimedOut
        && error != QDBusError::Disconnected;
}

// What a failed step of the listing means; a reply of the wrong shape counts
// as no answer.
DialUpAnswer failureOf(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage ? DialUpAnswer::NoAnswer : answerOf(reply);
}

QDBusMessage propertiesCall(const QString& path, const QString& method, const QStringList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(nm::service, path, propertiesInterface, method);
    for (const QString& argument : arguments)
        call << argument;
    return call;
}

// The properties of a GetAll reply, or nothing for a reply of another shape.
std::optional<QVariantMap> propertiesOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sv}"))
        return std::nullopt;
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

std::optional<QString> textOf(const QVariantMap& properties, const QString& name)
{
    const QVariant value = properties.value(name);
    if (value.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return value.toString();
}

// Whether a profile's settings (a GetSettings reply) are Bluetooth DUN's, or
// nothing for a reply of another shape.
std::optional<bool> isDunProfile(const QDBusMessage& settingsReply)
{
    if (settingsReply.type() != QDBusMessage::ReplyMessage || settingsReply.signature() != QLatin1String("a{sa{sv}}"))
        return std::nullopt;
    const auto settings = qdbus_cast<ProfileSettings>(settingsReply.arguments().constFirst());
    return settings.value(QStringLiteral("bluetooth")).value(QStringLiteral("type")).toString() == QLatin1String("dun");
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
    DialUpAnswer listDialUps(QList<Found>& found);

    QString m_busName; // the connection of the current run; empty between runs
    QElapsedTimer m_run; // since the run began
    CallBudget m_budget;
    quint64 m_runs = 0;
};

bool NetworkManagerDialUps::startRun()
{
    endRun();
    m_run.start();
    m_budget = {};
    // A connection of its own per run: a bus that went away and came back is
    // found again, and nothing of one run survives into the next.
    // Connecting to a bus daemon that no longer answers would block for good.
    if (!systemBusAnswers(int(CallBudget::callTimeoutMs)))
        return false;
    m_busName = QStringLiteral("pemtak-dialups-%1").arg(++m_runs);
    return QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_busName).isConnected();
}

void NetworkManagerDialUps::endRun()
{
    if (!m_busName.isEmpty())
        QDBusConnection::disconnectFromBus(m_busName);
    m_busName.clear();
}

// The reply to message; an error when the run has no time left for it.
QDBusMessage NetworkManagerDialUps::call(QDBusMessage message)
{
    const qint64 timeout = m_budget.callTimeout(m_run.elapsed());
    if (timeout <= 0)
        return message.createErrorReply(QDBusError::Timeout, QStringLiteral("time for this run is used up"));
    // Never have the bus start NetworkManager just to hang up.
    message.setAutoStartService(false);
    QDBusMessage reply = QDBusConnection(m_busName).call(message, QDBus::Block, int(timeout));
    if (isAnswer(reply))
        m_budget.answered(m_run.elapsed());
    return reply;
}

// The active dial-up connections in NetworkManager's order; Accepted, or what
// stopped the listing.
DialUpAnswer NetworkManagerDialUps::listDialUps(QList<Found>& found)
{
    const QDBusMessage activeReply = call(propertiesCall(
        nm::managerPath, QStringLiteral("Get"), { nm::managerInterface, QStringLiteral("ActiveConnections") }));
    if (activeReply.type() != QDBusMessage::ReplyMessage || activeReply.signature() != QLatin1String("v"))
        return failureOf(activeReply);
    const QVariant active = qvariant_cast<QDBusVariant>(activeReply.arguments().constFirst()).variant();
    // An object-path list arrives as a QDBusArgument inside the variant.
    if (active.metaType() != QMetaType::fromType<QDBusArgument>()
        || active.value<QDBusArgument>().currentSignature() != QLatin1String("ao"))
        return DialUpAnswer::NoAnswer;
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(active);

    for (const QDBusObjectPath& path : paths) {
        // One call for the connection's kind, name and profile.
        const QDBusMessage reply = call(propertiesCall(path.path(), QStringLiteral("GetAll"), { nm::activeInterface }));
        const auto properties = propertiesOf(reply);
        const auto type = properties ? textOf(*properties, QStringLiteral("Type")) : std::nullopt;
        if (!type)
            return failureOf(reply);
        bool dialUp = isDialUpKind(*type);
        // Bluetooth DUN dials a line through the phone; PAN tethering does not.
        // Only the connection's profile tells them apart.
        if (*type == QLatin1String("bluetooth")) {
            const QVariant profile = properties->value(QStringLiteral("Connection"));
            if (profile.metaType() != QMetaType::fromType<QDBusObjectPath>())
                return DialUpAnswer::NoAnswer;
            const QDBusMessage settings = call(QDBusMessage::createMethodCall(nm::service,
                profile.value<QDBusObjectPath>().path(), nm::profileInterface, QStringLiteral("GetSettings")));
            const auto dun = isDunProfile(settings);
            if (!dun)
                return failureOf(settings);
            dialUp = *dun;
        }
        if (!dialUp)
            continue;
        const auto name = textOf(*properties, QStringLiteral("Id"));
        if (!name)
            return DialUpAnswer::NoAnswer;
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
