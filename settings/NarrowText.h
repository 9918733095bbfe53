#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace settings {

// Texts cross into files and to the mail server as UTF-8 without a byte-order mark.
QByteArray toNarrow(const QString& text);

// Bytes from a file: UTF-8 when they are valid UTF-8, otherwise Shift-JIS (code
// page 932), so that values written on a Japanese Windows system still read right.
QString fromNarrow(QByteArrayView bytes);

// The text of the prefix that characterPrefixLength gives, read in the encoding
// fromNarrow chooses for the whole of bytes.
QString fromNarrowPrefix(QByteArrayView bytes, qsizetype limit);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(QByteArrayView bytes);

// The longest prefix of bytes of at most limit bytes that ends on a character
// boundary, in the encoding fromNarrow would choose for the whole of bytes.
qsizetype characterPrefixLength(QByteArrayView bytes, qsizetype limit);

} // namespace settings
