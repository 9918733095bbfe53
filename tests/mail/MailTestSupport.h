#pragma once

// What the tests of the POP3 client share: short waits, a mail check's
// conversation run against a server, and the fake server on loopback.
#include "mail/MailClient.h"
#include "mail/Options.h"
#include "tests/fakepop3/FakePop3Server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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
};

// A mail check's conversation: connect, log in (which counts), close. Texts go
// in as UTF-8 bytes.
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
    session->close();
    return run;
}

// A failure's text as the user reads it: the program's own words, then the server's.
inline QString withServerWords(const QString& lead, const QString& words)
{
    return lead + QStringLiteral("\nサーバーの応答: ") + words;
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

// A mail check's session driven on a thread of its own, as the program runs
// it, while the test's thread looks on. It goes as far as `last`: a call that
// blocks there is what end() must reach. With Between it stops after
// connecting, between calls, until released, and then logs in; with
// AfterCount it stops after the login likewise, and then closes.
class WorkerCheck {
public:
    enum class Last { Connect, LogIn, Close, Between, AfterCount };

    WorkerCheck(mail::MailClient& client, const QString& server, Last last)
        : m_thread([this, &client, server, last] { run(client, server, last); })
    {
    }
    ~WorkerCheck()
    {
        release();
        m_thread.join();
    }
    WorkerCheck(const WorkerCheck&) = delete;
    WorkerCheck& operator=(const WorkerCheck&) = delete;

    // Waits (up to ms) until the session waits between calls.
    bool waitBetween(int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_between || m_done; })
            && m_between;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Waits (up to ms) until the last call returned; its result then in result().
    bool waitDone(int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_done; });
    }
    QString result() const
    {
        const std::lock_guard lock(m_mutex);
        return m_result;
    }
    // When the last call returned, on the steady clock.
    std::chrono::steady_clock::time_point doneAt() const
    {
        const std::lock_guard lock(m_mutex);
        return m_doneAt;
    }

    // What end() on the client cost while this session waited: how long the
    // call took, and how long after it began the waiting call returned.
    struct Ended {
        bool returned = false; // within 3 s
        qint64 endMs = 0;
        qint64 callMs = 0;
    };
    Ended endWhileWaiting(mail::MailClient& client)
    {
        using std::chrono::milliseconds;
        const auto before = std::chrono::steady_clock::now();
        client.end();
        const auto ended = std::chrono::steady_clock::now();
        release();
        Ended times;
        times.returned = waitDone(3000);
        times.endMs = std::chrono::duration_cast<milliseconds>(ended - before).count();
        times.callMs = std::chrono::duration_cast<milliseconds>(doneAt() - before).count();
        qInfo("end() took %lld ms; the waiting call returned after %lld ms", times.endMs, times.callMs);
        return times;
    }

private:
    void pause()
    {
        std::unique_lock lock(m_mutex);
        m_between = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }
    void run(mail::MailClient& client, const QString& server, Last last)
    {
        const std::unique_ptr<mail::MailSession> session = client.newSession();
        mail::Status s = session->connect(server);
        if (s.ok() && last == Last::Between)
            pause();
        int count = -1;
        if (s.ok() && last != Last::Connect)
            s = session->logIn(QStringLiteral("user"), QStringLiteral("pass"), false, count);
        if (s.ok() && last == Last::AfterCount)
            pause();
        if (last == Last::Close || last == Last::AfterCount)
            session->close();
        const std::lock_guard lock(m_mutex);
        m_result = s.ok() ? QString() : s.text();
        m_doneAt = std::chrono::steady_clock::now();
        m_done = true;
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_between = false;
    bool m_released = false;
    bool m_done = false;
    QString m_result;
    std::chrono::steady_clock::time_point m_doneAt;
    std::thread m_thread;
};
