// The POP3 client over a replayed server byte stream. The first byte chooses
// how the check runs (see Choice); the rest is everything the server says, sent
// at once on a loopback connection that is then closed for writing. Every wait
// of the client ends when the stream does, so no run waits for a timer.
// Every call of a check runs: connect, the clear-login question, logIn (which
// counts with STAT), close; or end() between connect and logIn, as at
// shutdown. A count is a number the server sent, a failure has a text, and a
// session that failed or ended stays so. Memory bounds hold: scripts/fuzz runs
// this target with an allocation limit.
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
    SpokeTls = 2, // the server is remembered as one that spoke TLS
    ClearLoginAllowed = 4, // the user allowed a clear-text login before
    EndBetween = 8, // end() between connect and logIn, as a close of the program would
    NoLogin = 16, // connect and close only, as when the ID or password is missing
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
    options.checkTimeout = std::chrono::milliseconds(6000);
    options.memory = memory;

    {
        mail::Pop3Client client(options);
        const std::unique_ptr<mail::MailSession> session = client.newSession();
        const QString server = QStringLiteral("pop3://%1:%2").arg(host).arg(port);
        const mail::Status status = session->connect(server);
        fuzz::check(accepted || !status.ok(), "connected without a server");
        fuzz::check(status.ok() || !status.text().isEmpty(), "a failure without a text");
        if (status.ok()) {
            const bool ask = session->clearLoginNeedsConsent();
            fuzz::check(!ask || !(choice & ClearLoginAllowed), "asked again for an allowed clear-text login");
            if (ask) {
                fuzz::check(session->allowClearLogin(), "the permission was not stored");
                fuzz::check(memory->clearLogin.contains(host), "the permission was stored elsewhere");
            }
        }
        fuzz::check(status.ok() || !session->clearLoginNeedsConsent(), "a failed session asks to log in");
        if (choice & EndBetween)
            client.end();
        if (!(choice & NoLogin)) {
            int count = -2;
            const mail::Status login
                = session->logIn(QStringLiteral("user"), QStringLiteral("pass"), choice & Apop, count);
            fuzz::check(login.ok() ? count >= 0 : count == -1, "a message count that does not match the outcome");
            fuzz::check(login.ok() || !login.text().isEmpty(), "a failure without a text");
            fuzz::check(!login.ok() || status.ok(), "logged in on a session that did not connect");
            fuzz::check(!login.ok() || !(choice & EndBetween), "logged in after the end");
            fuzz::check(!login.ok() || stream.contains(QByteArray::number(count)), "a count the server never sent");
            // A login refused before anything went out (APOP without a
            // timestamp) leaves the session as it was; after one that went
            // out, QUIT followed or is due.
            int again = -2;
            const mail::Status second = session->logIn(QStringLiteral("user"), QStringLiteral("pass"), false, again);
            fuzz::check(!login.ok() || (!second.ok() && again == -1), "a second login after the count");
        }
        session->close();
        int closed = -2;
        fuzz::check(!session->logIn(QStringLiteral("user"), QStringLiteral("pass"), false, closed).ok() && closed == -1,
            "a login after close");
        client.end();
    }
    server.join();
    return 0;
}
