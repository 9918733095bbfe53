#include "settings/ProfileFile.h"

#include "settings/FileAccess.h"
#include "settings/NarrowText.h"
#include "settings/WipedBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

struct Line {
    qsizetype start = 0; // offset of the line in the file
    qsizetype contentEnd = 0; // offset of its line end (or of the end of the file)
    qsizetype end = 0; // offset after its line end
};

enum class LineKind { Other, Section, Entry };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QByteArrayView name; // section or key name, trimmed
    QByteArrayView value; // entry value, trimmed
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Lines end at LF, CR LF or a lone CR.
QList<Line> splitLines(QByteArrayView bytes)
{
    QList<Line> lines;
    qsizetype start = 0;
    // A byte-order mark from an editor is not part of the first line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        start = 3;
    qsizetype i = start;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            qsizetype end = i + 1;
            if (c == '\r' && end < bytes.size() && bytes[end] == '\n')
                ++end;
            lines.append({ start, i, end });
            start = i = end;
        } else {
            ++i;
        }
    }
    if (start < bytes.size())
        lines.append({ start, bytes.size(), bytes.size() });
    return lines;
}

ParsedLine parse(QByteArrayView content)
{
    const QByteArrayView text = trimmed(content);
    if (text.startsWith('[')) {
        QByteArrayView name = text.sliced(1);
        const qsizetype close = name.indexOf(']');
        if (close >= 0)
            name.truncate(close);
        return { LineKind::Section, trimmed(name), {} };
    }
    if (text.startsWith(';'))
        return {};
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return {};
    return { LineKind::Entry, trimmed(text.first(equals)), trimmed(text.sliced(equals + 1)) };
}

using settings::WipedBytes;

// The ID file may hold a password: the file's bytes are wiped when they go.
struct Profile {
    WipedBytes file;
    QList<Line> lines;

    QByteArrayView bytes() const { return file.bytes(); }
    QByteArrayView content(const Line& l) const { return bytes().sliced(l.start, l.contentEnd - l.start); }
    ParsedLine parsed(qsizetype index) const { return parse(content(lines.at(index))); }

    // Index of the first header of section, or -1.
    qsizetype findSection(QByteArrayView section) const
    {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const ParsedLine p = parsed(i);
            if (p.kind == LineKind::Section && sameName(p.name, section))
                return i;
        }
        return -1;
    }

    // Index after the last line of the section that begins at header.
    qsizetype sectionEnd(qsizetype header) const
    {
        qsizetype i = header + 1;
        while (i < lines.size() && parsed(i).kind != LineKind::Section)
            ++i;
        return i;
    }

    qsizetype findKey(qsizetype header, QByteArrayView key) const
    {
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i) {
            const ParsedLine p = parsed(i);
            if (p.kind == LineKind::Entry && sameName(p.name, key))
                return i;
        }
        return -1;
    }
};

// The profile in the file, or why it could not be read.
struct Loaded {
    std::optional<Profile> profile;
    settings::Refusal refusal = settings::Refusal::Missing;
};

Loaded loadProfile(const QString& fileName)
{
    settings::FileContent content = settings::readSettingsFile(fileName);
    if (!content.bytes)
        return { std::nullopt, content.refusal };
    Profile profile { WipedBytes(std::move(*content.bytes)), {} };
    profile.lines = splitLines(profile.bytes());
    return { std::move(profile), settings::Refusal::None };
}

QByteArrayView unquoted(QByteArrayView value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

// The stored value of key, quotes removed, wiped when it goes; nothing when the
// file, section or key is missing.
std::optional<WipedBytes> lookUp(QByteArrayView section, QByteArrayView key, const QString& fileName)
{
    const std::optional<Profile> profile = loadProfile(fileName).profile;
    if (!profile)
        return std::nullopt;
    const qsizetype header = profile->findSection(section);
    if (header < 0)
        return std::nullopt;
    const qsizetype line = profile->findKey(header, key);
    if (line < 0)
        return std::nullopt;
    return WipedBytes(unquoted(profile->parsed(line).value).toByteArray());
}

bool breaksLines(QByteArrayView v) { return v.contains('\r') || v.contains('\n') || v.contains('\0'); }

QByteArrayView lineEndOf(const Profile& profile)
{
    for (const Line& l : profile.lines) {
        if (l.end > l.contentEnd)
            return profile.bytes().sliced(l.contentEnd, l.end - l.contentEnd);
    }
    return "\r\n";
}

// An entry to store: its section's and key's names, trimmed, and its value.
struct Entry {
    QByteArrayView section;
    QByteArrayView key;
    QByteArrayView value;
};

// Whether the entry can be written so that it reads back as itself and as
// nothing else.
bool storable(const Entry& entry)
{
    if (entry.section.isEmpty() || breaksLines(entry.section) || entry.section.contains(']'))
        return false;
    if (entry.key.isEmpty() || breaksLines(entry.key) || entry.key.contains('=') || entry.key.startsWith('[')
        || entry.key.startsWith(';'))
        return false;
    return !breaksLines(entry.value);
}

// The profile with the entry in it, as pieces of the old file and of the entry:
// in place of the key's line, else after the section's last line that is not
// blank, else in a new section at the end of the file.
QList<QByteArrayView> piecesWith(const Profile& profile, const Entry& entry)
{
    const QByteArrayView all = profile.bytes();
    QList<QByteArrayView> pieces;
    const auto addEntry = [&] { pieces << entry.key << "=" << entry.value; };
    const qsizetype header = profile.findSection(entry.section);
    const qsizetype keyLine = header < 0 ? -1 : profile.findKey(header, entry.key);
    if (keyLine >= 0) {
        const Line& l = profile.lines.at(keyLine);
        pieces << all.first(l.start);
        addEntry();
        pieces << all.sliced(l.contentEnd);
        return pieces;
    }
    const QByteArrayView eol = lineEndOf(profile);
    qsizetype insertAt = all.size();
    qsizetype after = -1;
    if (header >= 0) {
        after = profile.sectionEnd(header) - 1;
        while (after > header && trimmed(profile.content(profile.lines.at(after))).isEmpty())
            --after;
        insertAt = profile.lines.at(after).end;
    } else if (!profile.lines.isEmpty()) {
        after = profile.lines.size() - 1;
    }
    const bool needsLineEnd = after >= 0 && profile.lines.at(after).end == profile.lines.at(after).contentEnd;
    pieces << all.first(insertAt);
    if (needsLineEnd)
        pieces << eol;
    if (header < 0)
        pieces << "[" << entry.section << "]" << eol;
    // A lone CR before a line that begins with LF would join the two into one
    // line end and take that line away: CR LF ends the new line there instead.
    const QByteArrayView entryEnd = eol == "\r" && all.sliced(insertAt).startsWith('\n') ? "\r\n" : eol;
    addEntry();
    pieces << entryEnd << all.sliced(insertAt);
    return pieces;
}

// The pieces joined in one buffer of the right size, so that no copy of the
// file's secrets is left unwiped.
WipedBytes joined(const QList<QByteArrayView>& pieces)
{
    qsizetype size = 0;
    for (const QByteArrayView piece : pieces)
        size += piece.size();
    WipedBytes out(QByteArray(size, Qt::Uninitialized));
    unsigned char* at = out.data();
    for (const QByteArrayView piece : pieces) {
        if (!piece.isEmpty())
            std::memcpy(at, piece.data(), size_t(piece.size()));
        at += piece.size();
    }
    return out;
}

qint32 leadingNumber(QByteArrayView digits)
{
    const bool negative = digits.startsWith('-');
    if (negative || digits.startsWith('+'))
        digits = digits.sliced(1);
    qint64 magnitude = 0;
    const qint64 limit = negative ? qint64(std::numeric_limits<qint32>::max()) + 1 : std::numeric_limits<qint32>::max();
    for (const char c : digits) {
        if (c < '0' || c > '9')
            break;
        magnitude = std::min(limit, magnitude * 10 + (c - '0'));
    }
    return qint32(negative ? -magnitude : magnitude);
}

} // namespace

namespace settings {

ProfileFile::ProfileFile(QString path)
    : m_path(std::move(path))
{
}

std::optional<QString> ProfileFile::value(const QString& section, const QString& key, qsizetype maxBytes) const
{
    const std::optional<WipedBytes> stored = lookUp(toNarrow(section), toNarrow(key), m_path);
    if (!stored)
        return std::nullopt;
    return fromNarrowPrefix(stored->bytes(), maxBytes);
}

qint32 ProfileFile::number(const QString& section, const QString& key, qint32 fallback) const
{
    const std::optional<WipedBytes> stored = lookUp(toNarrow(section), toNarrow(key), m_path);
    if (!stored || stored->isEmpty())
        return fallback;
    return leadingNumber(stored->bytes());
}

bool ProfileFile::setValue(const QString& section, const QString& key, const QString& value)
{
    const QByteArray sectionBytes = toNarrow(section);
    const QByteArray keyBytes = toNarrow(key);
    const WipedBytes valueBytes(toNarrow(value));
    const Entry entry { trimmed(sectionBytes), trimmed(keyBytes), valueBytes.bytes() };
    if (!storable(entry))
        return false;

    Loaded loaded = loadProfile(m_path);
    if (!loaded.profile) {
        // Present but refused or unreadable: its content must not be lost.
        if (loaded.refusal != Refusal::Missing)
            return false;
        loaded.profile = Profile {};
    }
    const WipedBytes out = joined(piecesWith(*loaded.profile, entry));
    return loaded.profile->bytes() == out.bytes() || replaceFileContents(m_path, out.bytes(), NewFileAccess::OwnerOnly);
}

} // namespace settings
