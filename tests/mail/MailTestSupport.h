#pragma once

// What the tests of the POP3 client share: short waits, a mail check's
// conversation run against a server, the comparison of what came back, and
// the fake server on loopback.
#include "mail/MailClient.h"
#include "mail/Options.h"
#include "tests/fakepop3/FakePop3Server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

// Short waits and a resolver that knows only "mail.test" (loopback) and
// address literals, so that no test ever asks a real name server.
inline mail::Options testOptions()
{
    mail::Options o;
    o.connectTimeout = std::chrono::milliseconds(2000);
    o.replyTimeout = std::chrono::milliseconds(700);
    o.raceGrace = std::chrono::milliseconds(300);
    o.resolve = [](const QByteArray& name, QList<QHostAddress>& out) {
        QHostAddress literal;
        if (literal.setAddress(QString::fromLatin1(name))) {
            out.append(literal);
            return true;
        }
        if (name == "mail.test" || name == "localhost") {
            out.append(QHostAddress(QHostAddress::LocalHost));
            return true;
        }
        return false;
    };
    return o;
}

// What a mail check got from the server.
struct CheckRun {
    bool connected = false;
    int count = -1; // -1 when the connection or the login failed
    QString error; // the text of the first failure; empty when there was none
    QList<bool> fetched; // per message: whether its fetch succeeded
    QList<QByteArray> messages; // per message, as fetched (empty after a failure)
    qint64 bytes = 0;
};

// A mail check's conversation: connect, log in, every message through
// fetchEveryMessage, close. Texts go in as UTF-8 bytes.
inline CheckRun runCheck(mail::MailClient& client, const QByteArray& server, const QByteArray& user = "user",
    const QByteArray& password = "pass", bool apop = false)
{
    CheckRun run;
    const std::unique_ptr<mail::MailSession> session = client.newSession();
    if (const mail::Status s = session->connect(QString::fromUtf8(server)); !s.ok()) {
        run.error = s.text();
        return run;
    }
    run.connected = true;
    if (const mail::Status s = session->logIn(QString::fromUtf8(user), QString::fromUtf8(password), apop, run.count);
        !s.ok())
        run.error = s.text();
    mail::fetchEveryMessage(*session, run.count, [&](int, const mail::Status& status, const QByteArray& message) {
        run.fetched.append(status.ok());
        run.messages.append(message);
        run.bytes += message.size();
        if (!status.ok() && run.error.isEmpty())
            run.error = status.text();
    });
    session->close();
    return run;
}

// Every message came back byte for byte. A failure names the first message
// that differs and where.
inline void verifyMessages(const CheckRun& run, const QList<QByteArray>& expected)
{
    QCOMPARE(run.count, int(expected.size()));
    for (int i = 0; i < run.count; ++i) {
        QVERIFY2(run.fetched.at(i), qPrintable(QStringLiteral("message %1 was not fetched").arg(i + 1)));
        const QByteArray& want = expected.at(i);
        const QByteArray& got = run.messages.at(i);
        if (got != want) {
            qsizetype at = 0;
            while (at < qMin(got.size(), want.size()) && got.at(at) == want.at(at))
                ++at;
            QFAIL(qPrintable(QStringLiteral("message %1: size %2, expected %3; first difference at byte %4: %5")
                                 .arg(i + 1)
                                 .arg(got.size())
                                 .arg(want.size())
                                 .arg(at)
                                 .arg(QString::fromLatin1(got.mid(at, 40).toPercentEncoding()))));
        }
    }
}

inline QByteArray loopback(quint16 port) { return "127.0.0.1:" + QByteArray::number(port); }

// Serves the mailbox with the given behaviour on loopback; the port, 0 when
// the server could not listen.
inline quint16 serve(
    fakepop3::FakePop3Server& server, const fakepop3::Mailbox& box, const fakepop3::Behaviour& behaviour = {})
{
    server.setMailbox(box);
    server.setBehaviour(behaviour);
    return server.start();
}
