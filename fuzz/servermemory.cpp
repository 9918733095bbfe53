// The remembered-servers file: a host name and the file's bytes, cut at the
// first byte 0xFF. Whatever the file holds, remembering a host makes it known,
// keeps every fact that was known and every line of another kind, writes each
// fact once, and the two kinds of fact stay apart. Spellings that differ only
// in ASCII case are one host.
#include "fuzz/FuzzSupport.h"

#include "settings/ServerMemoryFile.h"

#include <QFile>
#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

// A line's kind: "tls" or "clear-login" before the first blank, or empty for any other line.
QByteArray kindOf(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    const qsizetype blank = text.indexOf(' ');
    const QByteArray kind = blank < 0 ? QByteArray() : text.left(blank);
    return kind == "tls" || kind == "clear-login" ? kind : QByteArray();
}

// The hosts that the file's lines of each kind name, as an earlier version wrote them.
struct Named {
    QList<QString> tls, clearLogin;
    QList<QByteArray> otherLines;
};

Named namedIn(const QByteArray& content)
{
    Named named;
    for (const QByteArray& line : content.split('\n')) {
        const QByteArray text = line.trimmed();
        const QByteArray kind = kindOf(line);
        const QString host = QString::fromUtf8(QByteArray::fromPercentEncoding(text.mid(kind.size() + 1)));
        if (kind == "tls")
            named.tls << host;
        else if (kind == "clear-login")
            named.clearLogin << host;
        else if (!text.isEmpty())
            named.otherLines << line;
    }
    return named;
}

// Every host that was known is known still; a file written anew holds each fact once.
void checkNothingForgotten(
    settings::ServerMemoryFile& memory, const Named& before, const QByteArray& after, bool written)
{
    for (const QString& host : before.tls)
        fuzz::check(memory.spokeTls(host), "a host that spoke TLS was forgotten", after);
    for (const QString& host : before.clearLogin)
        fuzz::check(memory.clearLoginAllowed(host), "a clear-text permission was forgotten", after);
    const QList<QByteArray> lines = after.split('\n');
    for (const QByteArray& line : before.otherLines)
        fuzz::check(lines.contains(line), "a line of another kind was changed", after);
    QSet<QByteArray> facts;
    for (const QByteArray& line : lines) {
        if (!written)
            break;
        if (kindOf(line).isEmpty())
            continue;
        fuzz::check(!facts.contains(line), "a fact written twice", after);
        facts.insert(line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts
        = fuzz::splitInput(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), 2);
    const QString host = QString::fromUtf8(parts[0]);
    // A host name is never empty: the server name's reader refuses that.
    if (host.isEmpty())
        return 0;
    const QByteArray& before = parts[1];

    settings::ServerMemoryFile memory(fuzz::workFolder());
    const QString path = memory.path();
    fuzz::check(fuzz::writeFile(path, before), "cannot write the file");
    fuzz::check(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner), "cannot make the file private");
    const Named named = namedIn(before);

    const bool tlsBefore = memory.spokeTls(host);
    const bool clearBefore = memory.clearLoginAllowed(host);
    QString asciiUpper = host;
    for (QChar& c : asciiUpper)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    fuzz::check(memory.spokeTls(asciiUpper) == tlsBefore, "host names compared with regard to case", host.toUtf8());

    fuzz::check(memory.rememberTls(host), "cannot remember a host", host.toUtf8());
    const QByteArray after = fuzz::readFile(path);
    fuzz::check(memory.spokeTls(host), "a host remembered is not known", host.toUtf8());
    fuzz::check(memory.spokeTls(asciiUpper), "a host remembered is not known in upper case", host.toUtf8());
    fuzz::check(memory.clearLoginAllowed(host) == clearBefore, "remembering TLS changed the clear-login fact", after);
    if (tlsBefore)
        fuzz::check(after == before, "a host known already was written again", after);
    checkNothingForgotten(memory, named, after, after != before);

    fuzz::check(memory.allowClearLogin(host), "cannot remember a permission", host.toUtf8());
    const QByteArray last = fuzz::readFile(path);
    fuzz::check(memory.clearLoginAllowed(host) && memory.spokeTls(host), "a fact was lost", last);
    checkNothingForgotten(memory, named, last, last != after || after != before);
    // Remembered again, nothing changes: what was written is already in its one spelling.
    fuzz::check(memory.rememberTls(asciiUpper) && fuzz::readFile(path) == last, "a known host was written again", last);
    return 0;
}
