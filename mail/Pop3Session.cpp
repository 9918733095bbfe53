#include "mail/Pop3Session.h"

#include "mail/ServerMemory.h"
#include "mail/ServerName.h"
#include "mail/Texts.h"
#include "mail/WakeUp.h"

#include <QCryptographicHash>

#include <algorithm>
#include <climits>
#include <utility>

namespace mail {

namespace {

// More bytes of CAPA than this is not a server's list but an attack.
constexpr qint64 maxCapaBytes = 64 << 10;

enum class Indicator { Ok, Err, Neither };

Indicator indicatorOf(const QByteArray& line)
{
    // Status indicators are upper case (RFC 1939), unlike commands and keywords.
    if (line.startsWith("+OK") && (line.size() == 3 || line[3] == ' '))
        return Indicator::Ok;
    if (line.startsWith("-ERR") && (line.size() == 4 || line[4] == ' '))
        return Indicator::Err;
    return Indicator::Neither;
}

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

// The command as it goes on the wire, up to its argument.
const char* Pop3Session::wordOf(Command command)
{
    switch (command) {
    case Command::Greeting:
        break;
    case Command::Capa:
        return "CAPA";
    case Command::Stls:
        return "STLS";
    case Command::User:
        return "USER ";
    case Command::Pass:
        return "PASS ";
    case Command::Apop:
        return "APOP ";
    case Command::Stat:
        return "STAT";
    case Command::Quit:
        return "QUIT";
    }
    return ""; // the greeting is not sent
}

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
    , m_channel(m_options, wakeUp ? std::move(wakeUp) : std::make_shared<const WakeUp>())
    , m_budget(std::chrono::duration_cast<Clock::duration>(m_options.checkTimeout))
{
}

Pop3Session::~Pop3Session() = default;

void Pop3Session::armCheckDeadline() { m_channel.setCheckDeadline(m_turnStart + (m_budget - m_used)); }

Status Pop3Session::broken(Status status)
{
    if (!status.ok()) {
        // The first cause is the one that counts; what follows is its consequence.
        if (m_state != State::Failed)
            m_failure = status.text();
        m_channel.abort();
        m_awaited.clear();
        enter(State::Failed);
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

Status Pop3Session::send(std::initializer_list<Request> requests)
{
    QByteArray lines;
    for (const Request& r : requests)
        lines += wordOf(r.command) + r.argument + "\r\n";
    const auto sent = Clock::now();
    if (Status s = m_channel.send(lines); !s.ok())
        return broken(s);
    for (const Request& r : requests)
        m_awaited.append({ r.command, sent });
    return Status::success();
}

Result<Pop3Session::Reply> Pop3Session::nextReply()
{
    const Awaited awaited = m_awaited.takeFirst();
    Result<QByteArray> line = m_channel.readLine(std::max(awaited.sent, m_lastReplyEnd) + m_options.replyTimeout);
    if (!line.ok())
        return broken(line.status());
    replyEnded();
    const Indicator indicator = indicatorOf(*line);
    if (indicator == Indicator::Neither && awaited.command != Command::Quit)
        return broken(Status::failure(texts::protocolError(*line)));
    return Reply { indicator == Indicator::Ok, std::move(*line) };
}

Result<Pop3Session::Reply> Pop3Session::exchange(const Request& request)
{
    if (Status s = send({ request }); !s.ok())
        return s;
    return nextReply();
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
    if (Status s = readGreeting(); !s.ok())
        return s;

    Result<Capabilities> capabilities = askCapabilities();
    if (capabilities.ok() && !m_channel.encrypted() && capabilities->has("STLS"))
        capabilities = startTls();
    if (!capabilities.ok())
        return capabilities.status();
    m_capabilities = std::move(*capabilities);

    if (m_channel.encrypted()) {
        if (m_options.memory)
            (void)m_options.memory->rememberTls(m_host);
    } else if (m_tlsExpected) {
        // It spoke TLS before: a plain session now is what an attacker on the
        // path would arrange. No login goes out.
        return broken(Status::failure(texts::tlsExpected(target.host)));
    }
    enter(State::Authorization);
    return Status::success();
}

bool Pop3Session::clearLoginNeedsConsent() const
{
    if (m_state != State::Authorization || m_channel.encrypted())
        return false;
    return !(m_options.memory && m_options.memory->clearLoginAllowed(m_host));
}

bool Pop3Session::allowClearLogin() { return m_options.memory && m_options.memory->allowClearLogin(m_host); }

Status Pop3Session::readGreeting()
{
    // Connecting, the TLS handshake included, has a bound of its own; the
    // greeting is due a reply's time after the connection is up.
    m_awaited.append({ Command::Greeting, Clock::now() });
    const Result<Reply> reply = nextReply();
    if (!reply.ok())
        return reply.status();
    if (!reply->ok) // nothing was asked yet: the server turned the connection away
        return broken(Status::failure(texts::greetingRefused(reply->line)));
    m_greeting = reply->line;
    return Status::success();
}

Result<Capabilities> Pop3Session::askCapabilities()
{
    const Result<Reply> reply = exchange({ Command::Capa, {} });
    if (!reply.ok())
        return reply.status();
    Capabilities capabilities;
    if (!reply->ok)
        return capabilities; // a server without CAPA: no extensions
    if (Status s = m_channel.readLines([&](const QByteArray& line) { capabilities.add(line); }, maxCapaBytes); !s.ok())
        return broken(s);
    replyEnded();
    return capabilities;
}

Result<Capabilities> Pop3Session::startTls()
{
    const Result<Reply> reply = exchange({ Command::Stls, {} });
    if (!reply.ok())
        return reply.status();
    // It offered TLS: going on in the clear would let anyone on the path turn
    // TLS off by answering -ERR.
    if (!reply->ok)
        return broken(Status::failure(texts::startTlsRefused(reply->line)));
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

    QList<Request> login;
    if (apop) {
        const QByteArray stamp = apopTimestamp(m_greeting);
        if (stamp.isEmpty())
            return Status::failure(texts::apopUnavailable());
        login << Request { Command::Apop, userId + ' ' + apopDigest(stamp, password) };
    } else {
        login << Request { Command::User, userId } << Request { Command::Pass, password };
    }
    const Turn turn(*this);
    // One command at a time, also where PIPELINING would allow USER and PASS
    // together: servers that write the two replies apart (dovecot) hold the
    // second until the first is acknowledged, and a delayed ACK then costs
    // more than the round trip saved.
    for (const Request& request : login)
        if (Status s = authenticate(request); !s.ok())
            return s;
    const Result<int> counted = askCount();
    if (!counted.ok())
        return counted.status();
    count = *counted;
    return Status::success();
}

Status Pop3Session::authenticate(const Request& login)
{
    const Result<Reply> reply = exchange(login);
    if (!reply.ok())
        return reply.status();
    if (reply->ok)
        return Status::success();
    // Nothing after a refused login but QUIT. A server that hangs up after
    // refusing (dovecot on [IN-USE]) has given the reason that matters.
    Status refused = Status::failure(texts::loginRejected(reply->line));
    if (send({ { Command::Quit, {} } }).ok())
        enter(State::Quitting);
    return refused;
}

Result<int> Pop3Session::askCount()
{
    // The login was answered: STAT, and QUIT with it where the server takes
    // commands in a batch, since nothing depends on the session after the count.
    const bool together = m_capabilities.has("PIPELINING");
    const Status sent
        = together ? send({ { Command::Stat, {} }, { Command::Quit, {} } }) : send({ { Command::Stat, {} } });
    if (!sent.ok())
        return sent;
    enter(together ? State::Quitting : State::Transaction);
    const Result<Reply> reply = nextReply();
    if (!reply.ok())
        return reply.status();
    if (!reply->ok)
        return Status::failure(texts::serverRefused(reply->line));
    const qint64 n = statCount(reply->line);
    if (n < 0)
        return broken(Status::failure(texts::protocolError(reply->line)));
    return static_cast<int>(n);
}

void Pop3Session::close()
{
    if (m_state == State::Authorization || m_state == State::Transaction || m_state == State::Quitting) {
        const Turn turn(*this);
        if (m_state != State::Quitting)
            (void)send({ { Command::Quit, {} } });
        if (!m_awaited.isEmpty()) // QUIT's reply, whatever it says
            (void)nextReply();
    }
    m_channel.abort();
    m_awaited.clear();
    enter(State::Closed);
}

void Pop3Session::end()
{
    if (m_state == State::Authorization || m_state == State::Transaction)
        (void)m_channel.sayWithoutWaiting(QByteArray(wordOf(Command::Quit)) + "\r\n");
    m_channel.shutDown();
    if (m_state != State::Failed)
        m_failure = texts::checkEnded();
    enter(State::Failed);
}

void Pop3Session::abandon()
{
    m_channel.abort();
    m_awaited.clear();
    enter(State::Closed);
}

} // namespace mail
