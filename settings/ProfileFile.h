#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace settings {

// A profile file: "[SECTION]" header lines and "key=value" lines. Section and key
// names match without regard to ASCII case; blanks and tabs around names and values
// are trimmed; a value in matching single or double quotes loses them; a line
// beginning with ";" is a comment; lines end at LF, CR LF or a lone CR; a byte-order
// mark at the start is skipped. The first matching section and, in it, the first
// matching key count. Names and values go into the file as UTF-8; values read back
// as UTF-8, or as Shift-JIS when their bytes are not valid UTF-8 (see fromNarrow).
// Every call reads or writes the file as it is at that moment; nothing is cached.
// The file is read and written under the rules of readRegularFile and
// replaceFileContents: a file that they refuse counts as one that cannot be read.
class ProfileFile {
public:
    explicit ProfileFile(QString path);

    // The most bytes of the file that a value is read with unless the caller asks for more.
    static constexpr qsizetype valueLimit = 255;

    // The value of key in section, cut to at most maxBytes bytes of the file on a
    // character boundary (UTF-8, or Shift-JIS for a value that is not valid UTF-8).
    // Nothing when the file, the section or the key is missing, or the file cannot be read.
    std::optional<QString> value(const QString& section, const QString& key, qsizetype maxBytes = valueLimit) const;

    // The leading decimal number of the value (an optional sign, then digits),
    // saturated to 32 bits; 0 for a value that does not begin with a number;
    // fallback when the file, the section or the key is missing or the value is empty.
    qint32 number(const QString& section, const QString& key, qint32 fallback = 0) const;

    // Sets key in section to value: the key's line is replaced where it stands, or the
    // key is added after the section's last line that is not blank, or the section with
    // the key at the end of the file, with the file's own line end. Every other line
    // stays byte for byte, and a file that would not change is not written. A new file,
    // readable and writable by its owner only, is made when its folder exists; the change
    // is atomic (old or new file, never a mixture). False when nothing was written: a
    // name or value that would break the file's lines (CR, LF or NUL anywhere, "]" in the
    // section, "=" in the key or a key beginning with "[" or ";", an empty name), an
    // existing file that cannot be read, is not a regular file or is refused by the
    // rules of readSettingsFile, a file that would grow beyond fileSizeLimit, a failed write.
    bool setValue(const QString& section, const QString& key, const QString& value);

private:
    QString m_path;
};

} // namespace settings
