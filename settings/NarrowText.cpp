#include "settings/NarrowText.h"

#include <QStringDecoder>

namespace settings {

QByteArray toNarrow(const QString& text) { return text.toUtf8(); }

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString ignored = decoder(bytes);
    return !decoder.hasError();
}

namespace {

// A file's own byte-order mark is skipped by its reader; here U+FEFF is a
// character of the text like any other.
QString fromUtf8(QByteArrayView bytes, bool* failed = nullptr)
{
    QStringDecoder utf8(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (failed)
        *failed = utf8.hasError();
    return text;
}

// ICU's "Shift_JIS" is the Windows table: 0x8160 is U+FF5E, NEC and IBM rows included.
QString fromShiftJis(QByteArrayView bytes)
{
    QStringDecoder shiftJis("Shift_JIS", QStringDecoder::Flag::Stateless);
    if (!shiftJis.isValid())
        return fromUtf8(bytes);
    return shiftJis(bytes);
}

} // namespace

QString fromNarrow(QByteArrayView bytes)
{
    bool failed = false;
    QString text = fromUtf8(bytes, &failed);
    return failed ? fromShiftJis(bytes) : text;
}

QString fromNarrowPrefix(QByteArrayView bytes, qsizetype limit)
{
    const QByteArrayView prefix = bytes.first(characterPrefixLength(bytes, limit));
    // The prefix of a Shift-JIS value may look like UTF-8 by itself; it is read as the whole is.
    return isValidUtf8(bytes) ? fromUtf8(prefix) : fromShiftJis(prefix);
}

static bool isShiftJisLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

qsizetype characterPrefixLength(QByteArrayView bytes, qsizetype limit)
{
    if (limit <= 0)
        return 0;
    if (bytes.size() <= limit)
        return bytes.size();
    if (isValidUtf8(bytes)) {
        qsizetype n = limit;
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
        return n;
    }
    qsizetype n = 0;
    while (n < bytes.size()) {
        const qsizetype step = isShiftJisLeadByte(static_cast<unsigned char>(bytes[n])) ? 2 : 1;
        if (n + step > limit)
            break;
        n += step;
    }
    return n;
}

} // namespace settings
