#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace settings {

// The whole content of a regular file, or of the regular file a link leads to.
// Nothing for a missing or unreadable file and for anything that is not a
// regular file (a folder, a FIFO, a device, a dangling link).
std::optional<QByteArray> readRegularFile(const QString& path);

enum class NewFileAccess {
    Shared, // 0666 less the umask, as any new file
    OwnerOnly, // 0600, for files with secrets
};

// Replaces the content of the file at path with bytes. At every moment the file
// holds either its old or its new content: the bytes go to a temporary file in the
// same folder that is then renamed over the old one. An existing file keeps its
// mode; a link is written through to its target; a new file gets the access given.
// When the folder is not writable but the file is, the file is rewritten in place.
// The file is created only when its folder exists. False when nothing was written.
bool replaceFileContents(const QString& path, const QByteArray& bytes, NewFileAccess access);

} // namespace settings
