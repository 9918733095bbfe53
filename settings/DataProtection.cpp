#include "settings/DataProtection.h"

#include "settings/FileAccess.h"

#include <QFile>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* keyFileName = "protection.key";
using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key key {};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

QString& folderOverride()
{
    static QString folder;
    return folder;
}

std::string keyPath(const QString& folder)
{
    return QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(keyFileName)).toStdString();
}

// The key file must be ours, a regular file (not a link) that nobody else may read or
// write, and exactly one key long. Non-blocking, so that a FIFO of that name cannot hang us.
bool loadKey(const QString& folder, Key& key)
{
    const int fd = ::open(keyPath(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st { };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0
        && st.st_size == off_t(key.size());
    ok = ok && ::read(fd, key.data(), key.size()) == ssize_t(key.size());
    ::close(fd);
    return ok;
}

// A new key is written under a temporary name and then linked into place, so a
// second process creating one at the same moment cannot replace the first key.
bool createKey(const QString& folder, Key& key)
{
    if (!settings::makeFolders(folder, settings::NewFileAccess::OwnerOnly))
        return false;
    randombytes_buf(key.data(), key.size());
    const std::string target = keyPath(folder);
    std::array<unsigned char, 8> tag {};
    randombytes_buf(tag.data(), tag.size());
    const std::string temporary
        = target + '.' + QByteArray(reinterpret_cast<const char*>(tag.data()), tag.size()).toHex().toStdString();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    const bool linked = ok && ::link(temporary.c_str(), target.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked)
        return true;
    return ok && linkError == EEXIST && loadKey(folder, key);
}

bool sodiumReady() { return sodium_init() >= 0; }

} // namespace

namespace settings {

bool isProtectedForm(QByteArrayView text) { return text.startsWith(protectedFormPrefix); }

QString protectionKeyFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dataHome.isEmpty() ? QString() : dataHome + QStringLiteral("/pemtak");
}

void setProtectionKeyFolderForTesting(const QString& folder) { folderOverride() = folder; }

QByteArray protectSecret(QByteArrayView secret)
{
    const QString folder = protectionKeyFolder();
    if (folder.isEmpty() || !sodiumReady())
        return {};
    KeyHolder holder;
    if (!loadKey(folder, holder.key)) {
        // A key file that exists but cannot be used is left alone: it may still open older values.
        struct stat st { };
        if (::lstat(keyPath(folder).c_str(), &st) == 0 || !createKey(folder, holder.key))
            return {};
    }
    QByteArray sealed(qsizetype(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + secret.size()
                          + crypto_aead_xchacha20poly1305_ietf_ABYTES),
        Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length,
        reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
        reinterpret_cast<const unsigned char*>(protectedFormPrefix.data()), protectedFormPrefix.size(), nullptr, nonce,
        holder.key.data());
    return protectedFormPrefix.toByteArray() + sealed.toBase64();
}

std::optional<QByteArray> recoverSecret(QByteArrayView printable)
{
    if (!isProtectedForm(printable))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        printable.sliced(protectedFormPrefix.size()).toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    constexpr qsizetype overhead
        = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (!decoded || decoded.decoded.size() < overhead)
        return std::nullopt;
    const QString folder = protectionKeyFolder();
    if (folder.isEmpty() || !sodiumReady())
        return std::nullopt;
    KeyHolder holder;
    if (!loadKey(folder, holder.key))
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    QByteArray secret(decoded.decoded.size() - overhead, Qt::Uninitialized);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(secret.data()), &length, nullptr,
            nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            decoded.decoded.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            reinterpret_cast<const unsigned char*>(protectedFormPrefix.data()), protectedFormPrefix.size(), nonce,
            holder.key.data())
        != 0)
        return std::nullopt;
    return secret;
}

} // namespace settings
