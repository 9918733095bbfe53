#include "mail/Pop3Session.h"

#include "mail/ServerMemory.h"

#include <QCryptographicHash>

#include <algorithm>
#include <optional>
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

// More than this many LIST entries, or bytes of LIST or CAPA, is not a mailbox
// but an attack. A LIST line of a million messages of 256 MiB is 19 bytes.
constexpr int kMaxListEntries = 1000000;
constexpr qint64 kMaxListBytes = qint64(32) << 20;
constexpr qint64 kMaxCapaBytes = 64 << 10;

bool parseNumber(const QByteArray& text, qint64 max, qint64& value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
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

Pop3Session::Pop3Session(Options options)
    : m_options(std::move(options))
    , m_channel(m_options)
    , m_budget(std::min(m_options.checkBase, m_options.checkCeiling))
{
}

Pop3Session::~Pop3Session() = default;

void Pop3Session::armCheckDeadline() { m_channel.setCheckDeadline(m_turnStart + (m_budget - m_used)); }

void Pop3Session::allowFor(qint64 announcedSize)
{
    using std::chrono::duration_cast;
    const auto ceiling = duration_cast<Clock::duration>(m_options.checkCeiling);
    if (m_budget >= ceiling)
        return;
    const double seconds = double(qMax<qint64>(announcedSize, 0)) / double(qMax<qint64>(m_options.allowanceRate, 1));
    const auto extra = duration_cast<Clock::duration>(m_options.perMessage)
        + duration_cast<Clock::duration>(std::chrono::duration<double>(qMin(seconds, 1e7)));
    m_budget = std::min(ceiling, m_budget + extra);
}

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
    bool supported = false;
    if (Status s = askCapabilities(supported, m_capabilities, m_expireBeforeLogin); !s.ok())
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
        return broken(Status::failure(texts::loginRejected(line)));
    case Reply::Bad:
        break;
    }
    return broken(Status::failure(texts::protocolError(line)));
}

Status Pop3Session::askCapabilities(bool& supported, QSet<QByteArray>& caps, QByteArray& expire)
{
    const auto sent = Clock::now();
    if (Status s = m_channel.send("CAPA\r\n"); !s.ok())
        return broken(s);
    QByteArray reply;
    if (Status s = m_channel.readLine(reply, dueBy(sent)); !s.ok())
        return broken(s);
    return handleCapaReply(reply, supported, caps, expire);
}

Status Pop3Session::handleCapaReply(
    const QByteArray& reply, bool& supported, QSet<QByteArray>& caps, QByteArray& expire)
{
    caps.clear();
    expire.clear();
    supported = false;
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
            if (words.isEmpty() || words.first().isEmpty())
                return Status::success();
            const QByteArray name = words.first().toUpper();
            caps.insert(name);
            if (name == "EXPIRE")
                expire = words.size() > 1 ? line.simplified().mid(7) : QByteArray("?");
            return Status::success();
        },
        kMaxCapaBytes);
    if (!read.ok())
        return broken(read);
    replyEnded();
    supported = true;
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
    bool supported = false;
    return askCapabilities(supported, m_capabilities, m_expireBeforeLogin);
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
    commands << "CAPA"
             << "LIST";
    const Turn turn(*this);
    return performLogin(commands, count);
}

Status Pop3Session::performLogin(const QList<QByteArray>& commands, int& count)
{
    const bool pipelined = m_capabilities.contains("PIPELINING");
    auto sent = Clock::now();
    if (pipelined) {
        QByteArray batch;
        for (const QByteArray& c : commands)
            batch += c + "\r\n";
        if (Status s = m_channel.send(batch); !s.ok())
            return broken(s);
    }

    // One handler per reply; in a pipelined batch every reply is read so the
    // stream stays in step, and the first failure is the one reported.
    std::optional<Status> failure;
    bool capaSupported = false;
    QSet<QByteArray> capsAfter;
    QByteArray expireAfter;
    for (const QByteArray& command : commands) {
        if (!pipelined) {
            if (failure)
                break;
            sent = Clock::now();
            if (Status s = m_channel.send(command + "\r\n"); !s.ok())
                return broken(s);
        }
        // A server that hangs up after refusing the login (dovecot on
        // [IN-USE]) has given the reason that matters already.
        QByteArray reply;
        if (Status s = m_channel.readLine(reply, dueBy(sent)); !s.ok()) {
            (void)broken(s);
            return failure ? *failure : s;
        }
        const Reply kind = classify(reply);
        if (kind == Reply::Bad) {
            (void)broken(Status::failure(texts::protocolError(reply)));
            return failure ? *failure : Status::failure(m_failure);
        }

        Status result = Status::success();
        if (command.startsWith("USER ") || command.startsWith("PASS ") || command.startsWith("APOP ")) {
            replyEnded();
            if (kind == Reply::Err)
                result = Status::failure(texts::loginRejected(reply));
        } else if (command == "CAPA") {
            result = handleCapaReply(reply, capaSupported, capsAfter, expireAfter);
        } else if (command == "LIST") {
            if (!failure) {
                result = handleListReply(reply);
            } else if (kind == Reply::Ok) {
                const Status skipped
                    = m_channel.readLines([](const QByteArray&) { return Status::success(); }, kMaxListBytes);
                if (!skipped.ok())
                    return broken(skipped);
            }
        }
        if (m_state == State::Failed)
            return failure ? *failure : Status::failure(m_failure);
        if (!result.ok() && !failure)
            failure = result;
    }
    if (failure)
        return *failure;

    // RFC 2449: values after login are the ones that count.
    if (capaSupported) {
        m_capabilities = capsAfter;
        m_expireValue = expireAfter;
    } else {
        m_expireValue = m_expireBeforeLogin;
    }
    // EXPIRE 0 deletes what is retrieved, EXPIRE n deletes it n days later:
    // a mail check must not start either, so only NEVER (or none) retrieves.
    m_expireBlocks = !m_expireValue.isEmpty() && !m_expireValue.toUpper().startsWith("NEVER");
    setState(State::Transaction);
    count = static_cast<int>(m_sizes.size());
    return Status::success();
}

Status Pop3Session::handleListReply(const QByteArray& reply)
{
    if (classify(reply) == Reply::Err) {
        replyEnded();
        return Status::failure(texts::serverRefused(reply));
    }
    // Parsed as it arrives: a million entries cost their sizes, not their lines.
    m_sizes.clear();
    const Status read = m_channel.readLines(
        [this](const QByteArray& line) {
            const qsizetype space = line.indexOf(' ');
            qint64 number = 0;
            if (space < 0 || !parseNumber(line.left(space), kMaxListEntries, number)
                || number != qint64(m_sizes.size()) + 1)
                return Status::failure(texts::protocolError(line));
            qsizetype end = line.indexOf(' ', space + 1);
            if (end < 0)
                end = line.size();
            qint64 size = 0;
            // A size that is not a plain number, or above the limit, is unusable.
            if (!parseNumber(line.mid(space + 1, end - space - 1), m_options.maxMessageSize, size))
                size = -1;
            m_sizes.push_back(size);
            // The whole check may take longer by what this message needs.
            allowFor(size);
            armCheckDeadline();
            return Status::success();
        },
        kMaxListBytes);
    if (!read.ok())
        return broken(read);
    replyEnded();
    return Status::success();
}

Status Pop3Session::fetch(int number, QByteArray& message)
{
    qint64 size = 0;
    Status status = take(number, &message, size);
    if (!status.ok())
        message.clear();
    return status;
}

Status Pop3Session::retrieve(int number, qint64& size)
{
    size = 0;
    Status status = take(number, nullptr, size);
    if (!status.ok())
        size = 0;
    return status;
}

Status Pop3Session::take(int number, QByteArray* message, qint64& size)
{
    if (m_state == State::Failed)
        return Status::failure(m_failure);
    if (m_state != State::Transaction)
        return Status::failure(texts::notLoggedIn());
    if (m_expireBlocks)
        return Status::failure(texts::expirePolicy(m_expireValue));
    if (number < 1 || number > int(m_sizes.size()))
        return Status::failure(texts::noSuchMessage(number));
    if (m_sizes[number - 1] < 0)
        return Status::failure(texts::messageTooLarge(m_sizes[number - 1]));

    const Turn turn(*this);
    const auto inFlight
        = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const InFlight& e) { return e.number == number; });
    if (inFlight == m_inFlight.end()) {
        if (Status s = drainWindow(); !s.ok())
            return s;
        m_nextToSend = number;
    }
    if (Status s = refillWindow(); !s.ok())
        return s;
    while (!m_inFlight.empty()) {
        const InFlight entry = m_inFlight.front();
        qint64 ignored = 0;
        Status s
            = entry.number == number ? readRetrReply(entry, message, size) : readRetrReply(entry, nullptr, ignored);
        if (m_state == State::Failed)
            return s;
        if (entry.number == number) {
            if (!s.ok())
                return s;
            break;
        }
    }
    // Keep the server busy while the caller works on this message.
    if (Status s = refillWindow(); !s.ok())
        return s;
    return Status::success();
}

Status Pop3Session::readRetrReply(const InFlight& entry, QByteArray* into, qint64& size)
{
    m_inFlight.pop_front();
    m_inFlightBytes -= qMax<qint64>(0, m_sizes[entry.number - 1]);
    QByteArray reply;
    if (Status s = m_channel.readLine(reply, dueBy(entry.sent)); !s.ok())
        return broken(s);
    switch (classify(reply)) {
    case Reply::Err:
        replyEnded();
        return Status::failure(texts::serverRefused(reply));
    case Reply::Bad:
        return broken(Status::failure(texts::protocolError(reply)));
    case Reply::Ok:
        break;
    }
    if (into)
        into->resize(0);
    if (Status s = m_channel.readData(into, m_options.maxMessageSize, size); !s.ok())
        return broken(s);
    replyEnded();
    return Status::success();
}

Status Pop3Session::refillWindow()
{
    // A bounded window: the server's replies never pile up beyond what we
    // will read next, so neither side's socket buffer can fill and stall.
    // It is topped up in batches, once half of it has been read, so that
    // commands go out in few packets.
    const bool pipelined = m_capabilities.contains("PIPELINING");
    const int maxCommands = pipelined ? qMax(1, m_options.windowCommands) : 1;
    const bool low = m_inFlight.size() < 2
        || (int(m_inFlight.size()) <= maxCommands / 2 && m_inFlightBytes <= m_options.windowBytes / 2);
    if (!low)
        return Status::success();
    QByteArray batch;
    const auto now = Clock::now();
    while (m_nextToSend <= int(m_sizes.size()) && int(m_inFlight.size()) < maxCommands) {
        const qint64 size = m_sizes[m_nextToSend - 1];
        if (size < 0) {
            ++m_nextToSend;
            continue;
        }
        // Two in flight at least, so the server never waits for us between messages.
        if (m_inFlight.size() >= 2 && m_inFlightBytes + size > m_options.windowBytes)
            break;
        batch += "RETR " + QByteArray::number(m_nextToSend) + "\r\n";
        m_inFlight.push_back({ m_nextToSend, now });
        m_inFlightBytes += size;
        ++m_nextToSend;
    }
    if (batch.isEmpty())
        return Status::success();
    return broken(m_channel.send(batch));
}

Status Pop3Session::drainWindow()
{
    while (!m_inFlight.empty()) {
        const InFlight entry = m_inFlight.front();
        qint64 ignored = 0;
        Status s = readRetrReply(entry, nullptr, ignored);
        if (m_state == State::Failed)
            return s;
    }
    return Status::success();
}

void Pop3Session::close()
{
    if (m_state != State::Failed && m_state != State::Idle && m_state != State::Closed) {
        const Turn turn(*this);
        if (drainWindow().ok()) {
            const auto sent = Clock::now();
            if (m_channel.send("QUIT\r\n").ok()) {
                QByteArray reply;
                (void)m_channel.readLine(reply, dueBy(sent));
            }
        }
    }
    m_channel.abort();
    setState(State::Closed);
}

void Pop3Session::abandon()
{
    m_channel.abort();
    m_inFlight.clear();
    m_inFlightBytes = 0;
    setState(State::Closed);
}

} // namespace mail
