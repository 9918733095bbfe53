// Runs a mail check's conversation against one mailbox through our POP3 client,
// on a thread of its own as the program runs it, and reports the count, how
// long it took and the process's peak memory:
//
//   mailbench [--apop] [--ca FILE] SERVER USER PASSWORD
//
// Output, one line: count=N seconds=S closed=C maxrss_kb=K (seconds: from
// connecting to the count, which is when the program shows its result; closed:
// to the end of close(), QUIT's reply read; maxrss_kb: this process's own peak
// resident memory, whatever started it). --ca trusts that certificate
// authority instead of the system's store.
#include "mail/MailClient.h"
#include "mail/Pop3Client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>

#include <cstdio>
#include <thread>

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

    int count = -1;
    double toCount = 0;
    double toClosed = 0;
    QString failure;
    std::thread worker([&] {
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<mail::MailSession> session = client.newSession();
        if (const mail::Status s = session->connect(QString::fromUtf8(positional[0])); !s.ok()) {
            failure = QStringLiteral("connect: ") + s.text();
            return;
        }
        const mail::Status s
            = session->logIn(QString::fromUtf8(positional[1]), QString::fromUtf8(positional[2]), apop, count);
        toCount = timer.nsecsElapsed() / 1e9;
        if (!s.ok())
            failure = QStringLiteral("login: ") + s.text();
        session->close();
        toClosed = timer.nsecsElapsed() / 1e9;
    });
    worker.join();
    client.end();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "mailbench: %s\n", failure.toUtf8().constData());
        return 1;
    }
    std::printf("count=%d seconds=%.4f closed=%.4f maxrss_kb=%ld\n", count, toCount, toClosed, peakResidentKb());
    return 0;
}
