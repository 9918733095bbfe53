#include "settings/CanonicalHost.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <utility>

namespace settings {

namespace {

bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

QString ipv4Text(const in_addr& address)
{
    char text[INET_ADDRSTRLEN];
    return QString::fromLatin1(::inet_ntop(AF_INET, &address, text, sizeof text));
}

// What the resolver takes for an IPv4 address: inet_aton's forms, and nothing after them.
bool readIpv4(const QByteArray& text, in_addr& address)
{
    if (text.isEmpty() || text.front() < '0' || text.front() > '9')
        return false;
    const bool plain = std::all_of(text.cbegin(), text.cend(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'x' || c == '.'; });
    return plain && ::inet_aton(text.constData(), &address) != 0;
}

// One step of the folding; a name that IDNA refused may pass once NFKC has folded it.
QString folded(const QString& host)
{
    QString name = host;
    if (name.size() > 2 && name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (isAscii(name)) {
        name = name.toLower();
    } else {
        // As the connection looks the name up: its ASCII form.
        const QByteArray ace = QUrl::toAce(name);
        name = ace.isEmpty() ? name.normalized(QString::NormalizationForm_KC).toLower() : QString::fromLatin1(ace);
    }
    while (name.size() > 1 && name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (!isAscii(name))
        return name;
    const QByteArray text = name.toLatin1();
    in6_addr v6 {};
    if (text.contains(':') && ::inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            in_addr v4 {};
            std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
            return ipv4Text(v4);
        }
        char written[INET6_ADDRSTRLEN];
        return QString::fromLatin1(::inet_ntop(AF_INET6, &v6, written, sizeof written));
    }
    in_addr v4 {};
    if (readIpv4(text, v4))
        return ipv4Text(v4);
    return name;
}

} // namespace

QString canonicalHost(const QString& host)
{
    // Folded until nothing changes, so that a key read back from the file is its own key.
    QString key = folded(host);
    for (int step = 0; step < 4; ++step) {
        QString again = folded(key);
        if (again == key)
            break;
        key = std::move(again);
    }
    return key;
}

} // namespace settings
