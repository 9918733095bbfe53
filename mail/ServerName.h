#pragma once

// Where to connect, read from the server name as the user typed it.

#include "mail/Options.h"
#include "mail/Status.h"

#include <QByteArray>
#include <QString>

namespace mail {

// Where to connect, read from the server name as the user typed it:
//   pop3s://host[:port]  implicit TLS, default port 995
//   pop3://host[:port]   default port 110, STLS whenever offered
//   host:port            implicit TLS on port 995, else as pop3://
//   host                 race implicit TLS on 995 against 110
// "[v6]:port" gives a port to an IPv6 address; a bare IPv6 address is a host.
struct Target {
    enum class Mode { ImplicitTls, Plain, Race };
    QString host; // as typed, for texts and the certificate name check
    quint16 port = 0; // unused for Race
    Mode mode = Mode::Plain;
};

Status parseServerName(const QByteArray& server, const Options& options, Target& target);

} // namespace mail
