#include "settings/FileAccess.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now so that a failing close counts as a failed write.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Settings files may hold a password; their bytes do not stay behind in freed memory.
struct WipedBytes {
    QByteArray bytes;
    ~WipedBytes()
    {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
};

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when gid is this user's private group: the user's own primary group, named
// after the user, with no other member.
bool isPrivateGroup(gid_t gid)
{
    std::vector<char> buffer(16384);
    passwd pw {};
    passwd* user = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &user) != 0 || user == nullptr
        || user->pw_gid != gid)
        return false;
    const std::string name = user->pw_name;
    group gr {};
    group* found = nullptr;
    if (::getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) != 0 || found == nullptr || name != found->gr_name)
        return false;
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (name != *member)
            return false;
    }
    return true;
}

// The write access that st gives to others than its owner and this user's private group.
mode_t foreignWriteBits(const struct stat& st)
{
    const bool groupMayWrite = (st.st_mode & S_IWGRP) != 0 && !isPrivateGroup(st.st_gid);
    return st.st_mode & (S_IWOTH | (groupMayWrite ? S_IWGRP : 0));
}

// A regular file of this user or of root that nobody else may write.
bool isTrusted(const struct stat& st)
{
    return S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) && foreignWriteBits(st) == 0;
}

// The kernel's rule for links in sticky world-writable folders, applied whatever the
// kernel is set to: such a link is followed only when it is this user's own.
bool mayFollow(const std::string& link, const struct stat& st)
{
    if (st.st_uid == ::geteuid())
        return true;
    struct stat folder { };
    if (::stat(folderOf(link).c_str(), &folder) != 0)
        return false;
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH);
}

struct Resolved {
    std::string path; // not a link, and need not exist
    bool throughLink = false;
};

// The path that a read or a write addresses: links followed to their last target.
// Nothing for a loop of links or a link that may not be followed.
std::optional<Resolved> resolve(std::string path)
{
    bool throughLink = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return Resolved { std::move(path), throughLink };
        if (!mayFollow(path, st))
            return std::nullopt;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            return std::nullopt;
        target.resize(static_cast<size_t>(n));
        if (target.front() != '/')
            target.insert(0, folderOf(path) + '/');
        path = std::move(target);
        throughLink = true;
    }
    return std::nullopt;
}

bool writeAllAt(int fd, const char* data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// All of fd from its current offset; nothing beyond the size limit, whatever the
// file claims its size to be.
std::optional<QByteArray> readAll(int fd, off_t sizeHint)
{
    const qsizetype most = settings::fileSizeLimit;
    QByteArray bytes(qsizetype(std::min<off_t>(std::max<off_t>(sizeHint, 0), most)) + 1, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > most) {
                sodium_memzero(bytes.data(), size_t(have));
                return std::nullopt;
            }
            bytes.resize(std::min(have * 2, most + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            sodium_memzero(bytes.data(), size_t(have));
            return std::nullopt;
        }
        if (n == 0)
            break;
        have += n;
    }
    bytes.truncate(have);
    return bytes;
}

// The fallback for a folder in which no new file can be made: the file is
// rewritten where it is, and its old content put back when the write fails.
// A file whose old content cannot be read first is not touched.
bool rewriteInPlace(const std::string& path, const struct stat& expected, const QByteArray& bytes)
{
    Descriptor fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return false;
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != expected.st_dev
        || st.st_ino != expected.st_ino)
        return false;
    std::optional<QByteArray> read = readAll(fd.get(), st.st_size);
    if (!read)
        return false;
    const WipedBytes old { std::move(*read) };
    const mode_t mode = (st.st_mode & 07777) & ~foreignWriteBits(st);
    if (st.st_uid == ::geteuid() && mode != (st.st_mode & 07777) && ::fchmod(fd.get(), mode) != 0)
        return false;
    const bool written = writeAllAt(fd.get(), bytes.constData(), size_t(bytes.size()), 0)
        && ::ftruncate(fd.get(), bytes.size()) == 0 && ::fsync(fd.get()) == 0;
    if (!written) {
        // The old content fitted before, so it fits again: a size limit or a full disk
        // stops the new bytes, not these.
        writeAllAt(fd.get(), old.bytes.constData(), size_t(old.bytes.size()), 0);
        ::ftruncate(fd.get(), old.bytes.size());
        ::fsync(fd.get());
    }
    return fd.close() && written;
}

std::string temporaryName(const std::string& target)
{
    const quint64 r = QRandomGenerator::global()->generate64();
    return folderOf(target) + "/." + nameOf(target) + '.' + QByteArray::number(r, 36).toStdString() + ".tmp";
}

bool makeFolder(const std::string& path, mode_t mode)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::string parent = folderOf(path);
    if (parent != path && parent != "." && parent != "/" && !makeFolder(parent, 0755))
        return false;
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

namespace settings {

std::optional<QByteArray> readRegularFile(const QString& path)
{
    const std::optional<Resolved> target = resolve(QFile::encodeName(path).toStdString());
    if (!target)
        return std::nullopt;
    // Non-blocking, so that a FIFO of that name cannot hang the program; a link put
    // in place after the links were checked is not followed.
    Descriptor fd(::open(target->path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || !isTrusted(st) || st.st_size > fileSizeLimit)
        return std::nullopt;
    return readAll(fd.get(), st.st_size);
}

bool replaceFileContents(const QString& path, const QByteArray& bytes, NewFileAccess access)
{
    if (bytes.size() > fileSizeLimit)
        return false;
    const std::optional<Resolved> resolved = resolve(QFile::encodeName(path).toStdString());
    if (!resolved)
        return false;
    const std::string& target = resolved->path;
    struct stat st { };
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    // A dangling link would make us create a file where someone else chose.
    if (!exists && resolved->throughLink)
        return false;
    if (exists && !S_ISREG(st.st_mode))
        return false;
    // A rename would hand someone else's file over to us.
    if (exists && st.st_uid != ::geteuid())
        return isTrusted(st) && rewriteInPlace(target, st, bytes);

    const mode_t newMode = access == NewFileAccess::OwnerOnly ? 0600 : 0644;
    std::string temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
        temporary = temporaryName(target);
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newMode);
        if (raw < 0 && errno != EEXIST)
            break;
    }
    if (raw < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM))
            return rewriteInPlace(target, st, bytes);
        return false;
    }
    Descriptor fd(raw);
    bool written = true;
    if (exists)
        written = ::fchmod(fd.get(), (st.st_mode & 07777) & ~foreignWriteBits(st)) == 0;
    written = written && writeAllAt(fd.get(), bytes.constData(), size_t(bytes.size()), 0) && ::fsync(fd.get()) == 0;
    written = fd.close() && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself last through a power cut; best effort.
    Descriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return true;
}

bool makeFolders(const QString& path, NewFileAccess access)
{
    std::string folder = QFile::encodeName(path).toStdString();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return !folder.empty() && makeFolder(folder, access == NewFileAccess::OwnerOnly ? 0700 : 0755);
}

} // namespace settings
