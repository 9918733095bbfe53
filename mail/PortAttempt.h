#pragma once

// TCP connects to every address of a host on one port; the first that connects wins.
//
// The connects start without waiting; the others are dropped once one connects.

#include "mail/Deadline.h"
#include "mail/NameLookup.h"

#include <QString>

#include <vector>

namespace mail {

class WakeUp;

class PortAttempt {
public:
    explicit PortAttempt(quint16 port)
        : m_port(port)
    {
    }
    ~PortAttempt() { closeAll(); }
    PortAttempt(const PortAttempt&) = delete;
    PortAttempt& operator=(const PortAttempt&) = delete;

    void start(const std::vector<Address>& addresses);
    quint16 port() const { return m_port; }
    bool connected() const { return m_connected >= 0; }
    // Neither connected nor any connect still under way.
    bool exhausted() const { return m_connected < 0 && m_pending.empty(); }
    bool pending() const { return !m_pending.empty(); }
    Clock::time_point connectedAt() const { return m_connectedAt; }
    int lastError() const { return m_lastError; }
    // The connected descriptor, now the caller's; -1 when none.
    int take();
    void closeAll();
    // Why no connection came, for the user.
    QString failureText(const QString& host) const;

    // Waits until one of the attempts connects, every pending connect of
    // theirs has failed or until is reached: true; false when the wake-up came.
    static bool awaitAny(const std::vector<PortAttempt*>& attempts, Clock::time_point until, const WakeUp& wakeUp);
    // The outcome of a non-blocking connect on fd that poll reported: 0 when
    // connected, else the error (the error of the query itself when that fails).
    static int connectOutcome(int fd);

private:
    // A pending connect of fd has come to an end, connected or failed.
    void settle(int fd);

    quint16 m_port;
    std::vector<int> m_pending;
    int m_connected = -1;
    int m_lastError = 0;
    Clock::time_point m_connectedAt;
};

} // namespace mail
