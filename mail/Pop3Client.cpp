#include "mail/Pop3Client.h"

#include "mail/Pop3Session.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mail {

// The sessions still alive; shared with them, so that either may go first.
struct Pop3Client::Sessions {
    std::vector<Pop3Session*> open;
    bool ended = false;
};

// A Pop3Session that the client can reach at end().
class Pop3Client::TrackedSession final : public MailSession {
public:
    TrackedSession(const Options& options, std::shared_ptr<Sessions> sessions)
        : m_session(options)
        , m_sessions(std::move(sessions))
    {
        if (m_sessions->ended)
            m_session.abandon();
        else
            m_sessions->open.push_back(&m_session);
    }
    ~TrackedSession() override { std::erase(m_sessions->open, &m_session); }

    Status connect(const QString& server) override { return m_session.connect(server); }
    Status logIn(const QString& userId, const QString& password, bool apop, int& count) override
    {
        return m_session.logIn(userId, password, apop, count);
    }
    Status fetch(int number, QByteArray& message) override { return m_session.fetch(number, message); }
    Status retrieve(int number, qint64& size) override { return m_session.retrieve(number, size); }
    bool clearLoginNeedsConsent() const override { return m_session.clearLoginNeedsConsent(); }
    bool allowClearLogin() override { return m_session.allowClearLogin(); }
    void close() override { m_session.close(); }

private:
    Pop3Session m_session;
    std::shared_ptr<Sessions> m_sessions;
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
    m_sessions->ended = true;
    for (Pop3Session* session : std::exchange(m_sessions->open, {}))
        session->abandon();
}

} // namespace mail
