#include "settings/DataProtection.h"

#include "platform/KeyStore.h"
#include "platform/Services.h"
#include "settings/FileAccess.h"

#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* keyFileName = "protection.key";
// The name of the key in the user's keyring.
const QString keyringName = QStringLiteral("protection key");
using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key key {};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

// Wipes a copy of the key that passed through the keyring.
struct WipedCopy {
    QByteArray bytes;
    ~WipedCopy()
    {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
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

bool keyFileExists(const QString& folder)
{
    struct stat st { };
    return !folder.isEmpty() && ::lstat(keyPath(folder).c_str(), &st) == 0;
}

// The key file of a store without keyring: made on first use, unless a file of
// that name exists but cannot be used (it may still open older values).
bool fileKeyForSealing(const QString& folder, Key& key)
{
    if (folder.isEmpty())
        return false;
    if (loadKey(folder, key))
        return true;
    return !keyFileExists(folder) && createKey(folder, key);
}

platform::KeyStore& keyring() { return platform::seam<platform::KeyStore>("the user's keyring"); }

// A key that the keyring handed over; false when it is not one key long.
bool takeKey(const QByteArray& bytes, Key& key)
{
    WipedCopy copy { bytes };
    if (copy.bytes.size() != qsizetype(key.size()))
        return false;
    std::copy(copy.bytes.cbegin(), copy.bytes.cend(), key.begin());
    return true;
}

// Stores the key in the keyring and reads it back. Should another process have
// stored its key in between, that one is the key of both.
bool storeInKeyring(Key& key)
{
    WipedCopy bytes { QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())) };
    if (keyring().store(keyringName, bytes.bytes) != platform::KeyringAnswer::Done)
        return false;
    const platform::KeyringLoad back = keyring().load(keyringName);
    return back.answer == platform::KeyringAnswer::Done && takeKey(back.secret, key);
}

// Once the keyring's key has opened a stored value, a key file holding the same
// key has moved into the keyring and goes.
void removeMovedKeyFile(const QString& folder, const Key& key)
{
    KeyHolder file;
    if (!keyFileExists(folder) || !loadKey(folder, file.key))
        return;
    if (sodium_memcmp(file.key.data(), key.data(), key.size()) == 0)
        ::unlink(keyPath(folder).c_str());
}

} // namespace

namespace settings {

bool isProtectedForm(QByteArrayView text)
{
    return text.startsWith(fileSealedPrefix) || text.startsWith(keyringSealedPrefix);
}

bool isKeyringSealed(QByteArrayView text) { return text.startsWith(keyringSealedPrefix); }

QString protectionKeyFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dataHome.isEmpty() ? QString() : dataHome + QStringLiteral("/pemtak");
}

void setProtectionKeyFolderForTesting(const QString& folder) { folderOverride() = folder; }

QByteArray protectSecret(QByteArrayView secret, QByteArrayView replaced)
{
    if (!sodiumReady())
        return {};
    const QString folder = protectionKeyFolder();
    KeyHolder holder;
    QByteArrayView prefix = keyringSealedPrefix;
    const platform::KeyringLoad stored = keyring().load(keyringName);
    switch (stored.answer) {
    case platform::KeyringAnswer::Done:
        if (!takeKey(stored.secret, holder.key))
            return {};
        break;
    case platform::KeyringAnswer::Failed:
        return {};
    case platform::KeyringAnswer::NoKeyring:
        // A value of the keyring's key says that the keyring is only away (a
        // daemon that died, a shell without the desktop's bus).
        if (isKeyringSealed(replaced) || !fileKeyForSealing(folder, holder.key))
            return {};
        prefix = fileSealedPrefix;
        break;
    case platform::KeyringAnswer::Absent:
        // The key of an existing file moves in (a file that cannot be used never
        // does); else a new key is made there. The file goes once a read opens.
        if (keyFileExists(folder)) {
            if (!loadKey(folder, holder.key))
                return {};
        } else {
            randombytes_buf(holder.key.data(), holder.key.size());
        }
        if (!storeInKeyring(holder.key))
            return {};
        break;
    }
    QByteArray sealed(qsizetype(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + secret.size()
                          + crypto_aead_xchacha20poly1305_ietf_ABYTES),
        Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length,
        reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
        reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size(), nullptr, nonce, holder.key.data());
    return prefix.toByteArray() + sealed.toBase64();
}

std::optional<QByteArray> recoverSecret(QByteArrayView printable)
{
    if (!isProtectedForm(printable))
        return std::nullopt;
    const bool keyringSealed = isKeyringSealed(printable);
    const QByteArrayView prefix = keyringSealed ? keyringSealedPrefix : fileSealedPrefix;
    const auto decoded = QByteArray::fromBase64Encoding(
        printable.sliced(prefix.size()).toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    constexpr qsizetype overhead
        = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (!decoded || decoded.decoded.size() < overhead)
        return std::nullopt;
    if (!sodiumReady())
        return std::nullopt;
    const QString folder = protectionKeyFolder();
    KeyHolder holder;
    const platform::KeyringLoad stored = keyring().load(keyringName);
    bool fromKeyring = true;
    switch (stored.answer) {
    case platform::KeyringAnswer::Done:
        if (!takeKey(stored.secret, holder.key))
            return std::nullopt;
        break;
    case platform::KeyringAnswer::Failed:
        return std::nullopt;
    case platform::KeyringAnswer::NoKeyring:
        if (keyringSealed || folder.isEmpty() || !loadKey(folder, holder.key))
            return std::nullopt;
        fromKeyring = false;
        break;
    case platform::KeyringAnswer::Absent:
        // An existing key file moves into the keyring; without one there is no
        // key. The key of a keyring's value is gone, and no file holds it.
        if (keyringSealed || folder.isEmpty() || !loadKey(folder, holder.key) || !storeInKeyring(holder.key))
            return std::nullopt;
        break;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    QByteArray secret(decoded.decoded.size() - overhead, Qt::Uninitialized);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(secret.data()), &length, nullptr,
            nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            decoded.decoded.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size(), nonce, holder.key.data())
        != 0)
        return std::nullopt;
    if (fromKeyring)
        removeMovedKeyFile(folder, holder.key);
    return secret;
}

} // namespace settings
