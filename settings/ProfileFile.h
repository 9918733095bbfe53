#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The profile-file functions: text files of "[SECTION]" header lines and
// "key=value" lines. Section and key names match without regard to ASCII case;
// blanks and tabs around names and values are trimmed; a value in matching
// single or double quotes loses them; a line beginning with ";" is a comment.
// The first matching section and, in it, the first matching key count.
// Every call reads the file as it is at that moment.
namespace platform {

// Puts the value of key in section into buffer, cut to size - 1 bytes on a
// character boundary, or defaultValue when the file, section or key is missing.
// Returns the number of bytes put into buffer (0 for an empty value).
quint32 GetPrivateProfileStringA(QByteArrayView section, QByteArrayView key, QByteArrayView defaultValue,
    QByteArray& buffer, quint32 size, const QString& fileName);

// The leading decimal number of the value (an optional sign, then digits),
// saturated to 32 bits; 0 for a value that does not begin with a number;
// defaultValue when the file, section or key is missing or the value is empty.
qint32 GetPrivateProfileIntA(QByteArrayView section, QByteArrayView key, qint32 defaultValue, const QString& fileName);

// Sets key in section to value: the key's line is replaced where it stands, or
// the key is added at the end of its section, or the section with the key at the
// end of the file. Every other line stays byte for byte. The file is created,
// readable and writable by its owner only, when its folder exists; the change
// is atomic (old or new file, never a mixture). False when nothing was written,
// also for a name or value that would break the file's lines.
bool WritePrivateProfileStringA(
    QByteArrayView section, QByteArrayView key, QByteArrayView value, const QString& fileName);

} // namespace platform
