#pragma once

// Our POP3 client: it makes the sessions, and end() reaches them from any thread.

#include "mail/MailClient.h"
#include "mail/Options.h"

#include <memory>

namespace mail {

class WakeUp;

// Our own POP3 client: every session is a Pop3Session with these options.
// Sessions may live on any threads; end() reaches them from any other.
class Pop3Client final : public MailClient {
public:
    explicit Pop3Client(Options options = {});
    ~Pop3Client() override;
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;

    std::unique_ptr<MailSession> newSession() override;
    void end() override;

private:
    struct Slot;
    struct Sessions;
    class TrackedSession;

    Options m_options;
    std::shared_ptr<Sessions> m_sessions;
};

} // namespace mail
