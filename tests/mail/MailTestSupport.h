#pragma once

#include "mail/Pop3MailLibrary.h"
#include "mail/Options.h"
#include "tests/fakepop3/FakePop3Server.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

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

// What the mail check does with the library: status, size and whole message
// of every message, with its own buffers.
struct CheckRun {
    int handle = -1;
    int count = 0;
    QList<QByteArray> bodies; // the body buffer after each fetch, cut at its first NUL
    QList<QByteArray> subjects; // field buffer 1 after each status call
    QList<QByteArray> headers; // field buffer 4
    QList<int> statusResults, sizes, mailResults;
    QString error;
};

inline QByteArray untilNul(const QByteArray& buffer)
{
    const qsizetype nul = buffer.indexOf('\0');
    return nul < 0 ? buffer : buffer.left(nul);
}

inline CheckRun runCheck(platform::MailLibrary& lib, const QByteArray& server, const QByteArray& user = "user",
    const QByteArray& password = "pass", int apop = 0)
{
    CheckRun run;
    QByteArray f1(8192, '\0'), f2(8192, '\0'), f3(8192, '\0'), f4(8192, '\0');
    auto lastError = [&] {
        QByteArray buffer(8192, '\0');
        int size = 8192;
        lib.NMailGetMessage(0, buffer, &size);
        return QString::fromUtf8(untilNul(buffer));
    };
    run.handle = lib.NMailPop3Connect(server);
    if (run.handle == -1) {
        run.error = lastError();
        return run;
    }
    run.count = lib.NMailPop3Authenticate(run.handle, user, password, apop);
    if (run.count < 0)
        run.error = lastError();
    for (int n = 1; n <= run.count; ++n) {
        run.statusResults.append(lib.NMailPop3GetMailStatus(run.handle, n, f1, f2, f3, f4, 0));
        run.subjects.append(untilNul(f1));
        run.headers.append(untilNul(f4));
        const int size = lib.NMailPop3GetMailSize(run.handle, n);
        run.sizes.append(size);
        QByteArray body(qMax(0, size + 1), ' ');
        run.mailResults.append(lib.NMailPop3GetMail(run.handle, n, f1, f2, f3, f4, body, 0, 0));
        run.bodies.append(body);
        if (run.error.isEmpty() && (run.statusResults.last() < 0 || run.mailResults.last() < 0))
            run.error = lastError();
    }
    lib.NMailPop3Close(run.handle);
    return run;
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
