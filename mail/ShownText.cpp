/*
 * Filters text one UTF-16 unit at a time; surrogates match neither test, so characters outside the
 * basic plane pass through whole.
 */
#include "mail/ShownText.h"

namespace {

bool isBidiFormatting(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isControl(char16_t c) { return (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c <= 0x9F); }

} // namespace

namespace mail {

QString shownText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (!isControl(c.unicode()) && !isBidiFormatting(c.unicode()))
            shown.append(c);
    }
    return shown;
}

} // namespace mail
