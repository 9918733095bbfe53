#include "mail/Pop3Session.h"

#include "mail/ServerMemory.h"

#include <QCryptographicHash>

#include <algorithm>
#include <climits>
#include <utility>

namespace mail {

namespace {

enum class Reply { Ok, Err, Bad };

Reply classify(const QByteArray& line)
{
    // Status indicators are upper case (RFC 1939), unlike commands and keywords.
    if (line.startsWith("+OK") && (line.size() == 3 || line[3] == ' '))
        return Reply::Ok;
    if (line.startsWith("-ERR") && (line.size() == 4 || line[4] == ' '))
        return Reply::Err;
    return Reply::Bad;
}

// More bytes of CAPA than this is not a server's list but an attack.
constexpr qint64 kMaxCapaBytes = 64 << 10;

// The message count of a STAT reply "+OK nn mm": nn, or -1 when it is not a count.
qint64 statCount(const QByteArray& reply)
{
    const QByteArray rest = reply.mid(3).trimmed();
    const qsizetype space = rest.indexOf(' ');
    const QByteArray digits = space < 0 ? rest : rest.left(space);
    if (digits.isEmpty() || digits.size() > 10)
        return -1;
    qint64 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value <= INT_MAX ? value : -1;
}

bool credentialsSafe(const QByteArray& text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

} // namespace

// Counts the time a public call spends toward the whole check's bound.
class Pop3Session::Turn {
public:
    explicit Turn(Pop3Session& session)
        : m_session(session)
    {
        m_session.m_turnStart = Clock::now();
        m_session.armCheckDeadline();
    }
    ~Turn() { m_session.m_used += Clock::now() - m_session.m_turnStart; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    Pop3Session& m_session;
};

Pop3Session::Pop3Session(Options options, std::shared_ptr<const WakeUp> wakeUp)
    : m_options(std::move(options))
    , m_channel(m_options, std::move(wakeUp))
    , m_budget(std::chrono::duration_cast<Clock::duration>(m_options.checkTimeout))
{
}

Pop3Session::~Pop3Session() = default;

void Pop3Session::armCheckDeadline() { m_channel.setCheckDeadline(m_turnStart + (m_budget - m_used)); }

Pop3Session::Clock::time_point Pop3Session::dueBy(Clock::time_point sent) const
{
    return std::max(sent, m_lastReplyEnd) + m_options.replyTimeout;
}

Status Pop3Session::broken(Status status)
{
    if (!status.ok()) {
        // The first cause is the one that counts; what follows is its consequence.
        if (m_state != State::Failed)
            m_failure = status.text();
        m_channel.abort();
        setState(State::Failed);
    }
    return status;
}

QByteArray Pop3Session::apopDigest(const QByteArray& timestamp, const QByteArray& password)
{
    return QCryptographicHash::hash(timestamp + password, QCryptographicHash::Md5).toHex();
}

QByteArray Pop3Session::apopTimestamp(const QByteArray& greeting)
{
    // Look for the APOP timestamp: "<local@domain>", printable ASCII only.
    const qsizetype open = greeting.indexOf('<');
    if (open < 0)
        return {};
    const qsizetype close = greeting.indexOf('>', open);
    if (close < 0)
        return {};
    QByteArray stamp = greeting.mid(open, close - open + 1);
    const QByteArray inner = stamp.mid(1, stamp.size() - 2);
    for (char c : inner) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7e || c == '<')
            return {};
    }
    const qsizetype at = inner.indexOf('@');
    if (at <= 0 || at == inner.size() - 1 || inner.indexOf('@', at + 1) >= 0)
        return {};
    return stamp;
}

Status Pop3Session::connect(const QString& server)
{
    if (m_state != State::Idle)
        return Status::failure(m_state == State::Failed ? m_failure : texts::notConnected());
    const Turn turn(*this);
    Target target;
    if (Status s = parseServerName(server.toUtf8(), m_options, target); !s.ok())
        return broken(s);
    m_host = target.host.toLower();
    m_tlsExpected = m_options.memory && m_options.memory->spokeTls(m_host);
    if (Status s = m_channel.connect(target, m_tlsExpected); !s.ok())
        return broken(s);

    // Connecting, the TLS handshake included, has a bound of its own; the
    // greeting is due a reply's time after the connection is up.
    setState(State::Greeting);
    if (Status s = readGreeting(Clock::now()); !s.ok())
        return s;

    setState(State::Capabilities);
    if (Status s = askCapabilities(); !s.ok())
        return s;

    if (!m_channel.encrypted() && m_capabilities.contains("STLS")) {
        setState(State::StartTls);
        if (Status s = startTls(); !s.ok())
            return s;
    }
    if (m_channel.encrypted()) {
        if (m_options.memory)
            (void)m_options.memory->rememberTls(m_host);
    } else if (m_tlsExpected) {
        // It spoke TLS before: a plain session now is what an attacker on the
        // path would arrange. No login goes out.
        return broken(Status::failure(texts::tlsExpected(target.host)));
    }
    setState(State::Authorization);
    return Status::success();
}

bool Pop3Session::clearLoginNeedsConsent() const
{
    if (m_state != State::Authorization || m_channel.encrypted())
        return false;
    return !(m_options.memory && m_options.memory->clearLoginAllowed(m_host));
}

bool Pop3Session::allowClearLogin() { return m_options.memory && m_options.memory->allowClearLogin(m_host); }

Status Pop3Session::readGreeting(Clock::time_point sent)
{
    QByteArray line;
    if (Status s = m_channel.readLine(line, dueBy(sent)); !s.ok())
        return broken(s);
    replyEnded();
    switch (classify(line)) {
    case Reply::Ok:
        m_greeting = line;
        return Status::success();
    case Reply::Err:
        // Nothing was asked yet: the server turned the connection away.
        return broken(Status::failure(texts::greetingRefused(line)));
    case Reply::Bad:
        break;
    }
    return broken(Status::failure(texts::protocolError(line)));
}

Status Pop3Session::askCapabilities()
{
    const auto sent = Clock::now();
    if (Status s = m_channel.send("CAPA\r\n"); !s.ok())
        return broken(s);
    QByteArray reply;
    if (Status s = m_channel.readLine(reply, dueBy(sent)); !s.ok())
        return broken(s);
    return handleCapaReply(reply);
}

Status Pop3Session::handleCapaReply(const QByteArray& reply)
{
    m_capabilities.clear();
    switch (classify(reply)) {
    case Reply::Err:
        replyEnded();
        return Status::success(); // a server without CAPA: no extensions
    case Reply::Bad:
        return broken(Status::failure(texts::protocolError(reply)));
    case Reply::Ok:
        break;
    }
    const Status read = m_channel.readLines(
        [&](const QByteArray& line) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (!words.isEmpty() && !words.first().isEmpty())
                m_capabilities.insert(words.first().toUpper());
            return Status::success();
        },
        kMaxCapaBytes);
    if (!read.ok())
        return broken(read);
    replyEnded();
    return Status::success();
}

Status Pop3Session::startTls()
{
    const auto sent = Clock::now();
    if (Status s = m_channel.send("STLS\r\n"); !s.ok())
        return broken(s);
    QByteArray reply;
    if (Status s = m_channel.readLine(reply, dueBy(sent)); !s.ok())
        return broken(s);
    replyEnded();
    switch (classify(reply)) {
    case Reply::Ok:
        break;
    case Reply::Err:
        // It offered TLS: going on in the clear would let anyone on the path
        // turn TLS off by answering -ERR.
        return broken(Status::failure(texts::startTlsRefused(reply)));
    case Reply::Bad:
        return broken(Status::failure(texts::protocolError(reply)));
    }
    if (Status s = m_channel.startTls(); !s.ok())
        return broken(s);
    // What was said in the clear may have been forged: ask again.
    return askCapabilities();
}

Status Pop3Session::logIn(const QString& userIdText, const QString& passwordText, bool apop, int& count)
{
    count = -1;
    const QByteArray userId = userIdText.toUtf8();
    const QByteArray password = passwordText.toUtf8();
    if (m_state == State::Failed)
        return Status::failure(m_failure);
    if (m_state != State::Authorization)
        return Status::failure(texts::notConnected());
    // A CR or LF would end the command early and smuggle in another one.
    if (!credentialsSafe(userId) || !credentialsSafe(password))
        return Status::failure(texts::unsafeCredentials());

    QList<QByteArray> commands;
    if (apop) {
        const QByteArray stamp = apopTimestamp(m_greeting);
        if (stamp.isEmpty())
            return Status::failure(texts::apopUnavailable());
        commands << "APOP " + userId + ' ' + apopDigest(stamp, password);
    } else {
        commands << "USER " + userId << "PASS " + password;
    }
    const Turn turn(*this);
    setState(State::LoggingIn);
    if (Status s = authenticate(commands); !s.ok())
        return s;
    return askCount(count);
}

Status Pop3Session::authenticate(const QList<QByteArray>& commands)
{
    // One command at a time, also where PIPELINING would allow USER and PASS
    // together: servers that write the two replies apart (dovecot) hold the
    // second until the first is acknowledged, and a delayed ACK then costs
    // more than the round trip saved.
    for (const QByteArray& command : commands) {
        const auto sent = Clock::now();
        if (Status s = m_channel.send(command + "\r\n"); !s.ok())
            return broken(s);
        QByteArray reply;
        if (Status s = m_channel.readLine(reply, dueBy(sent)); !s.ok())
            return broken(s);
        switch (classify(reply)) {
        case Reply::Ok:
            replyEnded();
            continue;
        case Reply::Err:
            break;
        case Reply::Bad:
            return broken(Status::failure(texts::protocolError(reply)));
        }
        replyEnded();
        // Nothing after a refused login but QUIT. A server that hangs up after
        // refusing (dovecot on [IN-USE]) has given the reason that matters.
        Status refused = Status::failure(texts::loginRejected(reply));
        m_quitSent = Clock::now();
        if (Status s = m_channel.send("QUIT\r\n"); !s.ok())
            (void)broken(s);
        else
            setState(State::Quitting);
        return refused;
    }
    return Status::success();
}

Status Pop3Session::askCount(int& count)
{
    // The login was answered: STAT, and QUIT with it where the server takes
    // commands in a batch, since nothing depends on the session after the count.
    const bool together = m_capabilities.contains("PIPELINING");
    const auto sent = Clock::now();
    if (Status s = m_channel.send(together ? "STAT\r\nQUIT\r\n" : "STAT\r\n"); !s.ok())
        return broken(s);
    m_quitSent = sent;
    setState(together ? State::Quitting : State::Transaction);
    QByteArray reply;
    if (Status s = m_channel.readLine(reply, dueBy(sent)); !s.ok())
        return broken(s);
    switch (classify(reply)) {
    case Reply::Ok:
        break;
    case Reply::Err:
        replyEnded();
        return Status::failure(texts::serverRefused(reply));
    case Reply::Bad:
        return broken(Status::failure(texts::protocolError(reply)));
    }
    const qint64 n = statCount(reply);
    if (n < 0)
        return broken(Status::failure(texts::protocolError(reply)));
    replyEnded();
    count = static_cast<int>(n);
    return Status::success();
}

void Pop3Session::close()
{
    if (m_state == State::Authorization || m_state == State::Transaction || m_state == State::Quitting) {
        const Turn turn(*this);
        bool sent = m_state == State::Quitting;
        if (!sent) {
            m_quitSent = Clock::now();
            sent = m_channel.send("QUIT\r\n").ok();
        }
        QByteArray reply;
        if (sent)
            (void)m_channel.readLine(reply, dueBy(m_quitSent));
    }
    m_channel.abort();
    setState(State::Closed);
}

void Pop3Session::end()
{
    if (m_state == State::Authorization || m_state == State::Transaction)
        (void)m_channel.sayWithoutWaiting("QUIT\r\n");
    m_channel.shutDown();
    if (m_state != State::Failed)
        m_failure = texts::checkEnded();
    setState(State::Failed);
}

void Pop3Session::abandon()
{
    m_channel.abort();
    setState(State::Closed);
}

} // namespace mail
