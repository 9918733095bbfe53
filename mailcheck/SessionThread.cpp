#include "mailcheck/SessionThread.h"

#include <QEventLoop>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// The end of one step that the windows' thread waits for.
struct StepDone {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

// The session threads that have not been seen to end. Kept and reaped on the
// windows' thread; a thread is deleted only once it has ended. Never destroyed:
// a thread still closing at the end of the process goes with it.
std::vector<QThread*>& sessionThreads()
{
    static auto* threads = new std::vector<QThread*>;
    return *threads;
}

void deleteEnded()
{
    std::erase_if(sessionThreads(), [](QThread* thread) {
        if (!thread->isFinished())
            return false;
        thread->wait();
        delete thread;
        return true;
    });
}

} // namespace

// The steps handed to one session thread, first in first out.
struct SessionThread::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Step> steps;
    bool closed = false;

    void push(Step step)
    {
        {
            const std::lock_guard lock(mutex);
            steps.push_back(std::move(step));
        }
        changed.notify_one();
    }

    void close()
    {
        {
            const std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_one();
    }

    // On the session's thread, from its start to its end.
    void serve(mail::MailClient& client)
    {
        const std::unique_ptr<mail::MailSession> session = client.newSession();
        for (;;) {
            Step step;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return closed || !steps.empty(); });
                if (steps.empty())
                    return;
                step = std::move(steps.front());
                steps.pop_front();
            }
            step(*session);
        }
    }
};

SessionThread::SessionThread(mail::MailClient& client)
    : m_queue(std::make_shared<Queue>())
{
    deleteEnded();
    QThread* thread = QThread::create([queue = m_queue, &client] { queue->serve(client); });
    thread->setObjectName(QStringLiteral("mail session"));
    sessionThreads().push_back(thread);
    thread->start();
}

SessionThread::~SessionThread() { m_queue->close(); }

void SessionThread::post(Step step) { m_queue->push(std::move(step)); }

void SessionThread::run(const Step& step)
{
    QEventLoop loop;
    auto done = std::make_shared<StepDone>();
    post([&step, &loop, done](mail::MailSession& session) {
        step(session);
        // Wakes the loop, before the step counts as done: the loop lives until then.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        {
            const std::lock_guard lock(done->mutex);
            done->done = true;
        }
        done->changed.notify_all();
    });
    loop.exec();
    // The loop ends early only when the application is quitting; the step
    // still uses what this frame holds, so it is waited for.
    std::unique_lock lock(done->mutex);
    done->changed.wait(lock, [&done] { return done->done; });
}

void waitForSessionThreadsForTesting()
{
    for (QThread* thread : sessionThreads())
        thread->wait();
    deleteEnded();
}
