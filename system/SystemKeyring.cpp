// Each request to the desktop's keyring runs on the keyring's own thread, and the caller waits within the bounds.
#include "system/SystemKeyring.h"

#include "system/KeyringBackend.h"
#include "system/SecretService.h"

#include <QDBusConnection>
#include <QMap>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

namespace {

// The service under which QtKeychain files this program's secrets.
const QString keychainService = QStringLiteral("pemtak");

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

// The attributes under which QtKeychain files a secret of that name in the Secret Service.
QMap<QString, QString> keychainAttributes(const QString& name)
{
    return { { QStringLiteral("server"), keychainService }, { QStringLiteral("user"), name } };
}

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
        const KeyringBackend backend = keyringBackend(bus);
        if (!nameOnBus(bus, backend.name)) {
            request->finish(KeyringAnswer::NoKeyring);
            return;
        }
        if (backend.kwallet()) {
            // KWallet's password dialog cannot be seen from here, so the longer bound holds.
            if (!kwalletAnswers(bus, backend, m_bounds.answer)) {
                request->finish(KeyringAnswer::Failed);
                return;
            }
            request->expectPrompt();
            start(m_bounds, request, operation, name, secret, true);
            return;
        }
        using secretservice::DefaultCollection;
        const DefaultCollection collection = secretservice::defaultCollection(bus, m_bounds.answer);
        if (collection == DefaultCollection::Silent) {
            request->finish(KeyringAnswer::Failed);
            return;
        }
        if (collection == DefaultCollection::Unlocked) {
            start(m_bounds, request, operation, name, secret, false);
            return;
        }
        // A locked keyring asks the user to unlock it, and one without a default
        // collection to make one: the longer bound holds from here.
        request->expectPrompt();
        if (collection == DefaultCollection::Missing) {
            start(m_bounds, request, operation, name, secret, false);
            return;
        }
        // Unlocked first, so that a save as well as a read shows the prompt.
        const KeyringBounds bounds = m_bounds;
        secretservice::unlockDefaultCollection(
            owner, bus, bounds.answer, [bounds, request, operation, name, secret](bool unlocked) {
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
        case QKeychain::EntryNotFound: {
            // Taken for absent, a "not found" that is not would have a new key
            // made over the real one: the Secret Service is asked itself.
            const bool absent = kwallet
                || secretservice::holdsNothing(QDBusConnection::sessionBus(), bounds.answer, keychainAttributes(name));
            request->finish(absent ? KeyringAnswer::Absent : KeyringAnswer::Failed);
            return;
        }
        default:
            // Also "no backend": the keyring was on the bus when the request
            // began, so it went away meanwhile and may come back.
            request->finish(KeyringAnswer::Failed);
            return;
        }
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

class SystemKeyring final : public Keyring {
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

std::unique_ptr<Keyring> makeSystemKeyring(KeyringBounds bounds) { return std::make_unique<SystemKeyring>(bounds); }

Keyring& systemKeyring()
{
    // Never destroyed: a request still in the keyring at exit keeps its thread.
    static Keyring* keyring = makeSystemKeyring().release();
    return *keyring;
}

} // namespace platform

#include "SystemKeyring.moc"
