// No core dumps, no tracing by the user's other processes, and writes that fail instead of killing.
#include "system/ProcessHardening.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// A handler, not SIG_IGN: an ignored signal would stay ignored in the programs we start.
void ignoreFileSizeSignal(int) { }

} // namespace

namespace platform {

bool hardenProcess()
{
    struct sigaction action { };
    action.sa_handler = ignoreFileSizeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);

    rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Also bars ptrace and /proc/<pid>/mem to other processes of the same user.
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace platform
