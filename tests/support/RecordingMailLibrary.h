/*
 * Stands in for the mail library in tests without touching a network. Each override appends a text
 * to calls, in the order called, holding the name and sometimes a few arguments. Connect,
 * authenticate and mail size then return what the test put in the fields beforehand, and the
 * others return 0.
 */
#pragma once

#include "mail/MailLibrary.h"

#include <QStringList>

// A mail library that records the name of every call and answers with the
// results a test sets.
class RecordingMailLibrary final : public platform::MailLibrary {
public:
    QStringList calls;
    int connectResult = 1;
    int authenticateResult = 0;
    int sizeResult = 10;
    QByteArray errorText = "error";

    int NMailInitializeWinSock() override { return record("NMailInitializeWinSock"); }
    int NMailSetOption(int option, int value) override
    {
        return record(QStringLiteral("NMailSetOption(%1,%2)").arg(option).arg(value));
    }
    int NMailEndWinSock() override { return record("NMailEndWinSock"); }
    int NMailPop3Connect(const QByteArray& server) override
    {
        record(QStringLiteral("NMailPop3Connect(%1)").arg(QString::fromUtf8(server)));
        return connectResult;
    }
    int NMailPop3Authenticate(int, const QByteArray& id, const QByteArray& pass, int apop) override
    {
        record(QStringLiteral("NMailPop3Authenticate(%1,%2,%3)")
                   .arg(QString::fromUtf8(id), QString::fromUtf8(pass))
                   .arg(apop));
        return authenticateResult;
    }
    int NMailPop3GetMailStatus(int, int n, QByteArray&, QByteArray&, QByteArray&, QByteArray&, int) override
    {
        return record(QStringLiteral("NMailPop3GetMailStatus(%1)").arg(n));
    }
    int NMailPop3GetMailSize(int, int n) override
    {
        record(QStringLiteral("NMailPop3GetMailSize(%1)").arg(n));
        return sizeResult;
    }
    int NMailPop3GetMail(int, int n, QByteArray&, QByteArray&, QByteArray&, QByteArray&, QByteArray& body, int,
                         int) override
    {
        // The size of the body buffer goes into the text, so a test can check how much room the
        // caller made; the buffers themselves stay unchanged.
        return record(QStringLiteral("NMailPop3GetMail(%1,%2)").arg(n).arg(body.size()));
    }
    int NMailGetMessage(int, QByteArray& buffer, int* size) override
    {
        record("NMailGetMessage");
        // Keeps one byte for the closing NUL and stays within both the buffer and *size: with
        // "error", a buffer of 4 and *size 10, n is 3 and the buffer holds "err" and the NUL. With
        // no room at all n is -1 and nothing is written.
        const int n = qMin<int>(errorText.size(), qMin<int>(buffer.size(), *size) - 1);
        for (int i = 0; i < n; ++i)
            buffer[i] = errorText[i];
        if (n >= 0)
            buffer[n] = '\0';
        return 0;
    }
    int NMailPop3Close(int) override { return record("NMailPop3Close"); }

private:
    int record(const QString& call)
    {
        calls.append(call);
        return 0;
    }
    int record(const char* call) { return record(QString::fromLatin1(call)); }
};
