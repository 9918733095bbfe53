#pragma once

#include "mail/MailClient.h"

#include <QStringList>

#include <functional>
#include <memory>

// A mail client that records every call its sessions receive, as
// "connect(pop.example)", "logIn(user,secret,0)" (APOP as 0/1), "close" and
// "end", and answers with the results the test sets.
class RecordingMailClient final : public mail::MailClient {
public:
    QStringList calls;
    int sessionsOpened = 0;
    mail::Status connectResult = mail::Status::success();
    mail::Status logInResult = mail::Status::success();
    int count = 0; // what a successful logIn reports
    std::function<void()> whenConnecting; // runs as a connection is tried

    std::unique_ptr<mail::MailSession> newSession() override
    {
        ++sessionsOpened;
        return std::make_unique<Session>(*this);
    }
    void end() override { calls.append(QStringLiteral("end")); }

private:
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
            m_client.calls.append(QStringLiteral("connect(%1)").arg(server));
            return m_client.connectResult;
        }
        mail::Status logIn(const QString& userId, const QString& password, bool apop, int& count) override
        {
            m_client.calls.append(QStringLiteral("logIn(%1,%2,%3)").arg(userId, password).arg(apop ? 1 : 0));
            count = m_client.logInResult.ok() ? m_client.count : -1;
            return m_client.logInResult;
        }
        void close() override { m_client.calls.append(QStringLiteral("close")); }

    private:
        RecordingMailClient& m_client;
    };
};
