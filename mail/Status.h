#pragma once

#include <QByteArray>
#include <QList>
#include <QSslError>
#include <QString>

#include <utility>

namespace mail {

struct UserAuthorities;

// The outcome of one step: success, or a failure with the text the user sees.
class [[nodiscard]] Status {
public:
    static Status success() { return Status(QString(), false); }
    static Status failure(QString text) { return Status(std::move(text), true); }

    bool ok() const { return !m_failed; }
    const QString& text() const { return m_text; }

private:
    Status(QString text, bool failed)
        : m_text(std::move(text))
        , m_failed(failed)
    {
    }
    QString m_text;
    bool m_failed;
};

// The user's texts, in one place. Server texts are cleaned of control characters.
namespace texts {
QString hostNotFound(const QString& host);
QString connectionRefused(const QString& host, int port);
QString unreachable(const QString& host, int port, const QString& detail);
QString connectTimedOut(const QString& host);
QString badServerName(const QString& server);
QString replyTimedOut();
QString tooSlow();
QString checkTooLong();
QString checkEnded(); // the program is closing
QString replyTooLarge();
QString tlsExpected(const QString& host);
QString clearLoginQuestion(const QString& host);
QString clearLoginNotSent();
QString connectionClosed();
QString lineTooLong();
QString protocolError(const QByteArray& line);
QString greetingRefused(const QByteArray& errLine); // a -ERR greeting
QString serverRefused(const QByteArray& errLine); // a -ERR outside the login
QString loginRejected(const QByteArray& errLine); // -ERR to USER/PASS/APOP
QString apopUnavailable();
QString unsafeCredentials();
QString notConnected();
QString tlsFailed(
    const QList<QSslError>& errors, const QString& host, const QString& detail, const UserAuthorities& authorities);
QString tlsNotOffered();
QString startTlsRefused(const QByteArray& errLine);
QString startTlsInjection();

// The server's own text: control characters removed, valid UTF-8, bounded.
QString serverText(const QByteArray& line);
} // namespace texts

} // namespace mail
