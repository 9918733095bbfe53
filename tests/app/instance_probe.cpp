// The program folder's lock and hand-over in a process of its own, as the
// program does them (the lock before the application object, the listening
// after it):
//
//   instance_probe hold FOLDER RUNTIME [LISTEN_AFTER_MS]
//       takes the lock, prints "first" (or what start() gave and ends), makes
//       the application object, listens after LISTEN_AFTER_MS (default 0) and
//       prints "listening", then "request TIMESTAMP STARTUP-ID" for each
//       request, until its standard input closes
//   instance_probe start FOLDER RUNTIME TIMESTAMP [STARTUP-ID]
//       one later start with that request: prints what start() gave
//       (first, handed-over, delivered, no-answer, unavailable) and the
//       lock's holder, and ends with 0
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

const char* nameOf(SingleInstance::Start start)
{
    switch (start) {
    case SingleInstance::Start::First:
        return "first";
    case SingleInstance::Start::HandedOver:
        return "handed-over";
    case SingleInstance::Start::Delivered:
        return "delivered";
    case SingleInstance::Start::NoAnswer:
        return "no-answer";
    case SingleInstance::Start::Unavailable:
        return "unavailable";
    }
    return "?";
}

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fputs("usage: instance_probe hold|start FOLDER RUNTIME ...\n", stderr);
        return 2;
    }
    const QByteArray mode = argv[1];
    SingleInstance instance(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    ActivationRequest request;
    if (mode == "start" && argc > 4) {
        request.timestamp = QByteArray(argv[4]).toUInt();
        request.startupId = argc > 5 ? QByteArray(argv[5]) : QByteArray();
    }
    const SingleInstance::Start start = instance.start([&request] { return request; });
    say(nameOf(start));
    if (mode == "start" || start != SingleInstance::Start::First) {
        say("holder " + QByteArray::number(instance.holder()));
        return 0;
    }

    QCoreApplication app(argc, argv);
    const int listenAfter = argc > 4 ? QByteArray(argv[4]).toInt() : 0;
    QTimer::singleShot(listenAfter, &app, [&instance] {
        say(instance.listen([](const ActivationRequest& r) {
            say("request " + QByteArray::number(r.timestamp) + ' ' + r.startupId);
        })
                ? "listening"
                : "not listening");
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    const int code = app.exec();
    instance.release();
    return code;
}
