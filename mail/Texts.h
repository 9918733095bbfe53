#pragma once

// Every text the mail library shows the user, in one place.
//
// A server's own words go in cleaned of control and bidi formatting characters.

#include <QByteArray>
#include <QList>
#include <QSslError>
#include <QString>

namespace mail {

struct UserAuthorities;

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
