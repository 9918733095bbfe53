#pragma once

// How long a run of calls to a bus peer may wait, call by call and in all.
#include <QtGlobal>

namespace platform {

// The time rules of one run of calls to a bus peer that may be stuck or just
// slow. Each call waits at most a second for its answer. A run that gets no
// answer ends three seconds after it began, so a stuck bus or peer costs that
// much, not that much per call; a run that keeps getting answers goes on
// until a second passes without one, up to twenty seconds in all: a busy
// peer is slow, not stuck, and what the run is for must still get done.
// Times are milliseconds since the run began.
class CallBudget {
public:
    static constexpr qint64 callTimeoutMs = 1000;
    static constexpr qint64 quietRunMs = 3000;
    static constexpr qint64 longestRunMs = 20000;

    // How long a call made now may wait for its answer; 0 when the run may
    // make no more calls.
    qint64 callTimeout(qint64 nowMs) const
    {
        const qint64 end = qMin(longestRunMs, qMax(quietRunMs, m_lastAnswerMs + callTimeoutMs));
        return qBound<qint64>(0, end - nowMs, callTimeoutMs);
    }

    // The peer answered (even with an error) now.
    void answered(qint64 nowMs) { m_lastAnswerMs = qMax(m_lastAnswerMs, nowMs); }

private:
    qint64 m_lastAnswerMs = 0;
};

} // namespace platform
