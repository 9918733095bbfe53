// The POP3 client over a replayed server byte stream. The first byte chooses
// how the check runs (see Choice); the rest is everything the server says, sent
// at once on a loopback connection that is then closed for writing. Every wait
// of the client ends when the stream does, so no run waits for a timer.
// Every call of a check runs: connect, the clear-login question, logIn, the
// messages one by one or through the one fetch loop, a message past the last,
// close. A message taken is never larger than the limit or than what the server
// sent, and a failed call hands over nothing. Memory bounds hold: scripts/fuzz
// runs this target with an allocation limit far below the largest size a
// server may announce.
#include "fuzz/FuzzSupport.h"

#include "mail/MailClient.h"
#include "mail/Pop3Client.h"
#include "tests/support/ServersInMemory.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

enum Choice : uint8_t {
    Apop = 1, // APOP instead of USER/PASS
    Retrieve = 2, // messages dropped as they arrive instead of kept
    FetchLoop = 4, // the one fetch loop instead of message by message
    SmallWindow = 8, // a pipelining window of two commands and 1 KiB
    SmallMessages = 16, // messages of at most 4 KiB
    SpokeTls = 32, // the server is remembered as one that spoke TLS
    ClearLoginAllowed = 64, // the user allowed a clear-text login before
};

// One listening loopback socket for the whole process.
int listener(quint16& port)
{
    static quint16 boundPort = 0;
    static const int fd = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0
            || ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            fuzz::fail("no loopback listener");
        boundPort = ntohs(address.sin_port);
        return s;
    }();
    port = boundPort;
    return fd;
}

// The server's side: takes the connection, says everything, closes its side
// and reads what the client sends until the client hangs up.
void replay(int listenFd, QByteArray stream, std::atomic<bool>& accepted)
{
    pollfd pfd { listenFd, POLLIN, 0 };
    if (::poll(&pfd, 1, 5000) <= 0)
        return;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    accepted = true;
    const char* p = stream.constData();
    qsizetype left = stream.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= n;
    }
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    for (;;) {
        pollfd in { fd, POLLIN, 0 };
        if (::poll(&in, 1, 5000) <= 0)
            break;
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    ::close(fd);
}

void checkMessage(const mail::Status& status, qint64 size, qint64 limit, qint64 sent)
{
    if (!status.ok()) {
        fuzz::check(!status.text().isEmpty(), "a failure without a text");
        fuzz::check(size == 0, "a failed call handed over a message");
        return;
    }
    fuzz::check(size <= limit, "a message above the limit taken");
    fuzz::check(size <= sent, "a message larger than what the server sent");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    quint16 port = 0;
    const int listenFd = listener(port);
    std::atomic<bool> accepted { false };
    std::thread server(replay, listenFd, stream, std::ref(accepted));

    auto memory = std::make_shared<ServersInMemory>();
    const QString host = QStringLiteral("127.0.0.1");
    if (choice & SpokeTls)
        memory->tls.insert(host);
    if (choice & ClearLoginAllowed)
        memory->clearLogin.insert(host);

    mail::Options options;
    // Only a safety net: the end of the stream ends every wait long before these.
    options.connectTimeout = std::chrono::milliseconds(3000);
    options.replyTimeout = std::chrono::milliseconds(3000);
    options.lowSpeedTime = std::chrono::milliseconds(3000);
    options.checkBase = std::chrono::milliseconds(6000);
    options.checkCeiling = std::chrono::milliseconds(6000);
    options.memory = memory;
    if (choice & SmallWindow) {
        options.windowCommands = 2;
        options.windowBytes = 1024;
    }
    if (choice & SmallMessages)
        options.maxMessageSize = 4096;
    const qint64 limit = options.maxMessageSize;

    {
        mail::Pop3Client client(options);
        const std::unique_ptr<mail::MailSession> session = client.newSession();
        const QString server = QStringLiteral("pop3://%1:%2").arg(host).arg(port);
        mail::Status status = session->connect(server);
        fuzz::check(accepted || !status.ok(), "connected without a server");
        if (status.ok()) {
            const bool ask = session->clearLoginNeedsConsent();
            fuzz::check(!ask || !(choice & ClearLoginAllowed), "asked again for an allowed clear-text login");
            if (ask) {
                fuzz::check(session->allowClearLogin(), "the permission was not stored");
                fuzz::check(memory->clearLogin.contains(host), "the permission was stored elsewhere");
            }
        }
        fuzz::check(status.ok() || !session->clearLoginNeedsConsent(), "a failed session asks to log in");
        int count = -2;
        const mail::Status login = session->logIn(QStringLiteral("user"), QStringLiteral("pass"), choice & Apop, count);
        fuzz::check(login.ok() ? count >= 0 : count == -1, "a message count that does not match the outcome");
        fuzz::check(!login.ok() || status.ok(), "logged in on a session that did not connect");
        // LIST cannot announce more messages than its lines in the stream.
        fuzz::check(count <= stream.count('\n'), "more messages than the server listed");
        if (login.ok() && (choice & FetchLoop)) {
            int expected = 1;
            mail::fetchEveryMessage(*session, count, [&](int number, const mail::Status& s, const QByteArray& message) {
                fuzz::check(number == expected++, "the fetch loop skipped or repeated a message");
                checkMessage(s, message.size(), limit, stream.size());
            });
            fuzz::check(expected == count + 1, "the fetch loop did not hand over every message");
        } else if (login.ok()) {
            for (int n = 1; n <= count; ++n) {
                if (choice & Retrieve) {
                    qint64 taken = -1;
                    const mail::Status s = session->retrieve(n, taken);
                    checkMessage(s, taken, limit, stream.size());
                } else {
                    QByteArray message("x");
                    const mail::Status s = session->fetch(n, message);
                    checkMessage(s, message.size(), limit, stream.size());
                }
            }
        }
        QByteArray past("x");
        fuzz::check(!session->fetch(qMax(count, 0) + 1, past).ok() && past.isEmpty(), "a message past the last");
        session->close();
        QByteArray closed("x");
        fuzz::check(!session->fetch(1, closed).ok(), "a message after close");
        client.end();
    }
    server.join();
    return 0;
}
