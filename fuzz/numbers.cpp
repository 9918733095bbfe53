// Numbers in settings texts: numericValue reads any text, in UTF-16 or in
// Latin-1, as a finite number, and numberText writes every number as text that
// reads back as the same number.
#include "fuzz/FuzzSupport.h"

#include "settings/NumericValue.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void checkWritten(double value)
{
    const QString text = numberText(value);
    fuzz::check(!text.isEmpty(), "an empty number text");
    for (const QChar c : text)
        fuzz::check(c.isDigit() || c == u'-' || c == u'.', "a number text of other characters", text.toUtf8());
    fuzz::check(!text.endsWith(u'.'), "a number text ends with its point", text.toUtf8());
    // NaN reads back as 0, infinities as the largest finite numbers.
    const double expected = std::isnan(value) ? 0.0 : std::fmax(-DBL_MAX, std::fmin(DBL_MAX, value));
    const double read = numericValue(text);
    fuzz::check(read == expected, "a number text reads back as another number", text.toUtf8());
    fuzz::check(
        text.contains(u'.') == (expected != std::trunc(expected)), "a point where there is no fraction", text.toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString latin1 = QString::fromLatin1(bytes);
    const double fromLatin1 = numericValue(latin1);
    fuzz::check(std::isfinite(fromLatin1), "a text read as a number that is not finite", bytes.toByteArray());
    checkWritten(fromLatin1);

    // The same bytes as UTF-16 code units, lone surrogates included.
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, (size / 2) * 2);
    const double fromUtf16 = numericValue(utf16);
    fuzz::check(std::isfinite(fromUtf16), "a text read as a number that is not finite", utf16.toUtf8());
    checkWritten(fromUtf16);

    // Only ASCII counts: the number in a text is the number in its ASCII form.
    QString ascii = utf16;
    for (QChar& c : ascii)
        if (c.unicode() >= 0x80 || c.unicode() == 0)
            c = QChar(0x1);
    fuzz::check(numericValue(ascii) == fromUtf16, "a character outside ASCII counts", utf16.toUtf8());

    // Any eight bytes are a double: every one, NaN and infinities too, writes and reads back.
    for (size_t at = 0; at + sizeof(double) <= size && at < 64; at += sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data + at, sizeof value);
        checkWritten(value);
    }
    return 0;
}
