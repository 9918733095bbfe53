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

QString fromNarrow(QByteArrayView bytes)
{
    // A file's own byte-order mark is skipped by its reader; here U+FEFF is a
    // character of the text like any other.
    QStringDecoder utf8(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // ICU's "Shift_JIS" is the Windows table: 0x8160 is U+FF5E, NEC and IBM rows included.
    QStringDecoder shiftJis("Shift_JIS", QStringDecoder::Flag::Stateless);
    if (!shiftJis.isValid())
        return text;
    return shiftJis(bytes);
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
