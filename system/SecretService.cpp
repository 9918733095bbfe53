// The Secret Service's collections, locks and unlock prompt, asked on the session bus within a bound.
#include "system/SecretService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QVariant>

#include <optional>

namespace platform::secretservice {

namespace {

const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString defaultCollectionPath = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");

// Waits on the calling thread for the end of one unlock prompt.
class UnlockPrompt final : public QObject {
    Q_OBJECT
public:
    // Takes its own copy of done, since the prompt can end long after the caller's argument is
    // gone. As a child of owner, a waiter still pending is deleted with it, and done is then never
    // called.
    UnlockPrompt(std::function<void(bool)> done, QObject* owner)
        : QObject(owner)
        , m_done(std::move(done))
    {
    }

    // Single exit for a Completed signal, a failed subscription and a failed Prompt call, so done
    // runs at most once.
    void finish(bool unlocked)
    {
        // An empty m_done means the end was already reported. A Completed signal can still arrive
        // after finish(false), because the object lives on until the event loop deletes it.
        if (!m_done)
            return;
        // Moved to a local and then cleared explicitly, as a moved-from std::function need not be
        // empty. The member is already empty when the callback runs.
        const std::function<void(bool)> done = std::move(m_done);
        m_done = nullptr;
        // Not a plain delete: this can run inside the object's own slot.
        deleteLater();
        done(unlocked);
    }

public slots:
    // The parameter types must match the SLOT string in unlockDefaultCollection, which is resolved
    // by name at run time.
    void completed(bool dismissed, const QDBusVariant&) { finish(!dismissed); }

private:
    std::function<void(bool)> m_done;
};

// A property of a Secret Service object (interface org.freedesktop.Secret.<interface>),
// asked within the bound; nothing when it does not come.
std::optional<QVariant> property(const QDBusConnection& bus, std::chrono::milliseconds bound, const QString& path,
    const QString& interface, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    // The + binds before <<, so "Service" and "Collections" go out as two arguments,
    // "org.freedesktop.Secret.Service" and "Collections".
    get << QStringLiteral("org.freedesktop.Secret.") + interface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, int(bound.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Get wraps its value in a D-Bus variant, which is unwrapped here for the caller.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

} // namespace

DefaultCollection defaultCollection(const QDBusConnection& bus, std::chrono::milliseconds bound)
{
    QDBusMessage get
        = QDBusMessage::createMethodCall(service, defaultCollectionPath, propertiesInterface, QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = bus.call(get, QDBus::Block, int(bound.count()));
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool() ? DefaultCollection::Locked
                                                                                       : DefaultCollection::Unlocked;
    // These errors mean the service or the bus answered that nothing is at the alias path. Any
    // other error, a timeout included, becomes Silent.
    const QString error = reply.errorName();
    if (error == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject")
        || error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
        return DefaultCollection::Missing;
    return DefaultCollection::Silent;
}

// Every failed or misshapen reply returns false, so true needs an answer from each call. The bound
// applies per call: with three collections there are five calls, which may block for up to five
// times the bound.
bool holdsNothing(const QDBusConnection& bus, std::chrono::milliseconds bound, const QMap<QString, QString>& attributes)
{
    // QtDBus can only marshal this map type once it is registered; the static does that on the
    // first call.
    static const QMetaType attributeMap = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(attributeMap);
    QDBusMessage search
        = QDBusMessage::createMethodCall(service, servicePath, serviceInterface, QStringLiteral("SearchItems"));
    search << QVariant::fromValue(attributes);
    const QDBusMessage found = bus.call(search, QDBus::Block, int(bound.count()));
    // Two lists, the unlocked items and the locked ones: both must be empty.
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
        return false;
    for (const QVariant& paths : found.arguments()) {
        if (!qdbus_cast<QList<QDBusObjectPath>>(paths).isEmpty())
            return false;
    }
    const std::optional<QVariant> collections
        = property(bus, bound, servicePath, QStringLiteral("Service"), QStringLiteral("Collections"));
    if (!collections)
        return false;
    // A locked collection may hold a match the search did not show. With no collections at all the
    // loop is skipped and the result is true.
    for (const QDBusObjectPath& collection : qdbus_cast<QList<QDBusObjectPath>>(*collections)) {
        const std::optional<QVariant> locked
            = property(bus, bound, collection.path(), QStringLiteral("Collection"), QStringLiteral("Locked"));
        if (!locked || locked->toBool())
            return false;
    }
    return true;
}

// done runs on the calling thread, and before this function returns unless a prompt was shown
// successfully.
void unlockDefaultCollection(
    QObject* owner, QDBusConnection& bus, std::chrono::milliseconds bound, const std::function<void(bool)>& done)
{
    QDBusMessage unlock
        = QDBusMessage::createMethodCall(service, servicePath, serviceInterface, QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(defaultCollectionPath) });
    const QDBusMessage reply = bus.call(unlock, QDBus::Block, int(bound.count()));
    // Unlock replies with two values: the paths unlocked at once and the path of a prompt.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        done(false);
        return;
    }
    // No prompt ("/"): unlocked at once when the collection is in the list of those unlocked.
    const QString prompt = reply.arguments().at(1).value<QDBusObjectPath>().path();
    if (prompt == QLatin1String("/")) {
        done(!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).isEmpty());
        return;
    }
    auto* waiter = new UnlockPrompt(done, owner);
    // Subscribed before Prompt is called, so that a quick Completed is not missed.
    if (!bus.connect(service, prompt, promptInterface, QStringLiteral("Completed"), waiter,
            SLOT(completed(bool, QDBusVariant)))) {
        waiter->finish(false);
        return;
    }
    QDBusMessage show = QDBusMessage::createMethodCall(service, prompt, promptInterface, QStringLiteral("Prompt"));
    show << QString();
    // The bound covers only the reply to Prompt, not the user's decision, which arrives later
    // through completed().
    if (bus.call(show, QDBus::Block, int(bound.count())).type() != QDBusMessage::ReplyMessage)
        waiter->finish(false);
}

} // namespace platform::secretservice

#include "SecretService.moc"
