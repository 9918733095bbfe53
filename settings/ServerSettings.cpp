/*
 * Loads and saves the server fields as CR LF lines, each a five-character key and its value.
 * Loading takes the bytes through line splitting, decoding from the narrow encoding, key matching
 * and a length cut before they reach the shared serverSettings(), so a call overwrites what the
 * process holds there. Saving runs the other way and writes the keys that loading looks for, so
 * the two must change together.
 */
#include "settings/ServerSettings.h"

#include "settings/FileAccess.h"
#include "settings/NarrowText.h"
#include "settings/NumericValue.h"

#include <QList>

#include <cmath>

namespace {

// Resolved against the working directory at each access.
const QString fileName = QStringLiteral("zemlot.ini");
constexpr qsizetype valueLimit = 100;

// A CR ends a line; an LF right after it belongs to that line end.
QList<QByteArrayView> splitLines(QByteArrayView bytes)
{
    // A lone LF does not split: "a\r\nb\nc\r" gives "a" and "b\nc", with no empty entry after the
    // last CR. The views point into the caller's buffer, which must outlive the list.
    QList<QByteArrayView> lines;
    while (!bytes.isEmpty()) {
        const qsizetype cr = bytes.indexOf('\r');
        if (cr < 0) {
            lines.append(bytes);
            break;
        }
        lines.append(bytes.first(cr));
        bytes = bytes.sliced(cr + 1);
        if (bytes.startsWith('\n'))
            bytes = bytes.sliced(1);
    }
    return lines;
}

// At most limit characters; a character outside the basic plane counts as one.
QString firstCharacters(const QString& text, qsizetype limit)
{
    qsizetype units = 0;
    for (qsizetype n = 0; n < limit && units < text.size(); ++n)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate())
            ? 2
            : 1;
    return text.left(units);
}

qint16 apopValue(const QString& text)
{
    // Nearest integer, a half to the even neighbour; beyond 16 bits, the nearest end.
    const double rounded = std::nearbyint(numericValue(text));
    // Clamped before the cast, since converting an out-of-range double to qint16 is undefined. 2.5
    // gives 2, 3.5 gives 4 and 40000 gives 32767.
    return qint16(std::fmax(-32768.0, std::fmin(32767.0, rounded)));
}

} // namespace

void loadServerSettings()
{
    const std::optional<QByteArray> bytes = settings::readRegularFile(fileName);
    if (!bytes)
        return;
    QByteArrayView content = *bytes;
    // Left in place, the UTF-8 mark would join the first key and that line would match nothing.
    if (content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3);
    for (const QByteArrayView raw : splitLines(content)) {
        const QString line = settings::fromNarrow(raw);
        const QStringView key = QStringView(line).left(5);
        // A bare "SMTP=" passes with an empty value and clears the field. Keys match exactly, case
        // included, and the last of repeated keys wins.
        if (line.size() < 5)
            continue;
        const QString value = firstCharacters(line.mid(5), valueLimit);
        if (key == u"SMTP=")
            serverSettings().smtpServer = value;
        else if (key == u"POP3=")
            serverSettings().pop3Server = value;
        else if (key == u"MAIL=")
            serverSettings().mailAddress = value;
        else if (key == u"APOP=")
            serverSettings().useApop = apopValue(value);
    }
}

void saveServerSettings()
{
    QByteArray bytes;
    bytes += "SMTP=" + settings::toNarrow(serverSettings().smtpServer) + "\r\n";
    bytes += "POP3=" + settings::toNarrow(serverSettings().pop3Server) + "\r\n";
    bytes += "MAIL=" + settings::toNarrow(serverSettings().mailAddress) + "\r\n";
    bytes += "APOP=" + QByteArray::number(serverSettings().useApop) + "\r\n";
    settings::replaceFileContents(fileName, bytes, settings::NewFileAccess::Shared);
}
