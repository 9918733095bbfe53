#pragma once

// What ends every wait of the sessions that share it, at once, from any thread.
//
// Every wait of theirs is a poll of this class that includes its descriptor.

#include "mail/Deadline.h"
#include "mail/Status.h"

#include <atomic>
#include <poll.h>
#include <span>

namespace mail {

class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    // From any thread: every wait ends now, and every later one at once.
    void raise();
    bool raised() const { return m_raised.load(); }

    enum class Wait { Ready, TimedOut, Woken, Failed };
    // Polls fds and the wake-up together until one of fds is ready (their
    // revents say which), until is reached or the wake-up is raised. Ready
    // may also come early, without an event; callers look again.
    Wait poll(std::span<pollfd> fds, Clock::time_point until) const;
    // One descriptor, as a step: a wait cut by the deadline fails with its
    // text, one cut by the wake-up with the text of the program's end.
    Status await(int fd, short events, const Deadline& deadline) const;

    // Whole milliseconds from now until `until`, 0 once it is reached.
    static int millisecondsLeft(Clock::time_point until);

private:
    int m_fd = -1; // readable once raised; -1 when none could be made (raised() still holds)
    std::atomic<bool> m_raised { false };
};

} // namespace mail
