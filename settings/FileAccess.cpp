#include "settings/FileAccess.h"

#include "settings/WipedBytes.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using settings::Refusal;
using settings::WipedBytes;

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes now so that a failing close counts as a failed write.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// getpwent and its kin share one cursor per process.
std::mutex& accountsLock()
{
    static std::mutex lock;
    return lock;
}

// True when gid is the private group of the user uid: the user's own primary group,
// named after the user, with no other member, listed or by being another user's
// primary group (such users are not listed among the members).
bool isPrivateGroupOf(uid_t uid, gid_t gid)
{
    std::vector<char> buffer(16384);
    passwd pw {};
    passwd* user = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &user) != 0 || user == nullptr || user->pw_gid != gid)
        return false;
    const std::string name = user->pw_name;
    std::vector<char> groupBuffer(65536);
    group gr {};
    group* found = nullptr;
    if (::getgrgid_r(gid, &gr, groupBuffer.data(), groupBuffer.size(), &found) != 0 || found == nullptr
        || name != found->gr_name)
        return false;
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (name != *member)
            return false;
    }
    const std::lock_guard<std::mutex> guard(accountsLock());
    ::setpwent();
    bool alone = true;
    for (;;) {
        passwd entry {};
        passwd* other = nullptr;
        const int rc = ::getpwent_r(&entry, buffer.data(), buffer.size(), &other);
        if (rc == ENOENT || (rc == 0 && other == nullptr))
            break;
        // An entry that cannot be read might be the one that shares the group.
        if (rc != 0 || (other->pw_gid == gid && other->pw_uid != uid)) {
            alone = false;
            break;
        }
    }
    ::endpwent();
    return alone;
}

// Whom one operation trusts besides nobody: this user, root, and this user's private group.
class Trust {
public:
    uid_t uid() const { return m_uid; }

    bool ownerOk(const struct stat& st) const { return st.st_uid == m_uid || st.st_uid == 0; }

    // The write access that st gives to others than its owner and this user's private group.
    mode_t foreignWriteBits(const struct stat& st)
    {
        const bool groupMayWrite = (st.st_mode & S_IWGRP) != 0 && !privateGroup(st.st_gid);
        return st.st_mode & (S_IWOTH | (groupMayWrite ? S_IWGRP : 0));
    }

    // Whether foreignWriteBits is not 0; a folder that all may write, like /tmp, is
    // known without a look at the account database.
    bool othersMayWrite(const struct stat& st) { return (st.st_mode & S_IWOTH) != 0 || foreignWriteBits(st) != 0; }

    // A regular file of this user or of root that nobody else may write.
    bool isTrusted(const struct stat& st) { return S_ISREG(st.st_mode) && ownerOk(st) && foreignWriteBits(st) == 0; }

    // Whether no other user can change what the name of an entry owned by childOwner
    // leads to in this folder: the folder is this user's or root's and nobody else may
    // write it, or it is sticky and the entry is this user's or root's.
    bool folderGuards(const struct stat& folder, uid_t childOwner)
    {
        if (!ownerOk(folder))
            return false;
        if (!othersMayWrite(folder))
            return true;
        return (folder.st_mode & S_ISVTX) != 0 && (childOwner == m_uid || childOwner == 0);
    }

private:
    bool privateGroup(gid_t gid)
    {
        const auto known = m_privateGroups.find(gid);
        if (known != m_privateGroups.end())
            return known->second;
        const bool isPrivate = isPrivateGroupOf(m_uid, gid);
        m_privateGroups.emplace(gid, isPrivate);
        return isPrivate;
    }

    uid_t m_uid = ::geteuid();
    std::map<gid_t, bool> m_privateGroups;
};

// Why a regular file st may not be read, or None.
Refusal fileRefusal(const struct stat& st, Trust& trust, qsizetype limit)
{
    if (!S_ISREG(st.st_mode))
        return Refusal::NotRegular;
    if (!trust.ownerOk(st))
        return Refusal::Owner;
    if (trust.foreignWriteBits(st) != 0)
        return Refusal::Writable;
    if (st.st_size > limit)
        return Refusal::TooLarge;
    return Refusal::None;
}

std::deque<std::string> componentsOf(const std::string& path)
{
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// A folder on the way, checked.
struct Checked {
    Descriptor fd; // O_PATH
    struct stat st { };
};

// Where a path leads: the checked folder that holds its last component, and that
// component, links followed. For folders made, the last folder itself and no name.
struct Place {
    Refusal refusal = Refusal::None;
    Descriptor folder; // O_PATH
    std::string name;
    bool exists = false;
    struct stat st { }; // of the last component, when it exists
    bool throughLink = false; // the last component was a link, followed to this one
};

Place refused(Refusal why)
{
    Place place;
    place.refusal = why;
    return place;
}

enum class Purpose { Use, MakeFolders };

constexpr int maxLinks = 40;

// Walks a path from "/" one component at a time, each opened with O_PATH |
// O_NOFOLLOW relative to the folder before it, once that folder is known not to
// be another user's to change. A link is followed when it is this user's or
// root's and its folder passes. MakeFolders makes missing folders on the way
// (0755, the last one lastMode, less the umask).
class Walk {
public:
    Walk(Trust& trust, Purpose purpose, mode_t lastMode)
        : m_trust(trust)
        , m_purpose(purpose)
        , m_lastMode(lastMode)
    {
    }

    Place to(const std::string& path)
    {
        std::optional<std::string> full = absolute(path);
        if (!full)
            return refused(Refusal::Missing);
        m_todo = componentsOf(*full);
        Checked root { Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), {} };
        if (!root.fd.valid() || ::fstat(root.fd.get(), &root.st) != 0)
            return refused(Refusal::Unreadable);
        m_folders.push_back(std::move(root));
        while (!m_todo.empty()) {
            const std::string name = std::move(m_todo.front());
            m_todo.pop_front();
            if (name == "..") {
                if (m_folders.size() > 1)
                    m_folders.pop_back();
                continue;
            }
            if (std::optional<Place> end = step(name, m_todo.empty()))
                return std::move(*end);
        }
        return endInFolder();
    }

private:
    static std::optional<std::string> absolute(const std::string& path)
    {
        if (path.empty())
            return std::nullopt;
        if (path.front() == '/')
            return path;
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr || cwd[0] != '/')
            return std::nullopt;
        return std::string(cwd) + '/' + path;
    }

    // One component in the last folder checked: where the walk ends, or nothing
    // when it goes on.
    std::optional<Place> step(const std::string& name, bool last)
    {
        Checked& here = m_folders.back();
        Descriptor fd(::openat(here.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid() && errno == ENOENT && m_purpose == Purpose::MakeFolders) {
            if (std::optional<Place> refusal = makeFolder(here, name, last))
                return refusal;
            fd = Descriptor(::openat(here.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!fd.valid())
            return absent(here, name, last, errno);
        struct stat st { };
        if (::fstat(fd.get(), &st) != 0)
            return refused(Refusal::Unreadable);
        if (!m_trust.folderGuards(here.st, st.st_uid))
            return unguarded(here.st, st);
        if (S_ISLNK(st.st_mode))
            return follow(fd, st, last);
        if (last && m_purpose == Purpose::Use)
            return found(here, name, st);
        if (!S_ISDIR(st.st_mode))
            return refused(last ? Refusal::NotRegular : Refusal::Missing);
        m_folders.push_back({ std::move(fd), st });
        return std::nullopt;
    }

    // Makes the missing folder name in here; a refusal when it may not or cannot.
    std::optional<Place> makeFolder(const Checked& here, const std::string& name, bool last)
    {
        // A folder made where another user could take the name or change it would not be ours to trust.
        if (!m_trust.folderGuards(here.st, m_trust.uid()))
            return refused(Refusal::Folder);
        if (::mkdirat(here.fd.get(), name.c_str(), last ? m_lastMode : 0755) != 0 && errno != EEXIST)
            return refused(Refusal::Unreadable);
        return std::nullopt;
    }

    // name could not be opened in here (error): the place where a last component
    // that is not there yet goes, or a refusal.
    Place absent(Checked& here, const std::string& name, bool last, int error)
    {
        if (error != ENOENT || !last)
            return refused(error == ENOENT || error == ENOTDIR ? Refusal::Missing : Refusal::Unreadable);
        // Nothing there yet: what this user makes in the folder stays this user's.
        if (!m_trust.folderGuards(here.st, m_trust.uid()))
            return refused(Refusal::Folder);
        Place place;
        place.folder = std::move(here.fd);
        place.name = name;
        place.throughLink = m_throughLink;
        return place;
    }

    // Why the entry st may not be used in a folder that does not guard it from other users.
    Place unguarded(const struct stat& folder, const struct stat& st) const
    {
        if (S_ISLNK(st.st_mode))
            return refused(Refusal::Link);
        // A sticky folder of root or this user refuses only another user's entry in it.
        const bool foreignEntry = m_trust.ownerOk(folder) && (folder.st_mode & S_ISVTX) != 0;
        return refused(foreignEntry && !S_ISDIR(st.st_mode) ? Refusal::Owner : Refusal::Folder);
    }

    // Puts the target of the link (st) before what is left to walk; a refusal when
    // it may not be followed.
    std::optional<Place> follow(const Descriptor& link, const struct stat& st, bool last)
    {
        if (!m_trust.ownerOk(st) || ++m_links > maxLinks)
            return refused(Refusal::Link);
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(link.get(), "", target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            return refused(Refusal::Unreadable);
        target.resize(static_cast<size_t>(n));
        if (target.front() == '/')
            m_folders.resize(1);
        std::deque<std::string> parts = componentsOf(target);
        m_todo.insert(m_todo.begin(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
        m_throughLink = m_throughLink || last;
        return std::nullopt;
    }

    // The last component, there in here, for use.
    Place found(Checked& here, const std::string& name, const struct stat& st) const
    {
        Place place;
        place.folder = std::move(here.fd);
        place.name = name;
        place.exists = true;
        place.st = st;
        place.throughLink = m_throughLink;
        return place;
    }

    // The path ended in a folder: one made, for files to go into.
    Place endInFolder()
    {
        if (m_purpose == Purpose::Use)
            return refused(Refusal::NotRegular);
        Checked& made = m_folders.back();
        if (!m_trust.ownerOk(made.st) || (m_trust.othersMayWrite(made.st) && (made.st.st_mode & S_ISVTX) == 0))
            return refused(Refusal::Folder);
        Place place;
        place.folder = std::move(made.fd);
        place.exists = true;
        place.st = made.st;
        return place;
    }

    Trust& m_trust;
    const Purpose m_purpose;
    const mode_t m_lastMode;
    std::deque<std::string> m_todo; // the components still to walk
    std::vector<Checked> m_folders; // the folders walked into, from "/"
    bool m_throughLink = false; // the last component was a link, followed
    int m_links = 0;
};

Place walk(const std::string& path, Trust& trust, Purpose purpose = Purpose::Use, mode_t lastMode = 0755)
{
    return Walk(trust, purpose, lastMode).to(path);
}

Place walk(const QString& path, Trust& trust, Purpose purpose = Purpose::Use, mode_t lastMode = 0755)
{
    return walk(QFile::encodeName(path).toStdString(), trust, purpose, lastMode);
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

// All of fd from its current offset, at most most bytes, whatever the file claims its
// size to be; nothing when it holds more (tooLarge set) or cannot be read. Every
// buffer that is given up on the way is wiped.
std::optional<QByteArray> readAll(int fd, off_t sizeHint, qsizetype most, bool& tooLarge)
{
    tooLarge = false;
    WipedBytes bytes(QByteArray(qsizetype(std::min<off_t>(std::max<off_t>(sizeHint, 0), most)) + 1, Qt::Uninitialized));
    qsizetype have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > most) {
                tooLarge = true;
                return std::nullopt;
            }
            // A buffer of its own, the old one wiped: resize would free the old bytes as they are.
            WipedBytes larger(QByteArray(std::min(have * 2, most + 1), Qt::Uninitialized));
            std::memcpy(larger.data(), bytes.data(), size_t(have));
            bytes.swap(larger);
        }
        const ssize_t n = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        have += n;
    }
    // Shrinking keeps the buffer where it is.
    QByteArray read = bytes.release();
    read.truncate(have);
    return read;
}

// The fallback for a folder in which no new file can be made: the file is
// rewritten where it is, and its old content put back when the write fails.
// A file whose old content cannot be read first is not touched.
bool rewriteInPlace(
    int folder, const std::string& name, const struct stat& expected, const QByteArray& bytes, Trust& trust)
{
    Descriptor fd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return false;
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != expected.st_dev
        || st.st_ino != expected.st_ino)
        return false;
    // A file of this user loses others' write access below; root's must have none.
    if (st.st_uid != trust.uid() && !trust.isTrusted(st))
        return false;
    bool tooLarge = false;
    std::optional<QByteArray> read = readAll(fd.get(), st.st_size, settings::fileSizeLimit, tooLarge);
    if (!read)
        return false;
    const WipedBytes old(std::move(*read));
    const mode_t mode = (st.st_mode & 07777) & ~trust.foreignWriteBits(st);
    if (st.st_uid == trust.uid() && mode != (st.st_mode & 07777) && ::fchmod(fd.get(), mode) != 0)
        return false;
    const bool written = writeAllAt(fd.get(), bytes.constData(), size_t(bytes.size()), 0)
        && ::ftruncate(fd.get(), bytes.size()) == 0 && ::fsync(fd.get()) == 0;
    if (!written) {
        // The old content fitted before, so it fits again: a size limit or a full disk
        // stops the new bytes, not these.
        writeAllAt(fd.get(), old.bytes().constData(), size_t(old.size()), 0);
        ::ftruncate(fd.get(), old.size());
        ::fsync(fd.get());
    }
    return fd.close() && written;
}

std::string temporaryName(const std::string& target)
{
    // The system's generator: a forked process does not repeat its parent's names.
    const quint64 r = QRandomGenerator::system()->generate64();
    return '.' + target + '.' + QByteArray::number(r, 36).toStdString() + ".tmp";
}

bool isTemporaryOf(std::string_view entry, const std::string& target)
{
    const std::string_view suffix = ".tmp";
    const std::string prefix = '.' + target + '.';
    if (entry.size() <= prefix.size() + suffix.size() || entry.substr(0, prefix.size()) != prefix
        || entry.substr(entry.size() - suffix.size()) != suffix)
        return false;
    const std::string_view middle = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    return std::all_of(
        middle.begin(), middle.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// The temporary files of target that a write cut short left behind (a kill, a power
// cut), once they are older than any write still under way.
void removeStaleTemporaries(int folder, const std::string& target, const Trust& trust)
{
    Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid())
        return;
    DIR* dir = ::fdopendir(listing.get());
    if (dir == nullptr)
        return;
    listing.release();
    const int fd = ::dirfd(dir);
    if (fd < 0) {
        ::closedir(dir);
        return;
    }
    const time_t now = ::time(nullptr);
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryOf(entry->d_name, target))
            continue;
        struct stat st { };
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == trust.uid() && now - st.st_mtime > settings::staleTemporaryAge.count())
            stale.emplace_back(entry->d_name);
    }
    for (const std::string& name : stale)
        ::unlinkat(fd, name.c_str(), 0);
    ::closedir(dir);
}

} // namespace

namespace settings {

FileContent readSettingsFile(const QString& path, qsizetype limit)
{
    Trust trust;
    const Place place = walk(path, trust);
    if (place.refusal != Refusal::None)
        return { std::nullopt, place.refusal };
    if (!place.exists)
        return { std::nullopt, Refusal::Missing };
    if (const Refusal why = fileRefusal(place.st, trust, limit); why != Refusal::None)
        return { std::nullopt, why };
    // Non-blocking, so that a FIFO put in its place cannot hang the program.
    Descriptor fd(::openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return { std::nullopt, Refusal::Unreadable };
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || st.st_dev != place.st.st_dev || st.st_ino != place.st.st_ino)
        return { std::nullopt, Refusal::Unreadable };
    if (const Refusal why = fileRefusal(st, trust, limit); why != Refusal::None)
        return { std::nullopt, why };
    bool tooLarge = false;
    std::optional<QByteArray> bytes = readAll(fd.get(), st.st_size, limit, tooLarge);
    if (!bytes)
        return { std::nullopt, tooLarge ? Refusal::TooLarge : Refusal::Unreadable };
    return { std::move(bytes), Refusal::None };
}

std::optional<QByteArray> readRegularFile(const QString& path) { return readSettingsFile(path).bytes; }

bool replaceFileContents(const QString& path, const QByteArray& bytes, NewFileAccess access)
{
    if (bytes.size() > fileSizeLimit)
        return false;
    Trust trust;
    const Place place = walk(path, trust);
    if (place.refusal != Refusal::None)
        return false;
    // A dangling link would make us create a file where someone else chose.
    if (!place.exists && place.throughLink)
        return false;
    if (place.exists && !S_ISREG(place.st.st_mode))
        return false;
    const int folder = place.folder.get();
    const std::string& target = place.name;
    // A rename would hand someone else's file over to us.
    if (place.exists && place.st.st_uid != trust.uid())
        return trust.isTrusted(place.st) && rewriteInPlace(folder, target, place.st, bytes, trust);

    removeStaleTemporaries(folder, target, trust);
    const mode_t newMode = access == NewFileAccess::OwnerOnly ? 0600 : 0644;
    std::string temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
        temporary = temporaryName(target);
        raw = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newMode);
        if (raw < 0 && errno != EEXIST)
            break;
    }
    if (raw < 0) {
        const int error = errno;
        if (place.exists && (error == EACCES || error == EPERM))
            return rewriteInPlace(folder, target, place.st, bytes, trust);
        return false;
    }
    Descriptor fd(raw);
    bool written = true;
    if (place.exists)
        written = ::fchmod(fd.get(), (place.st.st_mode & 07777) & ~trust.foreignWriteBits(place.st)) == 0;
    written = written && writeAllAt(fd.get(), bytes.constData(), size_t(bytes.size()), 0) && ::fsync(fd.get()) == 0;
    written = fd.close() && written;
    if (!written || ::renameat(folder, temporary.c_str(), folder, target.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    // Make the rename itself last through a power cut; best effort.
    Descriptor synced(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced.valid())
        ::fsync(synced.get());
    return true;
}

bool makeFolders(const QString& path, NewFileAccess access)
{
    Trust trust;
    return walk(path, trust, Purpose::MakeFolders, access == NewFileAccess::OwnerOnly ? 0700 : 0755).refusal
        == Refusal::None;
}

FilePlace::FilePlace(int folder, std::string name)
    : m_folder(folder)
    , m_name(std::move(name))
{
}

FilePlace::FilePlace(FilePlace&& other) noexcept
    : m_folder(std::exchange(other.m_folder, -1))
    , m_name(std::move(other.m_name))
{
}

FilePlace::~FilePlace()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

std::optional<FilePlace> FilePlace::of(const QString& path, bool* missing)
{
    Trust trust;
    Place place = walk(path, trust);
    if (missing)
        *missing = place.refusal == Refusal::Missing;
    // The file's own name must not be a link either: a link would choose the folder.
    if (place.refusal != Refusal::None || place.throughLink || (place.exists && S_ISLNK(place.st.st_mode)))
        return std::nullopt;
    return FilePlace(place.folder.release(), std::move(place.name));
}

FileLock::FileLock(int fd)
    : m_fd(fd)
{
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FileLock::~FileLock()
{
    // Closing the last descriptor of the lock file lets the lock go.
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<FileLock> FileLock::beside(const QString& path, std::chrono::milliseconds wait)
{
    Trust trust;
    const Place place = walk(path, trust);
    if (place.refusal != Refusal::None)
        return std::nullopt;
    const std::string name = place.name + ".lock";
    Descriptor fd(
        ::openat(place.folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st { };
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != trust.uid())
        return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            return FileLock(fd.release());
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace settings
