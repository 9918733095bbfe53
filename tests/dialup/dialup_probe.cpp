// Drives the system's dial-up layer in a process of its own, so that a test
// can point it at a private bus through the environment and see what came of
// each run on standard output, one line each:
//
//   listing ANSWER COUNT          whether the dial-ups could be listed, and how many
//   hangup ANSWER KIND NAME       one per dial-up asked to hang up, in order
//   elapsed MS                    the run's time
//
// ANSWER is accepted, refused or no-answer.
//
//   dialup_probe disconnect       runs disconnectDialUp once
//   dialup_probe disconnect-twice runs it, then again after a line on standard input
#include "mailcheck/DisconnectDialUp.h"
#include "platform/DialUps.h"
#include "platform/Services.h"
#include "system/RealServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace {

const char* answerName(platform::DialUpAnswer answer)
{
    switch (answer) {
    case platform::DialUpAnswer::Accepted:
        return "accepted";
    case platform::DialUpAnswer::Refused:
        return "refused";
    case platform::DialUpAnswer::NoAnswer:
        return "no-answer";
    }
    return "?";
}

// The real dial-ups, with what each run came to written out.
class LoggingDialUps final : public platform::DialUps {
public:
    platform::HangUpResult hangUpAll() override
    {
        const platform::HangUpResult result = platform::systemDialUps().hangUpAll();
        std::printf("listing %s %lld\n", answerName(result.listing), static_cast<long long>(result.hangUps.size()));
        for (const platform::DialUpHangUp& hangUp : result.hangUps)
            std::printf(
                "hangup %s %s %s\n", answerName(hangUp.answer), qPrintable(hangUp.kind), qPrintable(hangUp.name));
        return result;
    }
};

void disconnectTimed()
{
    QElapsedTimer clock;
    clock.start();
    disconnectDialUp();
    std::printf("elapsed %lld\n", static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = app.arguments().value(1);

    LoggingDialUps logging;
    platform::ScopedSeam<platform::DialUps> scope(logging);
    if (mode == QLatin1String("disconnect")) {
        disconnectTimed();
    } else if (mode == QLatin1String("disconnect-twice")) {
        disconnectTimed();
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
        disconnectTimed();
    } else {
        std::fprintf(stderr, "usage: dialup_probe disconnect | disconnect-twice\n");
        return 2;
    }
    return 0;
}
