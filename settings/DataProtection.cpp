#include "settings/DataProtection.h"

#include "platform/Keyring.h"
#include "platform/Services.h"
#include "settings/FileAccess.h"
#include "settings/WipedBytes.h"

#include <QFile>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using settings::WipedBytes;

constexpr const char* keyFileName = "protection.key";
// The name of the key in the user's keyring.
const QString keyringName = QStringLiteral("protection key");
constexpr qsizetype keySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

QString& folderOverride()
{
    static QString folder;
    return folder;
}

// The key file's place: its folder reached under the rules of every settings file,
// so that no folder or link of another user on the way can take or swap the key.
std::optional<settings::FilePlace> keyPlace(const QString& folder, bool* missing = nullptr)
{
    if (folder.isEmpty())
        return std::nullopt;
    return settings::FilePlace::of(folder + QLatin1Char('/') + QLatin1String(keyFileName), missing);
}

// The key file must be ours, a regular file (not a link) that nobody else may read or
// write, and exactly one key long. Non-blocking, so that a FIFO of that name cannot hang us.
std::optional<WipedBytes> loadKey(const QString& folder)
{
    const std::optional<settings::FilePlace> place = keyPlace(folder);
    if (!place)
        return std::nullopt;
    const int fd = ::openat(place->folder(), place->name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    WipedBytes key = WipedBytes::zeros(keySize);
    struct stat st { };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0
        && st.st_size == off_t(keySize);
    ok = ok && ::read(fd, key.data(), size_t(keySize)) == ssize_t(keySize);
    ::close(fd);
    return ok ? std::optional<WipedBytes>(std::move(key)) : std::nullopt;
}

WipedBytes newKey()
{
    WipedBytes key = WipedBytes::zeros(keySize);
    randombytes_buf(key.data(), size_t(keySize));
    return key;
}

// A new key is written under a temporary name and then linked into place, so a
// second process creating one at the same moment cannot replace the first key.
std::optional<WipedBytes> createKey(const QString& folder)
{
    if (!settings::makeFolders(folder, settings::NewFileAccess::OwnerOnly))
        return std::nullopt;
    const std::optional<settings::FilePlace> place = keyPlace(folder);
    if (!place)
        return std::nullopt;
    WipedBytes key = newKey();
    std::array<unsigned char, 8> tag {};
    randombytes_buf(tag.data(), tag.size());
    const std::string temporary = std::string(place->name()) + '.'
        + QByteArray(reinterpret_cast<const char*>(tag.data()), tag.size()).toHex().toStdString();
    const int fd
        = ::openat(place->folder(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    bool ok = ::write(fd, key.data(), size_t(keySize)) == ssize_t(keySize) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    const bool linked = ok && ::linkat(place->folder(), temporary.c_str(), place->folder(), place->name(), 0) == 0;
    const int linkError = errno;
    ::unlinkat(place->folder(), temporary.c_str(), 0);
    if (linked)
        return key;
    if (ok && linkError == EEXIST)
        return loadKey(folder);
    return std::nullopt;
}

bool sodiumReady() { return sodium_init() >= 0; }

// Whether something of the key file's name is there. A place that the rules refuse
// counts as taken: no key is made, and none is removed, where another user could reach it.
bool keyFileExists(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    bool missing = false;
    const std::optional<settings::FilePlace> place = keyPlace(folder, &missing);
    if (!place)
        return !missing;
    struct stat st { };
    return ::fstatat(place->folder(), place->name(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The key file of a store without keyring: made on first use, unless a file of
// that name exists but cannot be used (it may still open older values).
std::optional<WipedBytes> fileKeyForSealing(const QString& folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    if (std::optional<WipedBytes> key = loadKey(folder))
        return key;
    return keyFileExists(folder) ? std::nullopt : createKey(folder);
}

platform::Keyring& keyring() { return platform::seam<platform::Keyring>("the user's keyring"); }

// A key that the keyring handed over; nothing when it is not one key long.
std::optional<WipedBytes> takeKey(QByteArray&& bytes)
{
    WipedBytes key(std::move(bytes));
    if (key.size() != keySize)
        return std::nullopt;
    return key;
}

// Stores the key in the keyring and reads it back. Should another process have
// stored its key in between, that one is the key of both.
bool storeInKeyring(WipedBytes& key)
{
    if (keyring().store(keyringName, key.bytes()) != platform::KeyringAnswer::Done)
        return false;
    platform::KeyringLoad back = keyring().load(keyringName);
    std::optional<WipedBytes> stored
        = back.answer == platform::KeyringAnswer::Done ? takeKey(std::move(back.secret)) : std::nullopt;
    if (!stored)
        return false;
    key = std::move(*stored);
    return true;
}

// What a key is wanted for: to seal a new value, or to open a stored one.
enum class KeyUse { Seal, Open };

// The key of this user and where it lives.
struct UserKey {
    WipedBytes key;
    bool inKeyring = true;
};

// The key to use, taken where the keyring's answer says, or nothing. A keyring
// that answers holds the key, and a key file of before moves into one that holds
// none; only where no keyring answers is the key file used. keyringValue: the
// value to open, or the one a seal replaces, was sealed with the keyring's key.
std::optional<UserKey> userKey(KeyUse use, bool keyringValue, const QString& folder)
{
    platform::KeyringLoad stored = keyring().load(keyringName);
    std::optional<WipedBytes> key;
    switch (stored.answer) {
    case platform::KeyringAnswer::Done:
        key = takeKey(std::move(stored.secret));
        break;
    case platform::KeyringAnswer::Failed:
        return std::nullopt;
    case platform::KeyringAnswer::NoKeyring:
        // A value of the keyring's key says that the keyring is only away (a
        // daemon that died, a shell without the desktop's bus): no key file
        // opens it, and none is made in its place.
        if (keyringValue)
            return std::nullopt;
        key = use == KeyUse::Seal ? fileKeyForSealing(folder) : loadKey(folder);
        break;
    case platform::KeyringAnswer::Absent:
        // The key of an existing file moves in (a file that cannot be used never
        // does), and a seal makes a new key where there is none; the file goes
        // once a read opens. The key of a keyring's value is gone, and no file holds it.
        if (use == KeyUse::Open && keyringValue)
            return std::nullopt;
        if (keyFileExists(folder))
            key = loadKey(folder);
        else if (use == KeyUse::Seal)
            key = newKey();
        if (!key || !storeInKeyring(*key))
            return std::nullopt;
        break;
    }
    if (!key)
        return std::nullopt;
    return UserKey { std::move(*key), stored.answer != platform::KeyringAnswer::NoKeyring };
}

// Once the keyring's key has opened a stored value, a key file holding the same
// key has moved into the keyring and goes.
void removeMovedKeyFile(const QString& folder, const WipedBytes& key)
{
    if (!keyFileExists(folder))
        return;
    const std::optional<WipedBytes> file = loadKey(folder);
    if (!file || sodium_memcmp(file->data(), key.data(), size_t(keySize)) != 0)
        return;
    if (const std::optional<settings::FilePlace> place = keyPlace(folder))
        ::unlinkat(place->folder(), place->name(), 0);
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
    const std::optional<UserKey> user = userKey(KeyUse::Seal, isKeyringSealed(replaced), protectionKeyFolder());
    if (!user)
        return {};
    const QByteArrayView prefix = user->inKeyring ? keyringSealedPrefix : fileSealedPrefix;
    QByteArray sealed(qsizetype(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + secret.size()
                          + crypto_aead_xchacha20poly1305_ietf_ABYTES),
        Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length,
        reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
        reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size(), nullptr, nonce, user->key.data());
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
    const std::optional<UserKey> user = userKey(KeyUse::Open, keyringSealed, folder);
    if (!user)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    WipedBytes secret(QByteArray(decoded.decoded.size() - overhead, Qt::Uninitialized));
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(secret.data(), &length, nullptr,
            nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            decoded.decoded.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size(), nonce, user->key.data())
        != 0)
        return std::nullopt;
    if (user->inKeyring)
        removeMovedKeyFile(folder, user->key);
    return secret.release();
}

} // namespace settings
