/*
 * Runs a POP3 server for tests on a worker thread, answering either by POP3 rules with
 * configurable faults or by replaying a fixed script. The owner writes settings and reads logs
 * through Core under its mutex, while the listener in the worker turns each incoming socket into a
 * Connection. That connection copies the settings when it is created, so later changes reach only
 * later connections. Each complete line is logged first, then goes to the script or to handle(),
 * which gathers replies in a batch that is written at the end of the read. start() and stop()
 * cross into the worker with blocking calls.
 */
#include "tests/fakepop3/FakePop3Server.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace fakepop3 {

namespace {

struct Settings {
    Mailbox mailbox;
    Behaviour behaviour;
    std::optional<Script> script;
    TlsMode tls = TlsMode::None;
    QSslCertificate certificate;
    QSslKey key;
    QList<QSslCertificate> chain;
};

// Makes the body of a multi-line reply: a dot at the start of a line is doubled, so the client
// can't take it for the end. "a\r\n.b" becomes "a\r\n..b\r\n.\r\n".
QByteArray stuffed(const QByteArray& message)
{
    QByteArray out;
    out.reserve(message.size() + message.size() / 64 + 8);
    // True at first because the first character of the message also starts a line.
    bool lineStart = true;
    for (char c : message) {
        if (lineStart && c == '.')
            out.append('.');
        out.append(c);
        lineStart = (c == '\n');
    }
    // The closing dot must stand on a line of its own, so a message without a final line break
    // gets one here.
    if (!out.endsWith("\r\n"))
        out.append("\r\n");
    out.append(".\r\n");
    return out;
}

// Returns the stamp with its angle brackets, since the APOP digest covers them too: "+OK <1@x>"
// gives "<1@x>". A greeting without a complete pair gives an empty array, which makes APOP fail.
QByteArray greetingTimestamp(const QByteArray& greeting)
{
    const int open = greeting.indexOf('<');
    const int close = greeting.indexOf('>', open);
    return open >= 0 && close > open ? greeting.mid(open, close - open + 1) : QByteArray();
}

} // namespace

// State shared by both threads. The mutex covers the settings, the logs and the consumed set; the
// thread, context, listener and port are changed only by start() and stop(), or in the worker
// while start() blocks.
class FakePop3Server::Core {
public:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Settings settings;
    QList<QByteArray> all;
    QList<QList<QByteArray>> perConnection;
    QList<QList<QByteArray>> aheadPerConnection;
    QList<QByteArray> mismatches;
    // Messages (by their place in the mailbox) a consuming provider gave out.
    QSet<int> consumed;

    QThread thread;
    QObject* context = nullptr;
    QTcpServer* listener = nullptr;
    quint16 port = 0;

    // The returned number is the index into both per-connection lists, so they have to grow
    // together. It must be called before record() uses that number.
    int newConnection()
    {
        std::lock_guard lock(mutex);
        perConnection.append(QList<QByteArray>());
        aheadPerConnection.append(QList<QByteArray>());
        return perConnection.size() - 1;
    }
    void record(int connection, const QByteArray& line, bool ahead)
    {
        std::lock_guard lock(mutex);
        all.append(line);
        perConnection[connection].append(line);
        if (ahead)
            aheadPerConnection[connection].append(line);
        // Wakes waitForCommands(). The line is logged before its reply is made, so a woken waiter
        // can't assume that the client has been answered.
        changed.notify_all();
    }
    void consume(int index)
    {
        std::lock_guard lock(mutex);
        consumed.insert(index);
    }
    // The mailbox as a new session sees it, and where each of its messages sits in the whole.
    QList<int> offered() const
    {
        std::lock_guard lock(mutex);
        // With three messages and place 1 consumed the result is 0, 2: message number 2 of the new
        // session is then place 2 of the whole mailbox.
        QList<int> places;
        for (int i = 0; i < settings.mailbox.messages.size(); ++i)
            if (!settings.behaviour.consumeRetrieved || !consumed.contains(i))
                places.append(i);
        return places;
    }
    void mismatch(const QByteArray& text)
    {
        std::lock_guard lock(mutex);
        mismatches.append(text);
    }
    // Hands out a copy, so a session can read its settings without holding the lock.
    Settings snapshot() const
    {
        std::lock_guard lock(mutex);
        return settings;
    }
};

namespace {

// One client session, living in the worker thread. It is a child of the listener and also deletes
// itself when its socket goes down, so nothing else may keep a pointer to it.
class Connection : public QObject {
public:
    Connection(qintptr descriptor, FakePop3Server::Core& core, QObject* parent)
        : QObject(parent)
        , m_core(core)
        , m_settings(core.snapshot())
        , m_id(core.newConnection())
        , m_places(core.offered())
    {
        // A session is a snapshot: what a consuming provider gave out before is gone.
        QList<QByteArray> offered;
        for (int place : m_places)
            offered.append(m_settings.mailbox.messages[place]);
        // From here on message numbers count only what is offered; m_places leads from such a
        // number back to the place in the whole mailbox.
        m_settings.mailbox.messages = offered;
        m_socket = new QSslSocket(this);
        QObject::connect(m_socket, &QSslSocket::readyRead, this, &Connection::onReadyRead);
        QObject::connect(m_socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        QObject::connect(m_socket, &QSslSocket::encrypted, this, &Connection::onEncrypted);
        // Covers failures that leave the socket unconnected. Errors in other states leave the
        // session alive, and a second deleteLater() after the disconnected signal does no harm.
        QObject::connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                deleteLater();
        });
        m_socket->setSocketDescriptor(descriptor);
        // With implicit TLS the greeting has to wait for the handshake, so begin() is called from
        // onEncrypted() and not here.
        if (m_settings.tls == TlsMode::Implicit) {
            prepareTls();
            if (m_settings.behaviour.tlsDelayMs > 0)
                QTimer::singleShot(
                    m_settings.behaviour.tlsDelayMs, this, [this] { m_socket->startServerEncryption(); });
            else
                m_socket->startServerEncryption();
        } else {
            begin();
        }
    }

private:
    // Must run before startServerEncryption(), which uses the configuration set here. The server's
    // own certificate comes first in the chain, followed by the issuing ones.
    void prepareTls()
    {
        QSslConfiguration config = m_socket->sslConfiguration();
        QList<QSslCertificate> chain { m_settings.certificate };
        chain += m_settings.chain;
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(m_settings.key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket->setSslConfiguration(config);
    }

    void onEncrypted()
    {
        // The signal also fires after STLS or a script's TLS step, where the session has already
        // begun and must not greet again.
        if (m_settings.tls == TlsMode::Implicit && !m_begun)
            begin();
    }

    void begin()
    {
        m_begun = true;
        if (m_settings.script) {
            runScript();
            return;
        }
        // Only the greeting is withheld: the session counts as begun, so commands are still read
        // and answered.
        if (m_settings.behaviour.silentGreeting)
            return;
        write(m_settings.behaviour.greeting + "\r\n");
    }

    void write(const QByteArray& bytes)
    {
        if (m_closed || bytes.isEmpty())
            return;
        m_socket->write(bytes);
    }

    // Handles each complete line that has arrived and keeps an unfinished one for the next read.
    // "NOOP\r\nSTAT\r\nLI" runs two commands, sends both replies in one write and leaves "LI" in
    // the buffer.
    void onReadyRead()
    {
        if (!m_begun)
            return; // the TLS handshake has not started yet: leave its bytes to it
        m_buffer += m_socket->readAll();
        QByteArray out;
        for (;;) {
            const int nl = m_buffer.indexOf('\n');
            if (nl < 0 || m_closed || m_quitting)
                break;
            QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            // A line counts as sent ahead when an earlier reply is still delayed or waits in this
            // batch. In one read of NOOP and STAT, only STAT is ahead if nothing was pending
            // before.
            m_core.record(m_id, line, m_unanswered > 0 || !out.isEmpty());
            if (m_settings.script) {
                scriptLine(line);
                continue;
            }
            // A silenced session goes on logging what the client sends.
            if (m_silent)
                continue;
            if (!handle(line, out))
                break;
        }
        flush(out);
    }

    // Sends the batch at once or after the reply delay, and empties it either way. Script output
    // calls write() directly and so is not delayed.
    void flush(QByteArray& out)
    {
        if (out.isEmpty())
            return;
        const int delay = m_settings.behaviour.replyDelayMs;
        if (delay > 0) {
            QPointer<QSslSocket> socket = m_socket;
            // Counts delayed batches, not single replies; record() is told through it that the
            // client hasn't been answered yet.
            ++m_unanswered;
            QTimer::singleShot(delay, this, [this, socket, bytes = out] {
                --m_unanswered;
                if (socket)
                    write(bytes);
            });
        } else {
            write(out);
        }
        out.clear();
    }

    // The full command wins over the bare verb, so "RETR 2" can have its own reply beside one for
    // "RETR". The flag tells a configured empty reply from no configured reply.
    QByteArray replyFor(const QByteArray& verb, const QByteArray& args, bool& overridden) const
    {
        const auto& replies = m_settings.behaviour.replies;
        const QByteArray full = args.isEmpty() ? verb : verb + ' ' + args;
        overridden = true;
        if (replies.contains(full))
            return replies.value(full);
        if (replies.contains(verb))
            return replies.value(verb);
        overridden = false;
        return {};
    }

    // A bare verb matches with whatever arguments follow, while "RETR 2" matches only that
    // command. An empty key matches nothing, which leaves the behaviour off.
    static bool matches(const QByteArray& key, const QByteArray& verb, const QByteArray& args)
    {
        if (key.isEmpty())
            return false;
        return key == verb || key == verb + ' ' + args;
    }

    // Handles one command; false stops reading this batch (hang-up or TLS).
    bool handle(const QByteArray& line, QByteArray& out)
    {
        const int space = line.indexOf(' ');
        const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
        const QByteArray args = space < 0 ? QByteArray() : line.mid(space + 1);
        const Behaviour& b = m_settings.behaviour;

        // Comes before the reply is built, so the silenced command changes no session state.
        // Replies already in the batch are still sent by the caller.
        if (matches(b.silentOn, verb, args)) {
            m_silent = true;
            return true;
        }
        bool overridden = false;
        QByteArray reply = replyFor(verb, args, overridden);
        // A configured reply skips normalReply() and its effects: an overridden PASS doesn't log
        // the session in, even if its text begins with +OK.
        if (!overridden)
            reply = normalReply(verb, args);

        // The full reply was built above, so a RETR cut short still counts as retrieved for a
        // consuming provider. With dropAfterBytes at 10, "+OK 5 octets" goes out as "+OK 5 octe".
        if (matches(b.dropOn, verb, args)) {
            out += reply.left(b.dropAfterBytes);
            flush(out);
            m_socket->flush();
            m_closed = true;
            m_socket->disconnectFromHost();
            return false;
        }
        if (verb == "STLS" && !overridden && m_settings.tls == TlsMode::StartTls && !m_socket->isEncrypted()) {
            // Discards plain-text commands sent behind STLS, which would otherwise be answered
            // later as if they had come through TLS.
            m_buffer.clear();
            if (b.stlsInjectionDelayMs > 0) {
                out += reply;
                write(out);
                out.clear();
                m_socket->flush();
                // The client's hello waits unread for the TLS side.
                m_begun = false;
                QTimer::singleShot(b.stlsInjectionDelayMs, this, [this] {
                    write(m_settings.behaviour.stlsInjection);
                    m_socket->flush();
                    // Reading must be allowed again before the handshake starts, because
                    // onEncrypted() does not call begin() in this mode.
                    m_begun = true;
                    prepareTls();
                    m_socket->startServerEncryption();
                });
                return false;
            }
            // The injected bytes share one plain-text write with the reply. write() is used
            // instead of flush() because a delayed reply would come after encryption has started.
            out += reply + b.stlsInjection;
            write(out);
            out.clear();
            prepareTls();
            m_socket->startServerEncryption();
            return false;
        }
        out += reply;
        if (b.handOverAfterLogin && m_authorized && (verb == "PASS" || verb == "APOP")) {
            // The new process never sees what the old one had read.
            flush(out);
            // For "PASS x\r\nSTAT\r\n" in one read, STAT is lost here: it is neither logged nor
            // answered.
            m_buffer.clear();
            (void)m_socket->readAll();
            return false;
        }
        if (verb == "QUIT") {
            // Hangs up once the replies before have gone, delayed or not.
            flush(out);
            // Stops further reading during the delay, while m_closed stays false so that the
            // delayed replies can still be written.
            m_quitting = true;
            const auto hangUp = [this] {
                m_closed = true;
                m_socket->disconnectFromHost();
            };
            if (b.replyDelayMs > 0)
                QTimer::singleShot(b.replyDelayMs, this, hangUp);
            else
                hangUp();
            return false;
        }
        return true;
    }

    // STLS is added only before login on a connection that isn't encrypted yet. A list that isn't
    // set makes CAPA itself fail in normalReply().
    QList<QByteArray> capabilities() const
    {
        const auto& list = m_authorized ? m_settings.behaviour.capaAfter : m_settings.behaviour.capaBefore;
        QList<QByteArray> caps = list.value_or(QList<QByteArray> {});
        if (!m_authorized && m_settings.tls == TlsMode::StartTls && !m_socket->isEncrypted())
            caps.append("STLS");
        return caps;
    }

    // Builds the standard reply and applies its effects, such as the login. The order of the
    // checks forms the session states: CAPA, QUIT, NOOP and STLS work throughout, the block for
    // sessions not logged in returns in each case, and what follows it needs a login.
    QByteArray normalReply(const QByteArray& verb, const QByteArray& args)
    {
        const Mailbox& box = m_settings.mailbox;
        const auto count = box.messages.size();
        bool numberOk = false;
        // Takes the first argument only, so "TOP 2 5" gives 2. Missing, non-numeric, zero or too
        // large numbers fail the range check.
        const int number = args.split(' ').value(0).toInt(&numberOk);
        const bool validNumber = numberOk && number >= 1 && number <= count;

        if (verb == "CAPA") {
            const auto& list = m_authorized ? m_settings.behaviour.capaAfter : m_settings.behaviour.capaBefore;
            if (!list)
                return "-ERR Unknown command\r\n";
            QByteArray out = "+OK Capability list follows\r\n";
            for (const QByteArray& c : capabilities())
                out += c + "\r\n";
            return out + ".\r\n";
        }
        if (verb == "QUIT")
            return "+OK Logging out\r\n";
        if (verb == "NOOP")
            return "+OK\r\n";
        if (verb == "STLS")
            return m_settings.tls == TlsMode::StartTls && !m_socket->isEncrypted() ? "+OK Begin TLS negotiation now\r\n"
                                                                                   : "-ERR TLS not available\r\n";
        if (!m_authorized) {
            if (verb == "USER") {
                // Any name is accepted here; a wrong one shows only in the reply to PASS.
                m_user = args;
                return "+OK\r\n";
            }
            if (verb == "PASS") {
                // The null check refuses a PASS that comes before any USER, even if the mailbox's
                // user name is empty.
                if (!m_user.isNull() && m_user == box.user && args == box.password) {
                    m_authorized = true;
                    return "+OK Logged in.\r\n";
                }
                return "-ERR [AUTH] Authentication failed.\r\n";
            }
            if (verb == "APOP") {
                const QList<QByteArray> parts = args.split(' ');
                const QByteArray stamp = greetingTimestamp(m_settings.behaviour.greeting);
                // The digest is compared as lower-case hex, so the same digest in capitals is
                // refused.
                const QByteArray want = QCryptographicHash::hash(stamp + box.password, QCryptographicHash::Md5).toHex();
                if (!stamp.isEmpty() && parts.size() == 2 && parts[0] == box.user && parts[1] == want) {
                    m_authorized = true;
                    return "+OK Logged in.\r\n";
                }
                return "-ERR [AUTH] Authentication failed.\r\n";
            }
            return "-ERR Unknown command or not logged in\r\n";
        }
        if (verb == "STAT") {
            // Sums the sizes before dot-stuffing, as LIST and RETR also report them: two messages
            // of 300 bytes give "+OK 2 600".
            qint64 total = 0;
            for (const QByteArray& m : box.messages)
                total += m.size();
            return "+OK " + QByteArray::number(count) + ' ' + QByteArray::number(total) + "\r\n";
        }
        if (verb == "LIST" || verb == "UIDL") {
            auto value = [&](int i) {
                return verb == "LIST" ? QByteArray::number(box.messages[i - 1].size()) : "uid" + QByteArray::number(i);
            };
            if (!args.isEmpty()) {
                if (!validNumber)
                    return "-ERR No such message\r\n";
                return "+OK " + QByteArray::number(number) + ' ' + value(number) + "\r\n";
            }
            QByteArray out = "+OK " + QByteArray::number(count) + " messages\r\n";
            for (int i = 1; i <= count; ++i)
                out += QByteArray::number(i) + ' ' + value(i) + "\r\n";
            return out + ".\r\n";
        }
        if (verb == "RETR") {
            if (!validNumber)
                return "-ERR No such message\r\n";
            const QByteArray& m = box.messages[number - 1];
            // Marks the place in the whole mailbox, not the session number. This session keeps its
            // own copy and can fetch the message again; later sessions no longer see it.
            if (m_settings.behaviour.consumeRetrieved)
                m_core.consume(m_places[number - 1]);
            return "+OK " + QByteArray::number(m.size()) + " octets\r\n" + stuffed(m);
        }
        if (verb == "TOP") {
            const QList<QByteArray> parts = args.split(' ');
            if (!validNumber || parts.size() != 2)
                return "-ERR No such message\r\n";
            const QByteArray& m = box.messages[number - 1];
            if (m_settings.behaviour.consumeRetrieved)
                m_core.consume(m_places[number - 1]);
            // Finds the end of the headers including the blank line, then moves on by the
            // requested number of lines. For "A: b\r\n\r\nx\r\ny\r\n" the end is 8 with zero lines
            // and 11 with one, which adds "x\r\n". A message without a blank line is sent whole.
            int end = m.indexOf("\r\n\r\n");
            end = end < 0 ? m.size() : end + 4;
            int lines = parts[1].toInt();
            while (lines-- > 0 && end < m.size()) {
                const int nl = m.indexOf('\n', end);
                end = nl < 0 ? m.size() : nl + 1;
            }
            return "+OK\r\n" + stuffed(m.left(end));
        }
        // Only the reply depends on the number; the message stays in this session's list and
        // totals.
        if (verb == "DELE")
            return validNumber ? "+OK Marked to be deleted.\r\n" : "-ERR No such message\r\n";
        if (verb == "RSET")
            return "+OK\r\n";
        return "-ERR Unknown command\r\n";
    }

    // Script replay: send until the next expected client line.
    void runScript()
    {
        const Script& script = *m_settings.script;
        while (m_step < script.size()) {
            const QByteArray& step = script[m_step];
            // Stops without moving on, because scriptLine() compares the client's next line with
            // this very step.
            if (step.startsWith("C:"))
                return;
            ++m_step;
            if (step.startsWith("S:")) {
                // "S: +OK hi" sends "+OK hi" with a line break added.
                write(step.mid(2).trimmed() + "\r\n");
            } else if (step.startsWith("S+")) {
                // Skips the prefix and one separator, then sends the rest untouched and without a
                // line break, which allows partial lines.
                write(step.mid(3));
            } else if (step == "CLOSE") {
                m_socket->flush();
                m_closed = true;
                m_socket->disconnectFromHost();
                return;
            } else if (step == "SILENCE") {
                // Jumping to the end makes scriptLine() ignore later lines; they are still logged,
                // and the connection stays open.
                m_step = script.size();
                return;
            } else if (step == "TLS") {
                // Pushes the plain text out before the socket turns to TLS.
                m_socket->flush();
                prepareTls();
                m_socket->startServerEncryption();
            }
        }
    }

    void scriptLine(const QByteArray& line)
    {
        const Script& script = *m_settings.script;
        if (m_step >= script.size())
            return;
        // The current step is a client step here, as runScript() pauses at no other kind while
        // lines are still being read.
        const QByteArray expected = script[m_step].mid(2).trimmed();
        // A final star matches by prefix: "C: USER *" accepts "USER bob".
        const bool ok = expected.endsWith('*') ? line.startsWith(expected.chopped(1)) : line == expected;
        if (!ok)
            m_core.mismatch("expected \"" + expected + "\", got \"" + line + "\"");
        // Moves on after a mismatch too, so the dialogue continues and the test finds the
        // difference in scriptMismatches().
        ++m_step;
        runScript();
    }

    FakePop3Server::Core& m_core;
    // The session's own copy, with the mailbox cut down to the offered messages.
    Settings m_settings;
    int m_id;
    QList<int> m_places;
    int m_unanswered = 0; // delayed replies not yet written
    QSslSocket* m_socket = nullptr;
    QByteArray m_buffer;
    QByteArray m_user;
    bool m_authorized = false;
    bool m_silent = false;
    // Set before hanging up; from then on write() sends nothing, not even replies whose delay ends
    // later.
    bool m_closed = false;
    bool m_quitting = false; // QUIT read: nothing more is read or answered
    // While false, incoming bytes are left in the socket for the TLS handshake.
    bool m_begun = false;
    int m_step = 0;
};

class Listener : public QTcpServer {
public:
    Listener(FakePop3Server::Core& core, QObject* parent)
        : QTcpServer(parent)
        , m_core(core)
    {
    }

protected:
    // Takes over the raw descriptor so that the connection can put it into an SSL socket. As a
    // child of the listener, it is destroyed with it when the server stops.
    void incomingConnection(qintptr descriptor) override { new Connection(descriptor, m_core, this); }

private:
    FakePop3Server::Core& m_core;
};

} // namespace

FakePop3Server::FakePop3Server()
    : m_core(std::make_unique<Core>())
{
}

// The worker must have ended before Core destroys its QThread.
FakePop3Server::~FakePop3Server() { stop(); }

void FakePop3Server::setMailbox(const Mailbox& mailbox)
{
    std::lock_guard lock(m_core->mutex);
    m_core->settings.mailbox = mailbox;
}

void FakePop3Server::setBehaviour(const Behaviour& behaviour)
{
    std::lock_guard lock(m_core->mutex);
    m_core->settings.behaviour = behaviour;
}

// Once set, the script replaces the greeting and the normal replies for new connections. An empty
// script counts as set too and gives a server that says nothing.
void FakePop3Server::setScript(const Script& script)
{
    std::lock_guard lock(m_core->mutex);
    m_core->settings.script = script;
}

void FakePop3Server::setTls(
    TlsMode mode, const QSslCertificate& certificate, const QSslKey& key, const QList<QSslCertificate>& chain)
{
    // One lock around all four values keeps a new connection from pairing a new certificate with
    // an old key.
    std::lock_guard lock(m_core->mutex);
    m_core->settings.tls = mode;
    m_core->settings.certificate = certificate;
    m_core->settings.key = key;
    m_core->settings.chain = chain;
}

// Replaces the mailbox with a single message of 300 bytes and keeps the behaviour and script set
// before. The settings come before start() so that the first client already gets them.
quint16 FakePop3Server::startPop3s(const QSslCertificate& certificate, const QSslKey& key)
{
    Mailbox box;
    box.messages = makeMessages(1, 300);
    setMailbox(box);
    setTls(TlsMode::Implicit, certificate, key);
    return start();
}

// Returns the port in use, or 0 if listening failed, in which case the worker is stopped again.
// Starting a running server restarts it; logs and consumed messages are kept across restarts.
quint16 FakePop3Server::start(const QHostAddress& address, quint16 port)
{
    stop();
    m_core->context = new QObject;
    m_core->context->moveToThread(&m_core->thread);
    m_core->thread.start();
    QMetaObject::invokeMethod(
        m_core->context,
        [this, address, port] {
            // The listener has to be created in the worker, because its socket events are
            // delivered to the thread it belongs to. The blocking call ensures that the port is
            // set before it is read below.
            m_core->listener = new Listener(*m_core, m_core->context);
            if (m_core->listener->listen(address, port))
                m_core->port = m_core->listener->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (m_core->port == 0)
        stop();
    return m_core->port;
}

void FakePop3Server::stop()
{
    // Makes a call before start(), or a second one, harmless.
    if (!m_core->thread.isRunning())
        return;
    // Deleting the context in its own thread also destroys the listener and its connections, and
    // must happen while the event loop still runs. Calling stop() from the worker itself would
    // deadlock on this blocking call.
    QMetaObject::invokeMethod(
        m_core->context, [this] { delete m_core->context; }, Qt::BlockingQueuedConnection);
    m_core->context = nullptr;
    m_core->listener = nullptr;
    m_core->thread.quit();
    m_core->thread.wait();
    m_core->port = 0;
}

quint16 FakePop3Server::port() const { return m_core->port; }

QList<QByteArray> FakePop3Server::commands() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->all;
}

QList<QByteArray> FakePop3Server::commands(int connection) const
{
    std::lock_guard lock(m_core->mutex);
    // An unknown connection number gives an empty list.
    return m_core->perConnection.value(connection);
}

int FakePop3Server::connectionCount() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->perConnection.size();
}

QList<QByteArray> FakePop3Server::sentAhead(int connection) const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->aheadPerConnection.value(connection);
}

QList<QByteArray> FakePop3Server::scriptMismatches() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->mismatches;
}

// Counts lines from all connections since the object was made, including those logged before the
// call. Returns false if there are still fewer than n when the time is up.
bool FakePop3Server::waitForCommands(int n, int ms) const
{
    std::unique_lock lock(m_core->mutex);
    return m_core->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_core->all.size() >= n; });
}

// Builds a message of exactly the given size, with headers and numbered text lines. If the headers
// alone are longer, they are cut off at that size.
QByteArray FakePop3Server::makeMessage(int number, int size)
{
    QByteArray m = "From: Sender " + QByteArray::number(number) + " <sender" + QByteArray::number(number)
        + "@example.com>\r\nTo: user@example.com\r\nSubject: =?UTF-8?B?"
        + QStringLiteral("テスト %1").arg(number).toUtf8().toBase64()
        + "?=\r\nDate: Mon, 1 Jan 2024 09:00:00 +0900\r\nMessage-ID: <" + QByteArray::number(number)
        + "@fake.example>\r\n\r\n";
    int line = 0;
    while (m.size() < size) {
        const qsizetype remaining = size - m.size();
        // A line of its own needs at least one character and its line break. With 2 bytes missing,
        // "zz" goes in before the final line break instead.
        if (remaining < 3) {
            // Too little room for a line of its own: lengthen the last one.
            m.insert(m.size() - 2, QByteArray(remaining, 'z'));
            break;
        }
        QByteArray text = (line % 11 == 4) ? QByteArray(".")
            : (line % 7 == 3)              ? ". a line with a leading dot " + QByteArray::number(line)
            : (line % 7 == 5)
            ? ".. two leading dots " + QByteArray::number(line)
            : "line of text " + QByteArray::number(line) + " of message " + QByteArray::number(number);
        ++line;
        // Makes the last line fit: with 10 bytes left, a longer text becomes eight z characters
        // plus the line break.
        if (text.size() > remaining - 2)
            text = QByteArray(remaining - 2, 'z');
        m += text + "\r\n";
    }
    if (m.size() > size)
        m.truncate(size);
    return m;
}

QList<QByteArray> FakePop3Server::makeMessages(int count, int size)
{
    QList<QByteArray> list;
    list.reserve(count);
    // Numbering starts at 1, so the number in each message agrees with its POP3 number while
    // nothing has been consumed.
    for (int i = 1; i <= count; ++i)
        list.append(makeMessage(i, size));
    return list;
}

} // namespace fakepop3
