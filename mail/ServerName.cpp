/*
 * Turns the server name the user typed into a host, a port and a connection mode. The scheme is
 * taken off first, then the rest is split into host and port, and the port text is checked as a
 * number. The mode follows from the scheme or, without one, from the port. The target is written
 * only after every check has passed, so a failure leaves it as it was.
 */
#include "mail/ServerName.h"

#include "mail/Texts.h"

namespace mail {

namespace {
// Accepts digits alone, so a sign or a space fails. Five digits give at most 99999, which fits an
// int, so the range can be checked after the loop. On failure port is left untouched.
bool parsePort(const QByteArray& text, quint16& port)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<quint16>(value);
    return true;
}

// Splits "host", "host:port", "[v6]", "[v6]:port" and a bare IPv6 address.
bool splitHostPort(const QByteArray& text, QByteArray& host, QByteArray& port, bool& hasPort)
{
    hasPort = false;
    if (text.startsWith('[')) {
        const int close = text.indexOf(']');
        if (close < 0)
            return false;
        // For "[::1]:995" the bracket closes at index 4, so the host is the three characters "::1"
        // and the rest is ":995".
        host = text.mid(1, close - 1);
        const QByteArray rest = text.mid(close + 1);
        if (rest.isEmpty())
            return true;
        if (!rest.startsWith(':'))
            return false;
        port = rest.mid(1);
        hasPort = true;
        return true;
    }
    // Exactly one colon separates host and port, as in "mail:110"; "::1" has two and is taken
    // whole as a host.
    const int colons = text.count(':');
    if (colons == 1) {
        const int at = text.indexOf(':');
        host = text.left(at);
        port = text.mid(at + 1);
        // Set even when nothing follows the colon, so "mail:" fails in parsePort instead of
        // getting the default port.
        hasPort = true;
        return true;
    }
    host = text; // no colon, or a bare IPv6 address
    return true;
}
} // namespace

Status parseServerName(const QByteArray& server, const Options& options, Target& target)
{
    const QString shown = QString::fromUtf8(server);
    QByteArray rest = server;
    enum class Scheme { None, Pop3, Pop3s } scheme = Scheme::None;
    // Eight bytes are the length of the longer scheme. Only this copy is lower-cased, so the host
    // keeps the spelling the user typed.
    const QByteArray lower = server.left(8).toLower();
    if (lower.startsWith("pop3s://")) {
        scheme = Scheme::Pop3s;
        rest = server.mid(8);
    } else if (lower.startsWith("pop3://")) {
        scheme = Scheme::Pop3;
        rest = server.mid(7);
    }

    QByteArray host, portText;
    bool hasPort = false;
    if (!splitHostPort(rest, host, portText, hasPort))
        return Status::failure(texts::badServerName(shown));
    quint16 port = 0;
    if (hasPort && !parsePort(portText, port))
        return Status::failure(texts::badServerName(shown));
    if (host.isEmpty() || host.contains('\0'))
        return Status::failure(texts::hostNotFound(QString::fromUtf8(host)));

    target.host = QString::fromUtf8(host);
    switch (scheme) {
    case Scheme::Pop3s:
        target.mode = Target::Mode::ImplicitTls;
        target.port = hasPort ? port : options.implicitTlsPort;
        break;
    case Scheme::Pop3:
        target.mode = Target::Mode::Plain;
        target.port = hasPort ? port : options.plainPort;
        break;
    case Scheme::None:
        if (!hasPort) {
            target.mode = Target::Mode::Race;
            target.port = 0;
        } else {
            target.port = port;
            // Port 995 means implicit TLS even when the options name another port for it.
            target.mode
                = (port == 995 || port == options.implicitTlsPort) ? Target::Mode::ImplicitTls : Target::Mode::Plain;
        }
        break;
    }
    return Status::success();
}

} // namespace mail
