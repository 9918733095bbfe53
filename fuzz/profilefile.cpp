// The profile layer over a real file. The input is a section name, a key, a
// value and the file's bytes, cut at bytes 0xFF.
// - A value read is at most valueLimit bytes of the file, cut on a character
//   boundary: a prefix of the whole value.
// - A written value without CR, LF or NUL reads back trimmed, unquoted and cut;
//   a value with one is refused and the file stays as it was.
// - A write changes the key's own line only, or adds the key (and its section)
//   in one place: every other line stays byte for byte.
#include "fuzz/FuzzSupport.h"

#include "settings/FileAccess.h"
#include "settings/ProfileFile.h"

#include <cstddef>
#include <cstdint>

using settings::ProfileFile;

namespace {

// Lines with their line ends: LF, CR LF or a lone CR.
QList<QByteArray> linesOf(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        if (bytes[i] == '\n' || bytes[i] == '\r') {
            lines.append(bytes.sliced(start, i + 1 - start).toByteArray());
            start = i + 1;
        }
    }
    if (start < bytes.size())
        lines.append(bytes.sliced(start).toByteArray());
    return lines;
}

QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimmedBlanks(QString text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// The value as it reads back: blanks and tabs trimmed, matching quotes removed,
// then the most whole characters that fit in valueLimit bytes of UTF-8.
QString expectedReadBack(const QString& written)
{
    QString v = trimmedBlanks(written);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    QString out;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < v.size();) {
        const qsizetype units = (v.at(i).isHighSurrogate() && i + 1 < v.size()) ? 2 : 1;
        const qsizetype n = v.mid(i, units).toUtf8().size();
        if (bytes + n > ProfileFile::valueLimit)
            break;
        out += v.mid(i, units);
        bytes += n;
        i += units;
    }
    return out;
}

bool namesUsable(const QString& section, const QString& key)
{
    const QString s = trimmedBlanks(section);
    const QString k = trimmedBlanks(key);
    const auto breaks = [](const QString& t) { return t.contains(u'\r') || t.contains(u'\n') || t.contains(QChar(0)); };
    return !s.isEmpty() && !breaks(s) && !s.contains(u']') && !k.isEmpty() && !breaks(k) && !k.contains(u'=')
        && !k.startsWith(u'[') && !k.startsWith(u';');
}

// utf8: the stored value is known to be UTF-8 (this run wrote it).
void checkRead(const ProfileFile& profile, const QString& section, const QString& key, bool utf8)
{
    const std::optional<QString> cut = profile.value(section, key);
    const std::optional<QString> whole = profile.value(section, key, qsizetype(1) << 30);
    fuzz::check(cut.has_value() == whole.has_value(), "a value found with one limit and not with another");
    if (!cut)
        return;
    fuzz::check(whole->startsWith(*cut), "a value read is not a prefix of the whole value", cut->toUtf8());
    // Every character takes one byte of the file at least; a UTF-8 value takes its own bytes.
    fuzz::check(cut->size() <= ProfileFile::valueLimit, "a value read is longer than the limit", cut->toUtf8());
    if (utf8) {
        fuzz::check(cut->toUtf8().size() <= ProfileFile::valueLimit, "a value read is longer than the limit in bytes",
            cut->toUtf8());
        if (*cut != *whole) {
            const qsizetype next = whole->at(cut->size()).isHighSurrogate() ? 2 : 1;
            fuzz::check(whole->left(cut->size() + next).toUtf8().size() > ProfileFile::valueLimit,
                "a value read is cut shorter than the limit needs", cut->toUtf8());
        }
    }
}

void checkLinesKept(const QByteArray& before, const QByteArray& after, const QString& section, const QString& key,
    const QString& value, bool keyExisted)
{
    const QByteArray entry = trimmedBlanks(key).toUtf8() + '=' + value.toUtf8();
    const QByteArray header = '[' + trimmedBlanks(section).toUtf8() + ']';
    // A byte-order mark stays in front of whatever follows it.
    const QByteArray mark = "\xEF\xBB\xBF";
    const bool marked = before.startsWith(mark) && after.startsWith(mark);
    QList<QByteArray> old = linesOf(QByteArrayView(before).sliced(marked ? 3 : 0));
    QList<QByteArray> now = linesOf(QByteArrayView(after).sliced(marked ? 3 : 0));
    // Lines the same from the start and from the end are kept; what is left between them is the change.
    while (!old.isEmpty() && !now.isEmpty() && old.front() == now.front()) {
        old.removeFirst();
        now.removeFirst();
    }
    while (!old.isEmpty() && !now.isEmpty() && old.back() == now.back()) {
        old.removeLast();
        now.removeLast();
    }
    if (old.isEmpty() && now.isEmpty())
        return; // the file was not changed: the key held this value
    if (keyExisted) {
        // The key's line, and only it, has its value replaced and keeps its line end.
        fuzz::check(old.size() == 1 && now.size() == 1, "a write changed more than the key's line", after);
        fuzz::check(withoutLineEnd(now.front()) == entry, "the key's line is not key=value", after);
        fuzz::check(now.front().mid(entry.size()) == old.front().mid(withoutLineEnd(old.front()).size()),
            "the key's line lost its line end", after);
        return;
    }
    // Added: the last line of the file may gain a line end, then come the
    // section's header (when it is new) and the key's line.
    fuzz::check(old.size() <= 1, "a write dropped a line", after);
    if (old.size() == 1) {
        const bool lineEndAdded = old.front() == withoutLineEnd(old.front()) && !now.isEmpty()
            && withoutLineEnd(now.front()) == old.front() && now.front() != old.front();
        fuzz::check(lineEndAdded, "a write dropped or changed a line", after);
        now.removeFirst();
    }
    const QList<QByteArray> withHeader { header, entry };
    const QList<QByteArray> alone { entry };
    QList<QByteArray> added;
    for (const QByteArray& line : now)
        added.append(withoutLineEnd(line));
    fuzz::check(added == alone || added == withHeader, "a write added other lines than the key and its section", after);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts
        = fuzz::splitInput(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), 4);
    const QString section = QString::fromUtf8(parts[0]);
    const QString key = QString::fromUtf8(parts[1]);
    const QString value = QString::fromUtf8(parts[2]);
    const QByteArray& before = parts[3];

    const QString path = fuzz::workFolder() + QStringLiteral("/test.ini");
    fuzz::check(fuzz::writeFile(path, before), "cannot write the file");
    ProfileFile profile(path);

    checkRead(profile, section, key, false);
    const bool keyExisted = profile.value(trimmedBlanks(section), trimmedBlanks(key)).has_value();

    const bool breaksLines = value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0));
    const bool written = profile.setValue(section, key, value);
    const QByteArray after = fuzz::readFile(path);
    // A file that would grow beyond the size limit is not written either.
    const bool fits
        = before.size() + parts[0].size() + parts[1].size() + parts[2].size() + 16 <= settings::fileSizeLimit;
    const bool usable = namesUsable(section, key) && !breaksLines;
    if (!written && usable && !fits)
        return 0;
    fuzz::check(written == usable, written ? "a write that breaks lines was taken" : "a sound write was refused");
    if (!written) {
        fuzz::check(after == before, "a refused write changed the file", after);
        return 0;
    }
    const std::optional<QString> read = profile.value(trimmedBlanks(section), trimmedBlanks(key));
    fuzz::check(read.has_value(), "a written key is missing", after);
    fuzz::check(
        *read == expectedReadBack(value), "a written value reads back otherwise", read->toUtf8() + " in " + after);
    checkLinesKept(before, after, section, key, value, keyExisted);
    checkRead(profile, trimmedBlanks(section), trimmedBlanks(key), true);
    return 0;
}
