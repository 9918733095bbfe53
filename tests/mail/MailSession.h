#pragma once

// Runs the mail library's calls the way the mail check does, against a real
// server, and compares what came back with the messages expected.
#include "mail/MailLibrary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

inline constexpr int kFieldSize = 8192;

// The library's last error text, as the mail check reads it.
inline QString lastError()
{
    QByteArray buffer(kFieldSize, '\0');
    int size = kFieldSize;
    NMailGetMessage(0, buffer, &size);
    const qsizetype nul = buffer.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? buffer : buffer.left(nul));
}

struct CheckResult {
    int count = 0;
    qint64 bytes = 0;
    QString error; // empty when connect and login worked
    QList<int> sizes; // what NMailPop3GetMailSize said
    QList<QByteArray> bodies; // the body buffers as the library left them
    QList<QByteArray> headers; // the fourth field buffer after NMailPop3GetMail
    QList<QByteArray> subjects, dates, froms;
    QList<int> results; // NMailPop3GetMail's results
    bool buffersKeptSize = true;
};

// connect, authenticate, for every message status, size and mail, close.
inline CheckResult runCheck(const QByteArray& server, const QByteArray& user, const QByteArray& password, int apop)
{
    CheckResult r;
    const int handle = NMailPop3Connect(server);
    if (handle == -1) {
        r.error = QStringLiteral("connect: ") + lastError();
        r.count = -1;
        return r;
    }
    r.count = NMailPop3Authenticate(handle, user, password, apop);
    if (r.count < 0)
        r.error = QStringLiteral("login: ") + lastError();
    QByteArray subject(kFieldSize, '\0'), date(kFieldSize, '\0'), from(kFieldSize, '\0'), header(kFieldSize, '\0');
    for (int n = 1; n <= r.count; ++n) {
        NMailPop3GetMailStatus(handle, n, subject, date, from, header, 0);
        const int size = NMailPop3GetMailSize(handle, n);
        r.sizes.append(size);
        QByteArray body(size < 0 ? 1 : size + 1, ' ');
        r.results.append(NMailPop3GetMail(handle, n, subject, date, from, header, body, 0, 0));
        r.buffersKeptSize = r.buffersKeptSize && subject.size() == kFieldSize && date.size() == kFieldSize
            && from.size() == kFieldSize && header.size() == kFieldSize && body.size() == (size < 0 ? 1 : size + 1);
        r.bytes += qMax(size, 0);
        r.bodies.append(body);
        r.headers.append(header);
        r.subjects.append(subject.left(subject.indexOf('\0')));
        r.dates.append(date.left(date.indexOf('\0')));
        r.froms.append(from.left(from.indexOf('\0')));
    }
    NMailPop3Close(handle);
    return r;
}

// The value of a header field with folded lines joined (RFC 5322 unfolding).
inline QByteArray unfoldedField(const QByteArray& message, const QByteArray& name)
{
    const QByteArray head = "\r\n" + message.left(message.indexOf("\r\n\r\n") + 2);
    const qsizetype at = head.indexOf("\r\n" + name + ":");
    if (at < 0)
        return {};
    QByteArray value;
    qsizetype pos = at + 2 + name.size() + 1;
    for (;;) {
        const qsizetype eol = head.indexOf("\r\n", pos);
        value += head.mid(pos, eol - pos);
        if (eol + 2 >= head.size() || (head.at(eol + 2) != ' ' && head.at(eol + 2) != '\t'))
            break;
        pos = eol + 2;
    }
    return value.trimmed();
}

// Every message came back byte for byte, with its exact size. A failure names
// the first message that differs and where.
inline void verifyMessages(const CheckResult& r, const QList<QByteArray>& expected)
{
    QCOMPARE(r.count, int(expected.size()));
    QVERIFY(r.buffersKeptSize);
    for (int i = 0; i < r.count; ++i) {
        const QByteArray& want = expected.at(i);
        const QByteArray got = r.bodies.at(i).left(r.sizes.at(i));
        if (r.sizes.at(i) != want.size() || got != want) {
            qsizetype at = 0;
            while (at < qMin(got.size(), want.size()) && got.at(at) == want.at(at))
                ++at;
            QFAIL(qPrintable(QStringLiteral("message %1: size %2, expected %3; first difference at byte %4: %5")
                                 .arg(i + 1)
                                 .arg(r.sizes.at(i))
                                 .arg(want.size())
                                 .arg(at)
                                 .arg(QString::fromLatin1(got.mid(at, 40).toPercentEncoding()))));
        }
        QVERIFY2(
            r.results.at(i) >= 0, qPrintable(QStringLiteral("message %1: result %2").arg(i + 1).arg(r.results.at(i))));
        // The whole header, raw, in the fourth field (cut to its buffer).
        const QByteArray head = want.left(want.indexOf("\r\n\r\n") + 2);
        const QByteArray field = r.headers.at(i).left(r.headers.at(i).indexOf('\0'));
        QVERIFY2(field.size() >= qMin(head.size(), qsizetype(kFieldSize - 1))
                && head.startsWith(field.left(qMin(field.size(), head.size()))),
            qPrintable(
                QStringLiteral("message %1: header field %2").arg(i + 1).arg(QString::fromUtf8(field.left(200)))));
        // Subject, Date and From: the raw values, unfolded.
        QCOMPARE(r.subjects.at(i), unfoldedField(want, "Subject"));
        QCOMPARE(r.dates.at(i), unfoldedField(want, "Date"));
        QCOMPARE(r.froms.at(i), unfoldedField(want, "From"));
    }
}
