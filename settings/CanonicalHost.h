#pragma once

#include <QString>

namespace settings {

// One spelling for each address a server name can stand for, the key under which
// the server memory keeps what it knows:
// - a name goes through IDNA (full-width letters and dots folded, lower case, the
//   ASCII form of international names); one that IDNA refuses is folded by NFKC
//   and set in lower case; trailing dots go;
// - an IPv6 literal, with or without brackets, is written as inet_ntop writes it,
//   and one that maps an IPv4 address counts as that address;
// - an IPv4 address in any form that inet_aton reads ("127.1", "0x7f.0.0.1",
//   "2130706433") is written in four decimal parts.
QString canonicalHost(const QString& host);

} // namespace settings
