#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Every settings file of this program is read and written here, under the same rules:
// - a link is followed only where the kernel's rule for sticky folders allows it: the
//   link is this user's own, or its folder is not a sticky world-writable one;
// - a file is trusted only when it is this user's own or root's and nobody else may
//   write it (the group may, when it is this user's private group);
// - no settings file is larger than fileSizeLimit.
namespace settings {

// The most bytes a settings file holds. Real ones are well under 1 KB; the room above is
// for values far longer than any real one. A larger file is not read and never written.
inline constexpr qsizetype fileSizeLimit = qsizetype(64) * 1024;

// The whole content of a trusted regular file, or of the one a followed link leads to.
// Nothing for a missing or unreadable file, for anything that is not a regular file (a
// folder, a FIFO, a device, a dangling link), for a link that may not be followed, for a
// file of another user or one that others may write, and for a file above the limit.
std::optional<QByteArray> readRegularFile(const QString& path);

enum class NewFileAccess {
    Shared, // 0644 less the umask
    OwnerOnly, // 0600, for files with secrets
};

// Replaces the content of the file at path with bytes. At every moment the file
// holds either its old or its new content: the bytes go to a temporary file in the
// same folder that is then renamed over the old one. An existing file keeps its
// mode, less write access for others; a link that may be followed is written through
// to its target; a new file gets the access given. When the folder is not writable
// but the file is, the file is rewritten in place and its old content put back if
// that fails. The file is created only when its folder exists and never through a
// dangling link. False when nothing was written: bytes above the limit, a link that
// may not be followed, a dangling link, an existing file that is not a trusted regular
// file of this user (a trusted one of root is rewritten in place), a failed write.
bool replaceFileContents(const QString& path, const QByteArray& bytes, NewFileAccess access);

// Makes the folder at path and any missing folders above it: the folder itself with the
// access given (0755 or 0700 less the umask), those above with 0755 less the umask.
// False when path is not a folder afterwards.
bool makeFolders(const QString& path, NewFileAccess access);

} // namespace settings
