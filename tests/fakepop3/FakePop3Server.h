#pragma once

// A scriptable POP3 server for tests, on loopback, in a thread of its own (the
// client under test blocks the test's thread). It serves a mailbox or replays
// a script, can misbehave on cue, speaks TLS (implicit or STLS) and records
// every command line the client sent.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>

#include <memory>
#include <optional>

namespace fakepop3 {

struct Mailbox {
    QByteArray user = "user";
    QByteArray password = "pass";
    QList<QByteArray> messages; // wire form without dot-stuffing, CRLF line ends
};

// How the server deviates from a well-behaved one. Command keys are the
// command word ("PASS") or the word and its argument ("RETR 2"); the more
// specific key wins.
struct Behaviour {
    // Sent as is, followed by CRLF. Put "<...@...>" in it to offer APOP.
    QByteArray greeting = "+OK fake POP3 server ready";
    // Accept the connection but never say anything.
    bool silentGreeting = false;
    // CAPA lines before and after login; nullopt makes CAPA fail with -ERR.
    std::optional<QList<QByteArray>> capaBefore = QList<QByteArray> { "TOP", "UIDL", "USER", "PIPELINING" };
    std::optional<QList<QByteArray>> capaAfter = QList<QByteArray> { "TOP", "UIDL", "PIPELINING" };
    // Raw bytes sent instead of the normal reply.
    QMap<QByteArray, QByteArray> replies {};
    // From this command on, the server reads but never answers.
    QByteArray silentOn {};
    // On this command the server sends dropAfterBytes of its reply, then hangs up.
    QByteArray dropOn {};
    int dropAfterBytes = 0;
    // Bytes sent in the clear right after "+OK" to STLS (an injection attack).
    QByteArray stlsInjection {};
    // Sends the injection this long after "+OK", in a packet of its own, when
    // the client has read the reply and begun its TLS hello.
    int stlsInjectionDelayMs = 0;
    // With implicit TLS, wait this long before answering the client's hello.
    int tlsDelayMs = 0;
    // Answer each batch of pipelined commands only after this many milliseconds.
    int replyDelayMs = 0;
    // A provider that hands each message to POP once: a message asked for with
    // RETR or TOP is not offered to later sessions.
    bool consumeRetrieved = false;
    // A server that hands the session to another process after the login:
    // whatever the client sent past a successful PASS or APOP before that
    // reply went out is lost.
    bool handOverAfterLogin = false;
};

// A scripted conversation instead of the mailbox: "C: line" expects the
// client's next line (a trailing '*' matches any rest), "S: text" sends a
// line, "S+ bytes" sends raw bytes, "CLOSE" hangs up, "SILENCE" stops talking,
// "TLS" starts the server side of TLS.
using Script = QList<QByteArray>;

enum class TlsMode { None, Implicit, StartTls };

class FakePop3Server {
public:
    FakePop3Server();
    ~FakePop3Server();
    FakePop3Server(const FakePop3Server&) = delete;
    FakePop3Server& operator=(const FakePop3Server&) = delete;

    // Settings take effect for connections accepted after the call.
    void setMailbox(const Mailbox& mailbox);
    void setBehaviour(const Behaviour& behaviour);
    void setScript(const Script& script);
    void setTls(
        TlsMode mode, const QSslCertificate& certificate, const QSslKey& key, const QList<QSslCertificate>& chain = {});

    // Listens on address:port (0 picks a free one); the port, or 0 on failure.
    quint16 start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    void stop();
    quint16 port() const;
    // Serves a mailbox of one 300-byte message over implicit TLS (pop3s) with
    // the certificate, on a free port of the loopback; the port, or 0.
    quint16 startPop3s(const QSslCertificate& certificate, const QSslKey& key);

    // Every command line received, over all connections, in order (no line ends).
    QList<QByteArray> commands() const;
    // Commands of one connection (0-based, in order of acceptance).
    QList<QByteArray> commands(int connection) const;
    int connectionCount() const;
    // Commands of one connection that arrived before the reply to the command
    // before them had gone out: what the client sent without waiting.
    QList<QByteArray> sentAhead(int connection) const;
    // Lines of the script that did not match what the client sent.
    QList<QByteArray> scriptMismatches() const;
    // Waits (up to ms) until the server has received at least n commands.
    bool waitForCommands(int n, int ms) const;

    // A mailbox of count messages of exactly size bytes each (at least about
    // 200), with dot-stuffing candidates and a Japanese subject.
    static QList<QByteArray> makeMessages(int count, int size);
    static QByteArray makeMessage(int number, int size);

    class Core;

private:
    std::unique_ptr<Core> m_core;
};

} // namespace fakepop3
