#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QTextStream;

// What a later start asks of the running program: bring its strip to the front.
struct ActivationRequest {
    QByteArray startupId; // the later start's DESKTOP_STARTUP_ID, or empty
    quint32 timestamp = 0; // X server time of the request; 0 when unknown
};

// One running program per program folder. The first start in a folder holds a
// lock in the runtime folder, named by a hash of the canonical folder, and
// listens on a local socket beside it; a later start in that folder finds the
// lock held, hands its request over through the socket and ends. The working
// folder plays no part. A lock whose holder is gone (killed) is taken over.
// Nothing here reads a settings file.
class SingleInstance {
public:
    enum class Start {
        First, // this process holds the lock
        HandedOver, // the running program took the request
        Delivered, // the running program is busy; it reads the request when it gets to it
        NoAnswer, // the lock is held, but its holder took no request in time
        Unavailable, // no lock can be made here (no runtime folder, no permission)
    };

    // A start that finds the lock held waits this long for its holder to
    // listen (it may be starting up itself), then this long for it to take
    // the request.
    static constexpr int listenWaitMs = 5000;
    static constexpr int takeWaitMs = 2000;

    SingleInstance(const QString& programFolder, const QString& runtimeFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock, or hands the request (made only when needed) over to its
    // holder. Needs no application object.
    Start start(const std::function<ActivationRequest()>& makeRequest);

    // What becomes of a start: the exit status of one that ends here, after
    // saying why on errors where it is not plain; nothing for one that goes on.
    std::optional<int> endOfStart(Start start, QTextStream& errors) const;

    // For the First, once the application object exists: later starts'
    // requests go to handler, on this thread. False when no socket could be made.
    bool listen(const std::function<void(const ActivationRequest&)>& handler);

    // Stops listening and gives the lock up, removing both files.
    void release();

    // The process that holds the lock, or 0.
    qint64 holder() const;

    QString lockPath() const { return m_base + QStringLiteral(".lock"); }
    QString socketPath() const { return m_base + QStringLiteral(".socket"); }

    // The folder's name for the lock and the socket: "pemtak-" and a hash of
    // its canonical path.
    static QString nameFor(const QString& programFolder);

private:
    enum class HandOver { Taken, Delivered, NotListening, Refused };
    HandOver handOver(const QByteArray& line) const;

    QString m_base;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

// The X server time in a startup notification ID ("…_TIME<number>"), or 0.
quint32 timestampOfStartupId(const QByteArray& startupId);
