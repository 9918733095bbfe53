#include "mail/Pop3Client.h"

#include "mail/Pop3Session.h"
#include "mail/WakeUp.h"

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace mail {

namespace {
// How long end() waits for a session's call to leave its wait and return.
constexpr auto endWait = std::chrono::milliseconds(250);
} // namespace

// One session and the lock that its calls hold: end() takes it to reach a
// session that is between calls, or waits for it while a call winds up.
struct Pop3Client::Slot {
    Slot(const Options& options, std::shared_ptr<const WakeUp> wakeUp)
        : session(options, std::move(wakeUp))
    {
    }
    std::timed_mutex inUse;
    Pop3Session session;
};

// The sessions still alive, shared with them, so that either may go first.
struct Pop3Client::Sessions {
    std::mutex mutex;
    std::vector<std::shared_ptr<Slot>> open;
    const std::shared_ptr<WakeUp> wakeUp = std::make_shared<WakeUp>();
};

// A Pop3Session that end() can reach; its calls run on the caller's thread.
class Pop3Client::TrackedSession final : public MailSession {
public:
    TrackedSession(const Options& options, std::shared_ptr<Sessions> sessions)
        : m_sessions(std::move(sessions))
        , m_slot(std::make_shared<Slot>(options, m_sessions->wakeUp))
    {
        const std::lock_guard lock(m_sessions->mutex);
        m_sessions->open.push_back(m_slot);
    }
    ~TrackedSession() override
    {
        {
            // The socket goes on the thread that made it.
            const std::lock_guard lock(m_slot->inUse);
            m_slot->session.abandon();
        }
        const std::lock_guard lock(m_sessions->mutex);
        std::erase(m_sessions->open, m_slot);
    }
    TrackedSession(const TrackedSession&) = delete;
    TrackedSession& operator=(const TrackedSession&) = delete;

    Status connect(const QString& server) override
    {
        const std::lock_guard lock(m_slot->inUse);
        return m_slot->session.connect(server);
    }
    Status logIn(const QString& userId, const QString& password, bool apop, int& count) override
    {
        const std::lock_guard lock(m_slot->inUse);
        return m_slot->session.logIn(userId, password, apop, count);
    }
    bool clearLoginNeedsConsent() const override
    {
        const std::lock_guard lock(m_slot->inUse);
        return m_slot->session.clearLoginNeedsConsent();
    }
    bool allowClearLogin() override
    {
        const std::lock_guard lock(m_slot->inUse);
        return m_slot->session.allowClearLogin();
    }
    void close() override
    {
        const std::lock_guard lock(m_slot->inUse);
        m_slot->session.close();
    }

private:
    std::shared_ptr<Sessions> m_sessions;
    std::shared_ptr<Slot> m_slot;
};

Pop3Client::Pop3Client(Options options)
    : m_options(std::move(options))
    , m_sessions(std::make_shared<Sessions>())
{
}

Pop3Client::~Pop3Client() = default;

std::unique_ptr<MailSession> Pop3Client::newSession()
{
    return std::make_unique<TrackedSession>(m_options, m_sessions);
}

void Pop3Client::end()
{
    std::vector<std::shared_ptr<Slot>> open;
    {
        const std::lock_guard lock(m_sessions->mutex);
        open = m_sessions->open;
    }
    // Every wait of every session ends now, later ones at once.
    m_sessions->wakeUp->raise();
    const auto until = std::chrono::steady_clock::now() + endWait;
    for (const std::shared_ptr<Slot>& slot : open) {
        // A call in progress returns as soon as its wait has ended; a session
        // whose owner is stuck elsewhere sends nothing either, as every send
        // looks at the wake-up first.
        if (!slot->inUse.try_lock_until(until))
            continue;
        slot->session.end();
        slot->inUse.unlock();
    }
}

} // namespace mail
