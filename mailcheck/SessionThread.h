#pragma once

#include "mail/MailClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The mail session of one check lives on a thread of its own, so that the
// windows keep painting and closing while the session waits for the server.
// The session is made, used, closed and destroyed there; the windows' thread
// never touches it. The windows' thread hands over one step at a time and runs
// its event loop until the step has run. A step handed over without waiting
// (the closing QUIT) may still run after the check has ended: the thread ends
// once it has, and the next check gets a fresh thread, so a slow QUIT never
// delays it.
class SessionThread {
public:
    using Step = std::function<void(mail::MailSession&)>;

    // Starts the thread; its first act is to ask client for a new session.
    explicit SessionThread(mail::MailClient& client);
    // No more steps: the session is destroyed on its thread after the steps
    // handed over before. Nothing waits for that.
    ~SessionThread();
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;

    // Runs step on the session's thread while this thread runs its event loop;
    // returns once the step has run.
    void run(const Step& step);

    // run() for a step with a result.
    template <class F> auto ask(F step) -> std::invoke_result_t<F&, mail::MailSession&>
    {
        std::optional<std::invoke_result_t<F&, mail::MailSession&>> result;
        run([&](mail::MailSession& session) { result.emplace(step(session)); });
        // run() returns once the step has run, so the result is there.
        return std::move(*result); // NOLINT(bugprone-unchecked-optional-access)
    }

    // Hands step to the session's thread and returns at once.
    void post(Step step);

private:
    struct Queue;
    std::shared_ptr<Queue> m_queue;
};

// Waits until the threads of earlier checks have ended, their sessions closed.
// The program never needs it; a test does, before the mail client it installed goes.
void waitForSessionThreadsForTesting();
