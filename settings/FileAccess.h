#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// Every settings file of this program is read and written here, under the same rules:
// - a path is walked from "/" one component at a time, and no component may be a link
//   or a folder that another user controls: one owned by a user other than this user
//   or root, or that a group other than this user's private group, or anyone, may
//   write. A sticky folder protects only what this user or root owns in it;
// - a link is followed only when it is this user's or root's, at most 40 of them;
// - a file is trusted only when it is this user's own or root's and nobody else may
//   write it (the group may, when it is this user's private group);
// - no settings file is larger than its limit, fileSizeLimit unless said otherwise.
// Files are opened, made and replaced relative to the folder that was checked, so
// nothing can be swapped in between.
namespace settings {

// The most bytes a settings file holds. Real ones are well under 1 KB; the room above is
// for values far longer than any real one. A larger file is not read and never written.
inline constexpr qsizetype fileSizeLimit = qsizetype(64) * 1024;

// Why a settings file was not read.
enum class Refusal {
    None, // it was read
    Missing, // nothing there: no file, a missing folder on the way, a dangling link
    Unreadable, // it could not be opened or read
    NotRegular, // a folder, FIFO, device or socket
    Link, // a link of another user, one in a folder that another user controls, or a loop
    Folder, // a folder on the way that another user controls
    Owner, // the file of another user
    Writable, // others than its owner (and the owner's private group) may write it
    TooLarge, // more bytes than the limit
};

struct FileContent {
    std::optional<QByteArray> bytes; // set exactly when refusal is None
    Refusal refusal = Refusal::Missing;
};

// The whole content of a trusted regular file, or of the one a followed link leads to,
// with at most limit bytes (however small the file says it is), or why there is none.
FileContent readSettingsFile(const QString& path, qsizetype limit = fileSizeLimit);

// The content as readSettingsFile gives it; nothing for any refusal.
std::optional<QByteArray> readRegularFile(const QString& path);

enum class NewFileAccess {
    Shared, // 0644 less the umask
    OwnerOnly, // 0600, for files with secrets
};

// Stale temporary files ".NAME.*.tmp" of a write that was cut short go at the next
// write of the same file once they are this old.
inline constexpr std::chrono::seconds staleTemporaryAge { 60 };

// Replaces the content of the file at path with bytes. At every moment the file
// holds either its old or its new content: the bytes go to a temporary file in the
// same folder that is then renamed over the old one. An existing file keeps its
// mode, less write access for others; a link that may be followed is written through
// to its target; a new file gets the access given. When the folder is not writable
// but the file is, the file is rewritten in place and its old content put back if
// that fails. The file is created only when its folder exists and never through a
// dangling link. False when nothing was written: bytes above the limit, a path that the
// rules refuse, a dangling link, an existing file that is not a trusted regular file
// of this user (a trusted one of root is rewritten in place), a failed write.
bool replaceFileContents(const QString& path, const QByteArray& bytes, NewFileAccess access);

// Makes the folder at path and any missing folders above it: the folder itself with the
// access given (0755 or 0700 less the umask), those above with 0755 less the umask.
// False when path is not a folder afterwards, or the rules refuse it.
bool makeFolders(const QString& path, NewFileAccess access);

// An exclusive lock (flock) on the file "NAME.lock" beside the file at path, made
// 0600 when missing, held until the object goes.
class FileLock {
public:
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // The lock, waiting up to wait for another holder to let go; nothing when the
    // folder does not exist, the rules refuse the lock file, or the wait ran out.
    static std::optional<FileLock> beside(const QString& path, std::chrono::milliseconds wait);

private:
    explicit FileLock(int fd);
    int m_fd;
};

} // namespace settings
