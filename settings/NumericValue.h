#pragma once

#include <QString>

// The number with which a text begins (sign, digits, decimal point, exponent;
// "&H" / "&O" for hexadecimal and octal); blanks, tabs and line feeds anywhere
// are ignored; 0 for a text that does not begin with a number.
double numericValue(const QString& text);

// A number written back as text: plain decimal, no leading blank, no decimal
// point for a whole number ("0", "10", "100").
QString numberText(double value);
