#include "settings/NumericValue.h"

#include <QLocale>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

bool isDigit(char c, int base)
{
    if (base == 16)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return c >= '0' && c < char('0' + base);
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

double saturated(double v)
{
    if (std::isnan(v))
        return 0.0;
    return std::fmax(-DBL_MAX, std::fmin(DBL_MAX, v));
}

// "&H1F", "&o17": digits of the base up to the first that is not one.
double radixValue(const std::string& s, size_t i, int base)
{
    double value = 0.0;
    for (; i < s.size() && isDigit(s[i], base); ++i)
        value = value * base + digitValue(s[i]);
    return saturated(value);
}

double decimalValue(const std::string& s)
{
    // The number's own characters, in the C locale's form for strtod.
    std::string number;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        number += s[i++];
    size_t digits = 0;
    for (; i < s.size() && isDigit(s[i], 10); ++i, ++digits)
        number += s[i];
    if (i < s.size() && s[i] == '.') {
        number += s[i++];
        for (; i < s.size() && isDigit(s[i], 10); ++i, ++digits)
            number += s[i];
    }
    if (digits == 0)
        return 0.0;
    // The exponent, as classic BASIC writes it: E or D, either case; it counts only with digits.
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exponent += s[j++];
        const size_t first = j;
        for (; j < s.size() && isDigit(s[j], 10); ++j)
            exponent += s[j];
        if (j > first)
            number += exponent;
    }
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const double value = strtod_l(number.c_str(), nullptr, c);
    return value == 0.0 ? 0.0 : saturated(value);
}

} // namespace

double numericValue(const QString& text)
{
    // Blanks, tabs and line feeds do not count; any other character outside
    // ASCII ends the number.
    std::string s;
    s.reserve(size_t(text.size()));
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == ' ' || u == '\t' || u == '\n')
            continue;
        s += (u > 0 && u < 0x80) ? char(u) : '\x01';
    }
    if (!s.empty() && s[0] == '&') {
        if (s.size() >= 2 && (s[1] == 'H' || s[1] == 'h'))
            return radixValue(s, 2, 16);
        if (s.size() >= 2 && (s[1] == 'O' || s[1] == 'o'))
            return radixValue(s, 2, 8);
        return 0.0;
    }
    return decimalValue(s);
}

QString numberText(double value)
{
    if (std::isnan(value) || value == 0.0)
        return QStringLiteral("0");
    // Shortest digits that read back as the same number, never an exponent.
    return QString::number(saturated(value), 'f', QLocale::FloatingPointShortest);
}
