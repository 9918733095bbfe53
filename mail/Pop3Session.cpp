#include "mail/Pop3Session.h"

#include <QCryptographicHash>

#include <algorithm>
#include <optional>
#include <utility>

namespace mail {

namespace {

enum class Reply { Ok, Err, Bad };

Reply classify(const QByteArray& line)
{
    if (line.startsWith("+OK") && (line.size() == 3 || line[3] == ' '))
        return Reply::Ok;
    if (line.startsWith("-ERR") && (line.size() == 4 || line[4] == ' '))
        return Reply::Err;
    return Reply::Bad;
}

// More than this many LIST entries or CAPA lines is not a mailbox but an attack.
constexpr int kMaxListEntries = 1000000;
constexpr int kMaxCapaLines = 1000;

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

Pop3Session::Pop3Session(Options options)
    : m_options(std::move(options))
    , m_channel(m_options)
{
}

Pop3Session::~Pop3Session() = default;

Status Pop3Session::broken(Status status)
{
    if (!status.ok()) {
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
    Target target;
    if (Status s = parseServerName(server.toUtf8(), m_options, target); !s.ok())
        return broken(s);
    if (Status s = m_channel.connect(target); !s.ok())
        return broken(s);

    setState(State::Greeting);
    if (Status s = readGreeting(); !s.ok())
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
    setState(State::Authorization);
    return Status::success();
}

Status Pop3Session::readGreeting()
{
    QByteArray line;
    if (Status s = m_channel.readLine(line); !s.ok())
        return broken(s);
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
    if (Status s = m_channel.send("CAPA\r\n"); !s.ok())
        return broken(s);
    QByteArray reply;
    if (Status s = m_channel.readLine(reply); !s.ok())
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
        return Status::success(); // a server without CAPA: no extensions
    case Reply::Bad:
        return broken(Status::failure(texts::protocolError(reply)));
    case Reply::Ok:
        break;
    }
    QList<QByteArray> lines;
    if (Status s = m_channel.readLines(lines, kMaxCapaLines); !s.ok())
        return broken(s);
    supported = true;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.isEmpty() || words.first().isEmpty())
            continue;
        const QByteArray name = words.first().toUpper();
        caps.insert(name);
        if (name == "EXPIRE")
            expire = words.size() > 1 ? line.simplified().mid(7) : QByteArray("?");
    }
    return Status::success();
}

Status Pop3Session::startTls()
{
    if (Status s = m_channel.send("STLS\r\n"); !s.ok())
        return broken(s);
    QByteArray reply;
    if (Status s = m_channel.readLine(reply); !s.ok())
        return broken(s);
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
    return performLogin(commands, count);
}

Status Pop3Session::performLogin(const QList<QByteArray>& commands, int& count)
{
    const bool pipelined = m_capabilities.contains("PIPELINING");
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
            if (Status s = m_channel.send(command + "\r\n"); !s.ok())
                return broken(s);
        }
        // A server that hangs up after refusing the login (dovecot on
        // [IN-USE]) has given the reason that matters already.
        QByteArray reply;
        if (Status s = m_channel.readLine(reply); !s.ok()) {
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
            if (kind == Reply::Err)
                result = Status::failure(texts::loginRejected(reply));
        } else if (command == "CAPA") {
            result = handleCapaReply(reply, capaSupported, capsAfter, expireAfter);
        } else if (command == "LIST") {
            if (!failure) {
                result = handleListReply(reply);
            } else if (kind == Reply::Ok) {
                QList<QByteArray> ignored;
                if (Status s = m_channel.readLines(ignored, kMaxListEntries); !s.ok())
                    return broken(s);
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
    if (classify(reply) == Reply::Err)
        return Status::failure(texts::serverRefused(reply));
    QList<QByteArray> lines;
    if (Status s = m_channel.readLines(lines, kMaxListEntries); !s.ok())
        return broken(s);
    m_sizes.clear();
    m_sizes.reserve(lines.size());
    for (const QByteArray& line : lines) {
        const QList<QByteArray> words = line.split(' ');
        qint64 number = 0;
        if (words.size() < 2 || !parseNumber(words[0], kMaxListEntries, number) || number != qint64(m_sizes.size()) + 1)
            return broken(Status::failure(texts::protocolError(line)));
        qint64 size = 0;
        // A size that is not a plain number, or above the limit, is unusable.
        if (!parseNumber(words[1], m_options.maxMessageSize, size))
            size = -1;
        m_sizes.push_back(size);
    }
    return Status::success();
}

Status Pop3Session::fetch(int number, QByteArray& message)
{
    Status status = retrieve(number, message);
    if (!status.ok())
        message.clear();
    return status;
}

Status Pop3Session::retrieve(int number, QByteArray& message)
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

    if (std::find(m_inFlight.begin(), m_inFlight.end(), number) == m_inFlight.end()) {
        if (Status s = drainWindow(); !s.ok())
            return s;
        m_nextToSend = number;
    }
    if (Status s = refillWindow(); !s.ok())
        return s;
    while (!m_inFlight.empty()) {
        const int n = m_inFlight.front();
        Status s = readRetrReply(n, message);
        if (m_state == State::Failed)
            return s;
        if (n == number) {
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

Status Pop3Session::readRetrReply(int number, QByteArray& into)
{
    m_inFlight.pop_front();
    m_inFlightBytes -= qMax<qint64>(0, m_sizes[number - 1]);
    QByteArray reply;
    if (Status s = m_channel.readLine(reply); !s.ok())
        return broken(s);
    switch (classify(reply)) {
    case Reply::Err:
        return Status::failure(texts::serverRefused(reply));
    case Reply::Bad:
        return broken(Status::failure(texts::protocolError(reply)));
    case Reply::Ok:
        break;
    }
    into.resize(0);
    into.reserve(qMin<qint64>(m_sizes[number - 1] + 2, qint64(16) << 20));
    if (Status s = m_channel.readData(into, m_options.maxMessageSize); !s.ok())
        return broken(s);
    return Status::success();
}

Status Pop3Session::refillWindow()
{
    // A bounded window: the server's replies never pile up beyond what we
    // will read next, so neither side's socket buffer can fill and stall.
    const bool pipelined = m_capabilities.contains("PIPELINING");
    const int maxCommands = pipelined ? qMax(1, m_options.windowCommands) : 1;
    QByteArray batch;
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
        m_inFlight.push_back(m_nextToSend);
        m_inFlightBytes += size;
        ++m_nextToSend;
    }
    if (batch.isEmpty())
        return Status::success();
    return broken(m_channel.send(batch));
}

Status Pop3Session::drainWindow()
{
    QByteArray scratch;
    while (!m_inFlight.empty()) {
        const int n = m_inFlight.front();
        Status s = readRetrReply(n, scratch);
        if (m_state == State::Failed)
            return s;
    }
    return Status::success();
}

void Pop3Session::close()
{
    if (m_state != State::Failed && m_state != State::Idle && m_state != State::Closed) {
        if (drainWindow().ok() && m_channel.send("QUIT\r\n").ok()) {
            QByteArray reply;
            (void)m_channel.readLine(reply);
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
