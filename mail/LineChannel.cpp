// Line framing, the multi-line reader's minimum rate and the deadlines of every wait.
#include "mail/LineChannel.h"

#include "mail/Connector.h"
#include "mail/PlainTransport.h"
#include "mail/Texts.h"
#include "mail/WakeUp.h"

namespace mail {

LineChannel::LineChannel(const Options& options, std::shared_ptr<const WakeUp> wakeUp)
    : m_options(options)
    , m_wakeUp(std::move(wakeUp))
{
}

LineChannel::~LineChannel() = default;

bool LineChannel::woken() const { return m_wakeUp->raised(); }

Deadline LineChannel::checkDeadline() const { return { m_checkDeadline, texts::checkTooLong() }; }

// The old connection goes first, even when the wake-up then makes this call fail. The settings
// stored in m_tls are kept for a later startTls, which thus uses the same host and authorities.
Status LineChannel::connect(const Target& target, bool tlsExpected)
{
    abort();
    if (woken())
        return Status::failure(texts::checkEnded());
    // The user's authorities are read at every check, so that a change counts from the next one.
    m_tls = { target.host, m_options.userAuthorities ? m_options.userAuthorities() : UserAuthorities {},
        m_options.caCertificates };
    // The earlier bound also brings its text: with 30 s to connect but 10 s left for the check,
    // the user reads that the check took too long.
    const Deadline deadline = Deadline::earlier(
        { Clock::now() + m_options.connectTimeout, texts::connectTimedOut(target.host) }, checkDeadline());
    Result<std::unique_ptr<Transport>> connected
        = Connector(m_options, *m_wakeUp).connect(target, m_tls, tlsExpected, deadline);
    if (!connected.ok())
        return connected.status();
    m_transport = std::move(*connected);
    return Status::success();
}

bool LineChannel::encrypted() const { return m_transport && m_transport->encrypted(); }

Status LineChannel::startTls()
{
    // The cast gives null both without a connection and when TLS already runs, so STLS cannot be
    // started twice.
    auto* plain = dynamic_cast<PlainTransport*>(m_transport.get());
    if (!plain)
        return Status::failure(texts::notConnected());
    // Anything already received was sent in the clear and must not be taken
    // as part of the encrypted session.
    if (m_pos < m_buffer.size() || plain->inputWaiting())
        return Status::failure(texts::startTlsInjection());
    m_buffer.clear();
    m_pos = 0;
    // The descriptor is released before the plain transport is destroyed, so that it passes to the
    // TLS transport.
    std::unique_ptr<TlsTransport> tls = TlsTransport::over(plain->release(), m_tls, *m_wakeUp);
    m_transport.reset();
    if (!tls)
        return Status::failure(texts::connectionClosed());
    // Taken before the move because m_transport is a plain Transport pointer, while handshake is
    // called on the TLS type.
    TlsTransport& transport = *tls;
    m_transport = std::move(tls);
    return transport.handshake(Deadline::earlier(
        { Clock::now() + m_options.replyTimeout, texts::connectTimedOut(m_tls.host) }, checkDeadline()));
}

Status LineChannel::send(const QByteArray& lines)
{
    if (woken())
        return Status::failure(texts::checkEnded());
    if (!m_transport)
        return Status::failure(texts::connectionClosed());
    // A transport may add incoming bytes to the buffer while it sends; they count towards the
    // received total.
    const qsizetype before = m_buffer.size();
    Status sent = m_transport->send(lines, m_buffer,
        Deadline::earlier({ Clock::now() + m_options.replyTimeout, texts::replyTimedOut() }, checkDeadline()));
    m_received += m_buffer.size() - before;
    return sent;
}

Status LineChannel::fill(const Deadline& deadline)
{
    if (!m_transport)
        return Status::failure(texts::notConnected());
    // Keep the buffer compact: drop what was consumed before reading more.
    if (m_pos > 0 && (m_pos == m_buffer.size() || m_pos > (64 << 10))) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const qsizetype before = m_buffer.size();
    Status filled = m_transport->receive(m_buffer, deadline);
    m_received += m_buffer.size() - before;
    return filled;
}

// Takes from the buffer without waiting; an empty optional tells the caller to fill and try again.
// The read position moves only when a line is returned.
Result<std::optional<QByteArray>> LineChannel::takeLine()
{
    const qsizetype nl = m_buffer.indexOf('\n', m_pos);
    if (nl < 0) {
        // Checked without a line end too, so that a server which never sends one cannot grow the
        // buffer without bound.
        if (m_buffer.size() - m_pos > maxLine)
            return Status::failure(texts::lineTooLong());
        return std::optional<QByteArray>();
    }
    if (nl - m_pos > maxLine)
        return Status::failure(texts::lineTooLong());
    // For "+OK\r\n" at position 0, nl is 4, end becomes 3 and the next line starts at 5. A bare
    // line feed also ends a line; the test against m_pos keeps an empty line from looking at the
    // byte before it.
    qsizetype end = nl;
    if (end > m_pos && m_buffer[end - 1] == '\r')
        --end;
    QByteArray line = m_buffer.mid(m_pos, end - m_pos);
    m_pos = nl + 1;
    return std::optional<QByteArray>(std::move(line));
}

Result<QByteArray> LineChannel::readLine(Clock::time_point replyDeadline)
{
    for (;;) {
        Result<std::optional<QByteArray>> line = takeLine();
        if (!line.ok())
            return line.status();
        if (std::optional<QByteArray>& taken = *line; taken)
            return std::move(*taken);
        // The same replyDeadline is passed on each turn, so a partial line gains no extra time.
        if (Status s = fill(Deadline::earlier({ replyDeadline, texts::replyTimedOut() }, checkDeadline())); !s.ok())
            return s;
    }
}

Status LineChannel::readLines(const std::function<void(const QByteArray&)>& each, qint64 maxBytes)
{
    // Like curl's low-speed limit: each stretch must bring its share of bytes.
    Clock::time_point stretchStart = Clock::now();
    qint64 stretchBase = m_received;
    qint64 total = 0;
    for (;;) {
        // Read anew on each turn, because fill may compact the buffer and move m_pos.
        const qsizetype before = m_pos;
        Result<std::optional<QByteArray>> line = takeLine();
        if (!line.ok())
            return line.status();
        std::optional<QByteArray>& taken = *line;
        if (!taken) {
            // With a minimum of 1000 bytes and a base of 5000, a new stretch starts at 6000
            // received; at 5990 the old end still holds, however often bytes arrive.
            if (m_received - stretchBase >= m_options.lowSpeedBytes) {
                stretchStart = Clock::now();
                stretchBase = m_received;
            }
            const Deadline stretchEnd { stretchStart + m_options.lowSpeedTime, texts::tooSlow() };
            if (Status s = fill(Deadline::earlier(stretchEnd, checkDeadline())); !s.ok())
                return s;
            continue;
        }
        // Counts raw bytes, line end and stuffed dot included: "..a\r\n" adds 5 and is handed on
        // as ".a".
        total += m_pos - before;
        QByteArray& text = *taken;
        // Tested before unstuffing, so a sent ".." is data and not the end. It also precedes the
        // size test: a body of exactly maxBytes passes although the terminator takes the total
        // over. Lines handed out before a failure are not taken back.
        if (text == ".")
            return Status::success();
        if (total > maxBytes)
            return Status::failure(texts::replyTooLarge());
        if (text.startsWith('.'))
            text.remove(0, 1);
        each(text);
    }
}

bool LineChannel::sayWithoutWaiting(const QByteArray& lines)
{
    return m_transport && m_transport->sayWithoutWaiting(lines);
}

void LineChannel::shutDown()
{
    if (m_transport)
        m_transport->shutDown();
}

// The check deadline is left alone, so one set before connect still holds after connect has called
// this.
void LineChannel::abort()
{
    m_transport.reset();
    m_buffer.clear();
    m_pos = 0;
    m_received = 0;
}

} // namespace mail
