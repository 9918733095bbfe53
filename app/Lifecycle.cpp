/*
 * Ends the process by one path, shutdown(), whether a caller, a signal or the desktop session asks
 * for it. The mail client ends first, then the registered steps run in the order they were added,
 * then the process exits or the test's replacement is called. Signals reach it through a socket
 * pair, so the work runs in the event loop and not in the signal handler.
 */
#include "app/Lifecycle.h"

#include "mail/MailClient.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace lifecycle {

static std::function<void()>& processEnder()
{
    static std::function<void()> ender;
    return ender;
}

void setProcessEnderForTesting(std::function<void()> ender) { processEnder() = std::move(ender); }

static std::vector<std::function<void()>>& endSteps()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}

void atProcessEnd(std::function<void()> step) { endSteps().push_back(std::move(step)); }

void shutdown()
{
    mail::mailClient().end();
    for (const auto& step : endSteps())
        step();
    if (processEnder()) {
        processEnder()();
        return;
    }
    // Not QCoreApplication::quit(): that sends every window a close event first.
    std::fflush(nullptr);
    // _Exit() runs no destructors and need not flush streams, hence the flush just before it.
    std::_Exit(0);
}

static int signalPipe[2] = { -1, -1 };

static void onTerminateSignal(int)
{
    const char c = 1;
    // write() is among the few calls allowed in a signal handler.
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

void installShutdownTriggers()
{
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, [] { shutdown(); });
        struct sigaction sa { };
        sa.sa_handler = onTerminateSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGHUP, &sa, nullptr);
    }
    // The desktop session is ending.
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, [](QSessionManager&) { shutdown(); });
}

} // namespace lifecycle
