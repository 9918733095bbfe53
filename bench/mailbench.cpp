// Runs a mail check's conversation against one mailbox through our POP3 client
// and reports what it got, how long it took and the process's peak memory:
//
//   mailbench [--apop] [--ca FILE] SERVER USER PASSWORD
//
// Output, one line: count=N bytes=B seconds=S maxrss_kb=K (bytes: sum of the
// sizes of the messages retrieved; every message must arrive; maxrss_kb: this
// process's own peak resident memory, whatever started it). Messages are
// retrieved as a mail check does: each dropped as it arrives.
// --ca trusts that certificate authority instead of the system's store.
#include "mail/MailClient.h"
#include "mail/Pop3Client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>

#include <cstdio>

namespace {

// The peak of this process image alone: getrusage would also count the
// parent's image that a fork copied before the exec.
long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int usage()
{
    std::fprintf(stderr, "usage: mailbench [--apop] [--ca FILE] SERVER USER PASSWORD\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool apop = false;
    QByteArray caFile;
    QList<QByteArray> positional;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--apop")
            apop = true;
        else if (a == "--ca" && i + 1 < argc)
            caFile = argv[++i];
        else if (a.startsWith("--"))
            return usage();
        else
            positional.append(a);
    }
    if (positional.size() != 3)
        return usage();
    // A private CA replaces the system's trust store through the client's options.
    mail::Options options;
    if (!caFile.isEmpty()) {
        options.caCertificates = QSslCertificate::fromPath(QString::fromLocal8Bit(caFile));
        if (options.caCertificates.isEmpty()) {
            std::fprintf(stderr, "mailbench: no certificate in %s\n", caFile.constData());
            return 2;
        }
    }
    mail::Pop3Client client(options);

    QElapsedTimer timer;
    timer.start();
    const std::unique_ptr<mail::MailSession> session = client.newSession();
    if (const mail::Status s = session->connect(QString::fromUtf8(positional[0])); !s.ok()) {
        std::fprintf(stderr, "mailbench: connect: %s\n", s.text().toUtf8().constData());
        return 1;
    }
    int count = -1;
    if (const mail::Status s
        = session->logIn(QString::fromUtf8(positional[1]), QString::fromUtf8(positional[2]), apop, count);
        !s.ok()) {
        std::fprintf(stderr, "mailbench: login: %s\n", s.text().toUtf8().constData());
        session->close();
        return 1;
    }
    qint64 bytes = 0;
    int failures = 0;
    QString firstFailure;
    for (int number = 1; number <= count; ++number) {
        qint64 size = 0;
        const mail::Status status = session->retrieve(number, size);
        if (!status.ok() && failures++ == 0)
            firstFailure = status.text();
        bytes += size;
    }
    session->close();
    const double seconds = timer.nsecsElapsed() / 1e9;
    client.end();

    std::printf("count=%d bytes=%lld seconds=%.3f maxrss_kb=%ld\n", count, static_cast<long long>(bytes), seconds,
        peakResidentKb());
    if (failures) {
        std::fprintf(stderr, "mailbench: %d messages failed: %s\n", failures, firstFailure.toUtf8().constData());
        return 1;
    }
    return 0;
}
