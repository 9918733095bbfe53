// The server-name table: "pop3s://" and "pop3://" schemes, ports, IPv6
// addresses in brackets. Any name either fails or gives a host that is part
// of it, a port that it names or the scheme's default, and the scheme's mode.
#include "fuzz/FuzzSupport.h"

#include "mail/ServerName.h"

#include <cstddef>
#include <cstdint>

using mail::Target;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray server(reinterpret_cast<const char*>(data), qsizetype(size));
    mail::Options options;
    options.implicitTlsPort = 995;
    options.plainPort = 110;
    Target target;
    const mail::Status status = mail::parseServerName(server, options, target);
    if (!status.ok()) {
        fuzz::check(!status.text().isEmpty(), "a refused name without a text", server);
        return 0;
    }

    // The structure is checked where the name's bytes are its text.
    if (QString::fromUtf8(server).toUtf8() != server)
        return 0;
    const QByteArray lower = server.toLower();
    const bool pop3s = lower.startsWith("pop3s://");
    const bool pop3 = lower.startsWith("pop3://");
    const QByteArray rest = server.mid(pop3s ? 8 : pop3 ? 7 : 0);
    const QByteArray host = target.host.toUtf8();
    fuzz::check(!host.isEmpty() && !host.contains('\0'), "an empty host or one with NUL", server);
    fuzz::check(rest.contains(host), "a host that is not in the name", server);

    // The port the name gives, if any: after "]:" for a bracketed host, after its one colon otherwise.
    QByteArray portText;
    bool hasPort = false;
    if (rest.startsWith('[')) {
        fuzz::check(rest.mid(1).startsWith(host) && rest.mid(host.size() + 1, 1) == "]", "a bracketed host cut wrongly",
            server);
        const QByteArray after = rest.mid(host.size() + 2);
        fuzz::check(after.isEmpty() || after.startsWith(':'), "text after the brackets taken", server);
        hasPort = !after.isEmpty();
        portText = after.mid(1);
    } else if (rest.count(':') == 1) {
        hasPort = true;
        fuzz::check(rest == host + ':' + rest.mid(rest.indexOf(':') + 1), "a host and port split wrongly", server);
        portText = rest.mid(rest.indexOf(':') + 1);
    } else {
        fuzz::check(host == rest, "a name without a port that is not all host", server);
    }
    if (hasPort) {
        bool ok = !portText.isEmpty() && portText.size() <= 5;
        for (const char c : portText)
            ok = ok && c >= '0' && c <= '9';
        const uint port = portText.toUInt();
        fuzz::check(ok && port >= 1 && port <= 65535, "a port that is not 1 to 65535 taken", server);
        fuzz::check(target.port == port, "a port other than the one named", server);
    }

    if (pop3s) {
        fuzz::check(target.mode == Target::Mode::ImplicitTls, "pop3:// does not give implicit TLS", server);
        fuzz::check(hasPort || target.port == 995, "pop3s:// without a port is not 995", server);
    } else if (pop3) {
        fuzz::check(target.mode == Target::Mode::Plain, "pop3:// is not plain", server);
        fuzz::check(hasPort || target.port == 110, "pop3:// without a port is not 110", server);
    } else if (!hasPort) {
        fuzz::check(target.mode == Target::Mode::Race, "a bare host does not race", server);
    } else {
        const Target::Mode expected = target.port == 995 ? Target::Mode::ImplicitTls : Target::Mode::Plain;
        fuzz::check(target.mode == expected, "host:port is not TLS on 995 and plain elsewhere", server);
    }
    return 0;
}
