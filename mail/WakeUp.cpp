// The wake-up's descriptor, and the one poll that every wait of a session goes through.
#include "mail/WakeUp.h"

#include "mail/Texts.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace mail {

// Bounds each wait by a point in time and lets raise() cut it short from another thread. poll()
// adds the eventfd to the caller's descriptors, and await() turns its outcome into a Status for
// one descriptor. Flag and eventfd both stay set once raised; nothing here resets them.
WakeUp::WakeUp()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

WakeUp::~WakeUp()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WakeUp::raise()
{
    m_raised = true;
    // Never read: it stays readable, so later waits end at once too.
    const std::uint64_t one = 1;
    if (m_fd >= 0)
        (void)!::write(m_fd, &one, sizeof one);
}

// Rounds down, so 0.6 ms left gives 0; the cap of 1 << 30 keeps a distant time within int.
int WakeUp::millisecondsLeft(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(qMin<qint64>(left, 1 << 30));
}

WakeUp::Wait WakeUp::poll(std::span<pollfd> fds, Clock::time_point until) const
{
    std::vector<pollfd> all(fds.begin(), fds.end());
    all.push_back({ m_fd, POLLIN, 0 });
    for (;;) {
        const int rc = ::poll(all.data(), all.size(), millisecondsLeft(until));
        // A signal cut the poll short: the next round recomputes the time left, so interruptions
        // do not extend the wait.
        if (rc < 0 && errno == EINTR)
            continue;
        // Tested before rc and the copying back, so a raise wins over descriptors that are ready
        // too.
        if (all.back().revents || raised())
            return Wait::Woken;
        if (rc < 0)
            return Wait::Failed;
        for (size_t i = 0; i < fds.size(); ++i)
            fds[i].revents = all[i].revents;
        if (rc == 0 && millisecondsLeft(until) == 0)
            return Wait::TimedOut;
        return Wait::Ready;
    }
}

Status WakeUp::await(int fd, short events, const Deadline& deadline) const
{
    pollfd one { fd, events, 0 };
    switch (poll({ &one, 1 }, deadline.at)) {
    case Wait::Ready:
        return Status::success();
    case Wait::TimedOut:
        return Status::failure(deadline.passedText);
    case Wait::Woken:
        return Status::failure(texts::checkEnded());
    case Wait::Failed:
        break;
    }
    return Status::failure(texts::connectionClosed());
}

} // namespace mail
