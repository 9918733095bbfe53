#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One request is one line: "activate TIMESTAMP STARTUP-ID\n". The answer to a
// request taken is "ok\n".
const QByteArray requestWord = "activate";
const QByteArray takenLine = "ok\n";
constexpr qsizetype longestRequest = 4096;
// How long the running program waits for a request's line.
constexpr int requestWaitMs = 2000;
// A lock file younger than this may belong to a start that has not locked it
// yet; only an older one is taken for stale when its holder does not answer.
constexpr qint64 lockSettleMs = 1000;
constexpr int retryMs = 50;

QByteArray requestLine(const ActivationRequest& request)
{
    return requestWord + ' ' + QByteArray::number(request.timestamp) + ' ' + request.startupId + '\n';
}

// A startup ID as the startup notification protocol has them: printable text.
bool plausibleStartupId(const QByteArray& id)
{
    return std::all_of(
        id.cbegin(), id.cend(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
}

std::optional<ActivationRequest> parseRequest(const QByteArray& line)
{
    if (!line.endsWith('\n'))
        return std::nullopt;
    const QByteArray text = line.chopped(1);
    const qsizetype first = text.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : text.indexOf(' ', first + 1);
    if (second < 0 || text.left(first) != requestWord)
        return std::nullopt;
    bool ok = false;
    ActivationRequest request;
    request.timestamp = text.mid(first + 1, second - first - 1).toUInt(&ok);
    request.startupId = text.mid(second + 1);
    if (!ok || !plausibleStartupId(request.startupId))
        return std::nullopt;
    return request;
}

qint64 lockAgeMs(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    return info.lastModified().msecsTo(QDateTime::currentDateTime());
}

} // namespace

quint32 timestampOfStartupId(const QByteArray& startupId)
{
    static const QRegularExpression time(QStringLiteral("_TIME([0-9]+)$"));
    const QRegularExpressionMatch m = time.match(QString::fromLatin1(startupId));
    bool ok = false;
    const quint32 value = m.hasMatch() ? m.captured(1).toUInt(&ok) : 0;
    return ok ? value : 0;
}

QString SingleInstance::nameFor(const QString& programFolder)
{
    const QString canonical = QFileInfo(programFolder).canonicalFilePath();
    const QByteArray hash
        = QCryptographicHash::hash(QFile::encodeName(canonical.isEmpty() ? QDir::cleanPath(programFolder) : canonical),
            QCryptographicHash::Sha256);
    // A full path would not fit a socket's name; 64 bits of the hash tell folders apart.
    return QStringLiteral("pemtak-") + QString::fromLatin1(hash.left(8).toHex());
}

SingleInstance::SingleInstance(const QString& programFolder, const QString& runtimeFolder)
    : m_base(runtimeFolder.isEmpty() ? QString() : runtimeFolder + QLatin1Char('/') + nameFor(programFolder))
    , m_lock(m_base.isEmpty() ? QString() : m_base + QStringLiteral(".lock"))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Start SingleInstance::start(const std::function<ActivationRequest()>& makeRequest)
{
    if (m_base.isEmpty())
        return Start::Unavailable;
    QByteArray line;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (m_lock.tryLock(0))
            return Start::First;
        if (m_lock.error() != QLockFile::LockFailedError)
            return Start::Unavailable;
        if (line.isEmpty())
            line = requestLine(makeRequest());
        switch (handOver(line)) {
        case HandOver::Taken:
            return Start::HandedOver;
        case HandOver::Delivered:
            return Start::Delivered;
        case HandOver::Refused:
            return Start::NoAnswer;
        case HandOver::NotListening:
            break;
        }
        // Nobody listens: a holder that is still starting, or none at all. A
        // lock that nobody holds any more is removed (its holder was killed).
        if (lockAgeMs(lockPath()) >= lockSettleMs && m_lock.removeStaleLockFile())
            continue;
        if (waited.elapsed() >= listenWaitMs)
            return Start::NoAnswer;
        QThread::msleep(retryMs);
    }
}

std::optional<int> SingleInstance::endOfStart(Start start, QTextStream& errors) const
{
    switch (start) {
    case Start::First:
        return std::nullopt;
    case Start::HandedOver:
        return 0;
    case Start::Delivered:
        errors << "pemtak: Pemtak of this program folder is busy; its strip comes to the front when it is done.\n"
               << Qt::flush;
        return 0;
    case Start::NoAnswer:
        errors << "pemtak: Pemtak of this program folder runs (process " << holder() << ") but does not answer.\n"
               << Qt::flush;
        return 1;
    case Start::Unavailable:
        errors << "pemtak: cannot tell whether Pemtak of this program folder runs already (no lock in " << lockPath()
               << ").\n"
               << Qt::flush;
        return std::nullopt;
    }
    return std::nullopt;
}

// Plain socket calls: there is no application object yet, and nothing here may
// wait without a bound.
SingleInstance::HandOver SingleInstance::handOver(const QByteArray& line) const
{
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return HandOver::Refused;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return HandOver::Refused;
    const auto done = [fd](HandOver result) {
        ::close(fd);
        return result;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return done(HandOver::NotListening);
    if (::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return done(HandOver::NotListening);

    // The request is with the holder now; its answer says it took it. A holder
    // that is busy reads it later, when it gets to it.
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (!answer.endsWith('\n') && answer.size() < takenLine.size()) {
        pollfd p { fd, POLLIN, 0 };
        const int left = int(takeWaitMs - clock.elapsed());
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            break;
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    if (answer.isEmpty() && clock.elapsed() >= takeWaitMs)
        return done(HandOver::Delivered);
    return done(answer == takenLine ? HandOver::Taken : HandOver::Refused);
}

void SingleInstance::release()
{
    m_server.reset();
    m_lock.unlock();
}

qint64 SingleInstance::holder() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    return !m_base.isEmpty() && m_lock.getLockInfo(&pid, &host, &application) ? pid : 0;
}

bool SingleInstance::listen(const std::function<void(const ActivationRequest&)>& handler)
{
    if (!m_lock.isLocked())
        return false;
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a killed holder; the lock says it is ours now.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        m_server.reset();
        return false;
    }
    QLocalServer* server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, handler] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto* timeout = new QTimer(socket);
            timeout->setSingleShot(true);
            QObject::connect(timeout, &QTimer::timeout, socket, &QLocalSocket::abort);
            timeout->start(requestWaitMs);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, handler] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > longestRequest)
                        socket->abort();
                    return;
                }
                const std::optional<ActivationRequest> request = parseRequest(socket->readLine(longestRequest));
                if (!request) {
                    socket->abort();
                    return;
                }
                socket->write(takenLine);
                socket->disconnectFromServer();
                handler(*request);
            });
        }
    });
    return true;
}
