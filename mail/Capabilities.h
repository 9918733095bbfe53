#pragma once

// What a server says it can do, from its reply to CAPA (RFC 2449).
//
// The names of its capabilities, in upper case; a server without CAPA announces none.

#include <QByteArray>
#include <QList>
#include <QSet>

namespace mail {

class Capabilities {
public:
    // One line of the reply: its first word names a capability, the rest are its arguments.
    void add(const QByteArray& line)
    {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (!words.isEmpty() && !words.first().isEmpty())
            m_names.insert(words.first().toUpper());
    }
    // name in upper case, as RFC 2449 writes it: "STLS", "PIPELINING".
    bool has(const QByteArray& name) const { return m_names.contains(name); }
    const QSet<QByteArray>& names() const { return m_names; }

private:
    QSet<QByteArray> m_names;
};

} // namespace mail
