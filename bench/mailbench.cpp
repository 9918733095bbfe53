// Runs the mail library's calls in the mail check's order against one mailbox
// and reports what it got, how long it took and the process's peak memory:
//
//   mailbench [--apop] [--ca FILE] SERVER USER PASSWORD
//
// Output, one line: count=N bytes=B seconds=S maxrss_kb=K (bytes: sum of the
// message sizes; every body is also checked to be filled to that size).
// --ca trusts that certificate authority instead of the system's store.
#include "platform/Services.h"
#include "mail/MailLibrary.h"
#include "mail/Pop3MailLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslCertificate>

#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/resource.h>

namespace {

constexpr int kFieldSize = 8192;

int usage()
{
    std::fprintf(stderr, "usage: mailbench [--apop] [--ca FILE] SERVER USER PASSWORD\n");
    return 2;
}

QByteArray lastError()
{
    QByteArray buffer(kFieldSize, '\0');
    int size = kFieldSize;
    NMailGetMessage(0, buffer, &size);
    return buffer.left(qsizetype(std::strlen(buffer.constData())));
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
    // A private CA replaces the system's trust store: the library takes it only
    // through its options, so it comes in as a library of its own.
    std::unique_ptr<platform::Pop3MailLibrary> library;
    platform::install<platform::MailLibrary>(platform::systemMailLibrary());
    if (!caFile.isEmpty()) {
        mail::Options options;
        options.caCertificates = QSslCertificate::fromPath(QString::fromLocal8Bit(caFile));
        if (options.caCertificates.isEmpty()) {
            std::fprintf(stderr, "mailbench: no certificate in %s\n", caFile.constData());
            return 2;
        }
        library = std::make_unique<platform::Pop3MailLibrary>(options);
        platform::install<platform::MailLibrary>(*library);
    }

    NMailInitializeWinSock();
    NMailSetOption(1, kFieldSize);

    QElapsedTimer timer;
    timer.start();
    const int handle = NMailPop3Connect(positional[0]);
    if (handle == -1) {
        std::fprintf(stderr, "mailbench: connect: %s\n", lastError().constData());
        return 1;
    }
    const int count = NMailPop3Authenticate(handle, positional[1], positional[2], apop ? -1 : 0);
    if (count < 0) {
        std::fprintf(stderr, "mailbench: login: %s\n", lastError().constData());
        NMailPop3Close(handle);
        return 1;
    }
    QByteArray subject(kFieldSize, '\0'), date(kFieldSize, '\0'), from(kFieldSize, '\0'), header(kFieldSize, '\0');
    qint64 bytes = 0;
    int failures = 0;
    for (int n = 1; n <= count; ++n) {
        NMailPop3GetMailStatus(handle, n, subject, date, from, header, 0);
        const int size = NMailPop3GetMailSize(handle, n);
        if (size < 0) {
            ++failures;
            continue;
        }
        QByteArray body(size + 1, ' ');
        if (NMailPop3GetMail(handle, n, subject, date, from, header, body, 0, 0) < 0
            || (size > 0 && (body.at(size - 1) == ' ' || body.at(0) == ' ')))
            ++failures;
        bytes += size;
    }
    NMailPop3Close(handle);
    const double seconds = timer.nsecsElapsed() / 1e9;
    NMailEndWinSock();

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("count=%d bytes=%lld seconds=%.3f maxrss_kb=%ld\n", count, static_cast<long long>(bytes), seconds,
        usage.ru_maxrss);
    if (failures) {
        std::fprintf(stderr, "mailbench: %d messages failed: %s\n", failures, lastError().constData());
        return 1;
    }
    return 0;
}
