#pragma once

#include "mail/MailClient.h"
#include "mailcheck/SessionThread.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

// A mail client that records every call its sessions receive, as
// "connect(pop.example)", "allowClearLogin", "logIn(user,secret,0)" (APOP as
// 0/1), "close" and "end", and answers with the results the test sets. The check calls its
// sessions on a session thread: the results and hooks are set before a check,
// and the record is read through calls(), which may be called at any time.
class RecordingMailClient final : public mail::MailClient {
public:
    mail::Status connectResult = mail::Status::success();
    mail::Status logInResult = mail::Status::success();
    int count = 0; // what a successful logIn reports
    // A connected session asks before a login in clear, as one without TLS does.
    bool askBeforeClearLogin = false;
    // Run on the session's thread as a connection or a login is tried.
    std::function<void()> whenConnecting;
    std::function<void()> whenLoggingIn;

    // Waits for the session threads of the checks that used this client: none
    // may outlive it.
    ~RecordingMailClient() override { waitForSessionThreadsForTesting(); }

    QStringList calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        const std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    int sessionsOpened() const
    {
        const std::lock_guard lock(m_mutex);
        return m_sessionsOpened;
    }

    std::unique_ptr<mail::MailSession> newSession() override
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_sessionsOpened;
        }
        return std::make_unique<Session>(*this);
    }
    void end() override { record(QStringLiteral("end")); }

private:
    void record(const QString& call)
    {
        const std::lock_guard lock(m_mutex);
        m_calls.append(call);
    }

    class Session final : public mail::MailSession {
    public:
        explicit Session(RecordingMailClient& client)
            : m_client(client)
        {
        }
        mail::Status connect(const QString& server) override
        {
            if (m_client.whenConnecting)
                m_client.whenConnecting();
            m_client.record(QStringLiteral("connect(%1)").arg(server));
            return m_client.connectResult;
        }
        mail::Status logIn(const QString& userId, const QString& password, bool apop, int& count) override
        {
            if (m_client.whenLoggingIn)
                m_client.whenLoggingIn();
            m_client.record(QStringLiteral("logIn(%1,%2,%3)").arg(userId, password).arg(apop ? 1 : 0));
            count = m_client.logInResult.ok() ? m_client.count : -1;
            return m_client.logInResult;
        }
        bool clearLoginNeedsConsent() const override { return m_client.askBeforeClearLogin; }
        bool allowClearLogin() override
        {
            m_client.record(QStringLiteral("allowClearLogin"));
            return true;
        }
        void close() override { m_client.record(QStringLiteral("close")); }

    private:
        RecordingMailClient& m_client;
    };

    mutable std::mutex m_mutex;
    QStringList m_calls;
    int m_sessionsOpened = 0;
};
