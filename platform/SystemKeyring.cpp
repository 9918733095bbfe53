#include "platform/KeyStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace platform {

namespace {

// The service under which QtKeychain files this program's secrets.
const QString keychainService = QStringLiteral("pemtak");

const QString secretService = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString defaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");

class NoKeyring final : public KeyStore {
public:
    KeyringLoad load(const QString&) override { return {}; }
    KeyringAnswer store(const QString&, QByteArrayView) override { return KeyringAnswer::NoKeyring; }
    KeyringAnswer remove(const QString&) override { return KeyringAnswer::NoKeyring; }
};

// The rule by which the program uses D-Bus at all: an address that is not
// "disabled:", or a bus in the runtime folder. No bus is ever started for the keyring.
bool sessionBusThere()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return !address.startsWith("disabled:");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// The KDE version of the desktop as QtKeychain reads it: 4 or 5, 0 for any other desktop.
int kdeDesktop()
{
    const QByteArray current = qgetenv("XDG_CURRENT_DESKTOP");
    const QByteArray session = qgetenv("DESKTOP_SESSION");
    const QByteArray version = qgetenv("KDE_SESSION_VERSION");
    const int kde = version == "5" ? 5 : version == "4" ? 4 : 0;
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

// Whether a name on the bus has an owner or can be started.
bool nameOnBus(QDBusConnection& bus, const QString& name)
{
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon)
        return false;
    if (daemon->isServiceRegistered(name).value())
        return true;
    const QDBusReply<QStringList> startable = daemon->activatableServiceNames();
    return startable.isValid() && startable.value().contains(name);
}

// The keyring that QtKeychain asks: KWallet 4 on a KDE 4 desktop, KWallet 5 on
// a KDE 5 desktop where it is there, else the Secret Service (libsecret).
struct Backend {
    QString name; // on the session bus
    QString path; // of KWallet's object
    bool kwallet() const { return !path.isEmpty(); }
};

Backend backendOf(QDBusConnection& bus)
{
    const int kde = kdeDesktop();
    if (kde == 4)
        return { QStringLiteral("org.kde.kwalletd"), QStringLiteral("/modules/kwalletd") };
    if (kde == 5 && nameOnBus(bus, QStringLiteral("org.kde.kwalletd5")))
        return { QStringLiteral("org.kde.kwalletd5"), QStringLiteral("/modules/kwalletd5") };
    return { secretService, QString() };
}

// One request, shared by the caller that waits and the keyring thread that answers.
struct Request {
    std::mutex mutex;
    std::condition_variable changed;
    bool promptShowing = false;
    bool done = false;
    KeyringLoad result;

    void finish(KeyringAnswer answer, const QByteArray& secret = {})
    {
        std::lock_guard lock(mutex);
        if (done)
            return;
        result = { answer, answer == KeyringAnswer::Done ? secret : QByteArray() };
        done = true;
        changed.notify_all();
    }
    // True once answered or given up by the caller: nothing more is done for it.
    bool over()
    {
        std::lock_guard lock(mutex);
        return done;
    }
    void expectPrompt()
    {
        std::lock_guard lock(mutex);
        promptShowing = true;
        changed.notify_all();
    }
};

enum class Operation { Load, Store, Remove };

// The Secret Service's default collection, where QtKeychain stores.
enum class Collection { Unlocked, Locked, Missing, Silent };

// Waits on the keyring thread for the end of one unlock prompt.
class UnlockPrompt final : public QObject {
    Q_OBJECT
public:
    UnlockPrompt(std::function<void(bool)> done, QObject* owner)
        : QObject(owner)
        , m_done(std::move(done))
    {
    }

    void finish(bool unlocked)
    {
        if (!m_done)
            return;
        const std::function<void(bool)> done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        done(unlocked);
    }

public slots:
    void completed(bool dismissed, const QDBusVariant&) { finish(!dismissed); }

private:
    std::function<void(bool)> m_done;
};

// The work done on the keyring thread, whose own event loop carries
// QtKeychain's replies; the windows' thread only waits.
class KeyringThreadWork {
public:
    explicit KeyringThreadWork(KeyringBounds bounds)
        : m_bounds(bounds)
    {
    }

    // owner, on this thread, keeps what waits for the keyring, so that it goes with the thread.
    void run(const std::shared_ptr<Request>& request, Operation operation, const QString& name,
        const QByteArray& secret, QObject* owner) const
    {
        // A request that waited behind one the keyring never answered is not started late.
        if (request->over())
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            request->finish(KeyringAnswer::NoKeyring);
            return;
        }
        const Backend backend = backendOf(bus);
        if (!nameOnBus(bus, backend.name)) {
            request->finish(KeyringAnswer::NoKeyring);
            return;
        }
        if (backend.kwallet()) {
            // KWallet answers a ping even while its password dialog shows; the
            // dialog itself cannot be seen from here, so the longer bound holds.
            QDBusMessage ping = QDBusMessage::createMethodCall(
                backend.name, backend.path, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            if (bus.call(ping, QDBus::Block, int(m_bounds.answer.count())).type() != QDBusMessage::ReplyMessage) {
                request->finish(KeyringAnswer::Failed);
                return;
            }
            request->expectPrompt();
            start(m_bounds, request, operation, name, secret, true);
            return;
        }
        const Collection collection = defaultCollectionState(bus, m_bounds);
        if (collection == Collection::Silent) {
            request->finish(KeyringAnswer::Failed);
            return;
        }
        if (collection == Collection::Unlocked) {
            start(m_bounds, request, operation, name, secret, false);
            return;
        }
        // A locked keyring asks the user to unlock it, and one without a default
        // collection to make one: the longer bound holds from here.
        request->expectPrompt();
        if (collection == Collection::Missing) {
            start(m_bounds, request, operation, name, secret, false);
            return;
        }
        // Unlocked first, so that a save as well as a read shows the prompt.
        const KeyringBounds bounds = m_bounds;
        unlockDefaultCollection(owner, bus, bounds, [bounds, request, operation, name, secret](bool unlocked) {
            if (unlocked)
                start(bounds, request, operation, name, secret, false);
            else
                request->finish(KeyringAnswer::Failed);
        });
    }

private:
    static void start(KeyringBounds bounds, const std::shared_ptr<Request>& request, Operation operation,
        const QString& name, const QByteArray& secret, bool kwallet)
    {
        if (request->over())
            return;
        QKeychain::Job* job = nullptr;
        switch (operation) {
        case Operation::Load:
            job = new QKeychain::ReadPasswordJob(keychainService);
            break;
        case Operation::Store: {
            auto* write = new QKeychain::WritePasswordJob(keychainService);
            write->setBinaryData(secret);
            job = write;
            break;
        }
        case Operation::Remove:
            job = new QKeychain::DeletePasswordJob(keychainService);
            break;
        }
        job->setKey(name);
        job->setInsecureFallback(false);
        // The job deletes itself when it has finished, even after the caller gave up:
        // QtKeychain's callbacks still point at it until then.
        job->setAutoDelete(true);
        QObject::connect(
            job, &QKeychain::Job::finished, job, [bounds, request, operation, name, kwallet](QKeychain::Job* finished) {
                answer(bounds, request, operation, name, kwallet, *finished);
            });
        job->start();
    }

    static void answer(KeyringBounds bounds, const std::shared_ptr<Request>& request, Operation operation,
        const QString& name, bool kwallet, const QKeychain::Job& job)
    {
        switch (job.error()) {
        case QKeychain::NoError:
            if (operation == Operation::Load)
                request->finish(KeyringAnswer::Done, static_cast<const QKeychain::ReadPasswordJob&>(job).binaryData());
            else
                request->finish(KeyringAnswer::Done);
            return;
        case QKeychain::EntryNotFound:
            request->finish(kwallet ? KeyringAnswer::Absent
                                    : secretServiceHoldsNothing(QDBusConnection::sessionBus(), bounds, name));
            return;
        default:
            // Also "no backend": the keyring was on the bus when the request
            // began, so it went away meanwhile and may come back.
            request->finish(KeyringAnswer::Failed);
            return;
        }
    }

    // The default collection's state, asked within the answer bound.
    static Collection defaultCollectionState(const QDBusConnection& bus, KeyringBounds bounds)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            secretService, defaultCollection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        const QDBusMessage reply = bus.call(get, QDBus::Block, int(bounds.answer.count()));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool() ? Collection::Locked
                                                                                           : Collection::Unlocked;
        const QString error = reply.errorName();
        if (error == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject")
            || error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
            || error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            return Collection::Missing;
        return Collection::Silent;
    }

    // Absent only when the Secret Service, asked itself, holds no item of that
    // name in any collection and has no locked collection. QtKeychain's "not
    // found" also comes from a locked item whose unlock was dismissed (in a
    // collection other than the default one, too), from a read that failed or
    // came back empty, and from a keyring whose search leaves out what a locked
    // collection holds. Taken for absent, any of these would have a new key made
    // over the real one.
    static KeyringAnswer secretServiceHoldsNothing(
        const QDBusConnection& bus, KeyringBounds bounds, const QString& name)
    {
        static const QMetaType attributes = qDBusRegisterMetaType<QMap<QString, QString>>();
        Q_UNUSED(attributes);
        QDBusMessage search = QDBusMessage::createMethodCall(secretService, servicePath,
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
        search << QVariant::fromValue(
            QMap<QString, QString> { { QStringLiteral("server"), keychainService }, { QStringLiteral("user"), name } });
        const QDBusMessage found = bus.call(search, QDBus::Block, int(bounds.answer.count()));
        if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
            return KeyringAnswer::Failed;
        for (const QVariant& paths : found.arguments()) {
            if (!qdbus_cast<QList<QDBusObjectPath>>(paths).isEmpty())
                return KeyringAnswer::Failed;
        }
        const std::optional<QVariant> collections
            = property(bus, bounds, servicePath, QStringLiteral("Service"), QStringLiteral("Collections"));
        if (!collections)
            return KeyringAnswer::Failed;
        for (const QDBusObjectPath& collection : qdbus_cast<QList<QDBusObjectPath>>(*collections)) {
            const std::optional<QVariant> locked
                = property(bus, bounds, collection.path(), QStringLiteral("Collection"), QStringLiteral("Locked"));
            if (!locked || locked->toBool())
                return KeyringAnswer::Failed;
        }
        return KeyringAnswer::Absent;
    }

    // A property of a Secret Service object (interface org.freedesktop.Secret.<interface>),
    // asked within the answer bound; nothing when it does not come.
    static std::optional<QVariant> property(const QDBusConnection& bus, KeyringBounds bounds, const QString& path,
        const QString& interface, const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            secretService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.") + interface << name;
        const QDBusMessage reply = bus.call(get, QDBus::Block, int(bounds.answer.count()));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // Asks the Secret Service to unlock the default collection; done(true) once
    // it is unlocked, done(false) when the user dismissed the prompt or the
    // service failed. A prompt the user never answers never calls done.
    static void unlockDefaultCollection(
        QObject* owner, QDBusConnection& bus, KeyringBounds bounds, const std::function<void(bool)>& done)
    {
        QDBusMessage unlock = QDBusMessage::createMethodCall(
            secretService, servicePath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Unlock"));
        unlock << QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(defaultCollection) });
        const QDBusMessage reply = bus.call(unlock, QDBus::Block, int(bounds.answer.count()));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            done(false);
            return;
        }
        const QString prompt = reply.arguments().at(1).value<QDBusObjectPath>().path();
        if (prompt == QLatin1String("/")) {
            done(!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).isEmpty());
            return;
        }
        auto* waiter = new UnlockPrompt(done, owner);
        if (!bus.connect(secretService, prompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                QStringLiteral("Completed"), waiter, SLOT(completed(bool, QDBusVariant)))) {
            waiter->finish(false);
            return;
        }
        QDBusMessage show = QDBusMessage::createMethodCall(
            secretService, prompt, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Prompt"));
        show << QString();
        if (bus.call(show, QDBus::Block, int(bounds.answer.count())).type() != QDBusMessage::ReplyMessage)
            waiter->finish(false);
    }

    KeyringBounds m_bounds;
};

// One operation handed to the keyring thread.
struct Work {
    std::shared_ptr<Request> request;
    Operation operation = Operation::Load;
    QString name;
    QByteArray secret;
};

} // namespace
} // namespace platform

Q_DECLARE_METATYPE(platform::Work)

namespace platform {
namespace {

// Lives on the keyring thread; a request emitted from any thread runs there.
class KeyringContext final : public QObject {
    Q_OBJECT
public:
    explicit KeyringContext(KeyringThreadWork work)
        : m_work(work)
    {
        connect(this, &KeyringContext::requested, this, &KeyringContext::perform, Qt::QueuedConnection);
    }

signals:
    void requested(const platform::Work&);

private:
    void perform(const platform::Work& work) { m_work.run(work.request, work.operation, work.name, work.secret, this); }

    KeyringThreadWork m_work;
};

class SystemKeyring final : public KeyStore {
public:
    explicit SystemKeyring(KeyringBounds bounds)
        : m_bounds(bounds)
        , m_context(new KeyringContext(KeyringThreadWork(bounds)))
    {
        m_thread->setObjectName(QStringLiteral("keyring"));
        m_context->moveToThread(m_thread);
        m_thread->start();
    }

    ~SystemKeyring() override
    {
        // Deleted on its own thread as that thread ends.
        m_context->deleteLater();
        m_thread->quit();
        // A thread held by a keyring that never answered is left to the end of the process.
        if (m_thread->wait(int(m_bounds.answer.count())))
            delete m_thread;
    }

    KeyringLoad load(const QString& name) override { return ask(Operation::Load, name, {}); }
    KeyringAnswer store(const QString& name, QByteArrayView secret) override
    {
        return ask(Operation::Store, name, secret.toByteArray()).answer;
    }
    KeyringAnswer remove(const QString& name) override { return ask(Operation::Remove, name, {}).answer; }

private:
    KeyringLoad ask(Operation operation, const QString& name, const QByteArray& secret)
    {
        if (!sessionBusThere())
            return {};
        auto request = std::make_shared<Request>();
        const auto started = std::chrono::steady_clock::now();
        emit m_context->requested({ request, operation, name, secret });
        std::unique_lock lock(request->mutex);
        for (;;) {
            const auto bound = request->promptShowing ? m_bounds.prompt : m_bounds.answer;
            if (request->changed.wait_until(lock, started + bound, [&] { return request->done; }))
                return request->result;
            if (!request->promptShowing || std::chrono::steady_clock::now() >= started + m_bounds.prompt) {
                // Given up: a late answer is dropped.
                request->done = true;
                return { KeyringAnswer::Failed, {} };
            }
        }
    }

    KeyringBounds m_bounds;
    KeyringContext* m_context;
    QThread* m_thread = new QThread;
};

} // namespace

KeyStore& noKeyring()
{
    static NoKeyring store;
    return store;
}

std::unique_ptr<KeyStore> makeSystemKeyring(KeyringBounds bounds) { return std::make_unique<SystemKeyring>(bounds); }

KeyStore& systemKeyring()
{
    // Never destroyed: a request still in the keyring at exit keeps its thread.
    static KeyStore* store = makeSystemKeyring().release();
    return *store;
}

} // namespace platform

#include "SystemKeyring.moc"
