#pragma once

#include "mail/MailLibrary.h"
#include "mail/Options.h"

#include <QString>

#include <map>
#include <memory>

namespace mail {
class Session;
}

namespace platform {

// The mail library on our own POP3 client: handles map to sessions, the last
// failure's text is kept for NMailGetMessage. Every call blocks its caller
// with bounded waits and runs no event loop.
class Pop3MailLibrary final : public MailLibrary {
public:
    explicit Pop3MailLibrary(mail::Options options = {});
    ~Pop3MailLibrary() override;

    int NMailInitializeWinSock() override;
    int NMailSetOption(int option, int value) override;
    int NMailEndWinSock() override;
    int NMailPop3Connect(const QByteArray& server) override;
    int NMailPop3Authenticate(int handle, const QByteArray& userId, const QByteArray& password, int apop) override;
    int NMailPop3GetMailStatus(int handle, int number, QByteArray& subject, QByteArray& date, QByteArray& from,
        QByteArray& header, int flag) override;
    int NMailPop3GetMailSize(int handle, int number) override;
    int NMailPop3GetMail(int handle, int number, QByteArray& subject, QByteArray& date, QByteArray& from,
        QByteArray& header, QByteArray& body, int flag, int flag2) override;
    int NMailGetMessage(int code, QByteArray& buffer, int* size) override;
    int NMailPop3Close(int handle) override;

    // The text NMailGetMessage would give, for tests.
    QString lastError() const { return m_lastError; }
    // The session of a handle (null when there is none), for tests.
    mail::Session* session(int handle) const;

private:
    int fail(const QString& text);
    int fillFields(mail::Session& session, QByteArray& subject, QByteArray& date, QByteArray& from, QByteArray& header);

    mail::Options m_options;
    std::map<int, std::unique_ptr<mail::Session>> m_sessions;
    int m_nextHandle = 1;
    int m_fieldSize = 8192;
    QString m_lastError;
};

} // namespace platform
