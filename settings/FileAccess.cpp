#include "settings/FileAccess.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// The path that a write should replace: links followed to their last target,
// which need not exist yet. Nothing for a loop of links.
std::optional<std::string> finalTarget(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            return std::nullopt;
        target.resize(static_cast<size_t>(n));
        if (target.front() != '/')
            target.insert(0, folderOf(path) + '/');
        path = std::move(target);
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

std::optional<QByteArray> readAll(int fd)
{
    QByteArray bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(chunk, n);
    }
}

// The fallback for a folder in which no new file can be made: the file is
// rewritten where it is, and its old content put back when the write fails.
bool rewriteInPlace(const std::string& path, const QByteArray& bytes)
{
    int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const bool readable = raw >= 0;
    if (!readable)
        raw = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    Descriptor fd(raw);
    if (!fd.valid())
        return false;
    const std::optional<QByteArray> old = readable ? readAll(fd.get()) : std::nullopt;
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const bool written = writeAllAt(fd.get(), bytes.constData(), size_t(bytes.size()), 0)
        && ::ftruncate(fd.get(), bytes.size()) == 0 && ::fsync(fd.get()) == 0;
    if (!written && old) {
        writeAllAt(fd.get(), old->constData(), size_t(old->size()), 0);
        ::ftruncate(fd.get(), old->size());
    }
    return fd.close() && written;
}

std::string temporaryName(const std::string& target)
{
    const quint64 r = QRandomGenerator::global()->generate64();
    return folderOf(target) + "/." + nameOf(target) + '.' + QByteArray::number(r, 36).toStdString() + ".tmp";
}

} // namespace

namespace settings {

std::optional<QByteArray> readRegularFile(const QString& path)
{
    // Non-blocking, so that a FIFO of that name cannot hang the program.
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return readAll(fd.get());
}

bool replaceFileContents(const QString& path, const QByteArray& bytes, NewFileAccess access)
{
    const std::optional<std::string> target = finalTarget(QFile::encodeName(path).toStdString());
    if (!target)
        return false;
    struct stat st { };
    const bool exists = ::stat(target->c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return false;
    // A rename would hand someone else's file over to us.
    if (exists && st.st_uid != ::geteuid())
        return rewriteInPlace(*target, bytes);

    const mode_t newMode = access == NewFileAccess::OwnerOnly ? 0600 : 0666;
    std::string temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
        temporary = temporaryName(*target);
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newMode);
        if (raw < 0 && errno != EEXIST)
            break;
    }
    if (raw < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM))
            return rewriteInPlace(*target, bytes);
        return false;
    }
    Descriptor fd(raw);
    bool written = true;
    if (exists)
        written = ::fchmod(fd.get(), st.st_mode & 07777) == 0;
    written = written && writeAllAt(fd.get(), bytes.constData(), size_t(bytes.size()), 0) && ::fsync(fd.get()) == 0;
    written = fd.close() && written;
    if (!written || ::rename(temporary.c_str(), target->c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself last through a power cut; best effort.
    Descriptor folder(::open(folderOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return true;
}

} // namespace settings
