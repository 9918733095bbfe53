// Looks for a secret in this process's freed heap after one settings operation.
//
//   wipe_probe OPERATION SECRET-IN-HEX [FILE [SEALED]]
//
// OPERATION:
//   read-growing  reads /proc/self/environ, a file that says it is empty and grows
//                 as it is read; the environment holds the secret
//   profile-set   sets NAME3 in the profile FILE, whose NAME2 holds the secret
//   profile-read  reads NAME2, the secret, from the profile FILE
//   key-file-seal seals a text without a keyring, with the key file in the folder
//                 FILE, whose key is the secret; prints "sealed VALUE"
//   key-file-open opens SEALED, a value that key-file-seal printed, the same way
//   keyring-seal  seals a text with a keyring that hands over the secret as its
//                 key (the key folder FILE empty); prints "sealed VALUE"
//   keyring-open  opens SEALED, a value that keyring-seal printed, the same way
// The probe then wipes what the operation handed back and searches every writable
// private mapping of the heap for the secret's bytes. The secret is never held whole
// in this process except by the operation: it is compared byte by byte with its hex
// form. Exit status: 0 nothing left, 1 the secret left behind (each place printed),
// 2 the operation did not do its work, 77 not run (AddressSanitizer keeps its own heap).
#include "platform/Keyring.h"
#include "platform/Services.h"
#include "settings/DataProtection.h"
#include "settings/FileAccess.h"
#include "settings/ProfileFile.h"
#include "settings/WipedBytes.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include "tests/support/Sanitizers.h"

namespace {

const char* secretHex = nullptr;
size_t secretSize = 0;

int hexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
unsigned char secretAt(size_t i)
{
    return static_cast<unsigned char>(hexDigit(secretHex[2 * i]) * 16 + hexDigit(secretHex[2 * i + 1]));
}

bool secretStartsAt(const unsigned char* p, size_t room)
{
    if (room < secretSize)
        return false;
    for (size_t i = 0; i < secretSize; ++i)
        if (p[i] != secretAt(i))
            return false;
    return true;
}

bool holdsSecret(const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        if (secretStartsAt(p + i, size - i))
            return true;
    return false;
}

// The places in writable private anonymous mappings and the heap that hold the secret.
int placesHoldingSecret()
{
    // Read with plain calls into a buffer outside the heap.
    static char maps[1 << 20];
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t have = 0;
    for (ssize_t n; (n = ::read(fd, maps + have, sizeof maps - 1 - have)) > 0;)
        have += size_t(n);
    ::close(fd);
    maps[have] = '\0';
    int found = 0;
    for (char* line = maps; line != nullptr && *line != '\0';) {
        char* next = std::strchr(line, '\n');
        if (next != nullptr)
            *next++ = '\0';
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        int nameAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &from, &to, perms, &nameAt) >= 3) {
            const char* name = line + nameAt;
            const bool heap = *name == '\0' || std::strcmp(name, "[heap]") == 0;
            if (heap && std::strcmp(perms, "rw-p") == 0) {
                const auto* p = reinterpret_cast<const unsigned char*>(from);
                for (unsigned long i = 0; i < to - from; ++i) {
                    if (secretStartsAt(p + i, to - from - i)) {
                        std::printf("secret left at %#lx in %s\n", from + i, *name ? name : "an anonymous mapping");
                        ++found;
                    }
                }
            }
        }
        line = next;
    }
    return found;
}

// A heap like that of a program that has run a while: free holes of every size up
// to 16 KiB, each between blocks in use, so that a buffer grown past its hole moves
// and leaves the hole behind instead of growing where it is.
void fragmentHeap()
{
    constexpr size_t most = 16384;
    // Kept where the compiler cannot see them go unused.
    [[maybe_unused]] static void* volatile fences[most / 16];
    static void* volatile holes[most / 16];
    for (size_t i = 0; i < most / 16; ++i) {
        holes[i] = std::malloc((i + 1) * 16);
        fences[i] = std::malloc(16);
    }
    for (void* hole : holes)
        std::free(hole);
}

// A keyring that holds the secret as the protection key. The key it hands over is
// made afresh for each load, so that the only copy is the one the caller gets.
class SecretKeyring final : public platform::Keyring {
public:
    platform::KeyringLoad load(const QString&) override
    {
        QByteArray key(qsizetype(secretSize), Qt::Uninitialized);
        for (size_t i = 0; i < secretSize; ++i)
            key[qsizetype(i)] = char(secretAt(i));
        return { platform::KeyringAnswer::Done, key };
    }
    platform::KeyringAnswer store(const QString&, QByteArrayView) override { return platform::KeyringAnswer::Failed; }
    platform::KeyringAnswer remove(const QString&) override { return platform::KeyringAnswer::Failed; }
};

const QByteArray sealedText = "not the secret";

// Seals the text with the key that the keyring (or, without one, the key
// folder) gives, and prints the sealed form; true when it names that key.
bool seals(platform::Keyring& keyring, const char* folder, QByteArrayView expectedPrefix)
{
    const platform::ScopedSeam<platform::Keyring> installed(keyring);
    settings::setProtectionKeyFolderForTesting(QString::fromLocal8Bit(folder));
    const QByteArray sealed = settings::protectSecret(sealedText);
    std::printf("sealed %s\n", sealed.constData());
    return sealed.startsWith(expectedPrefix);
}

// Whether sealed opens to the text with the key of the keyring or key folder.
bool opens(platform::Keyring& keyring, const char* folder, const char* sealed)
{
    const platform::ScopedSeam<platform::Keyring> installed(keyring);
    settings::setProtectionKeyFolderForTesting(QString::fromLocal8Bit(folder));
    return settings::recoverSecret(QByteArrayView(sealed)) == sealedText;
}

// Whether the file holds the secret, read with plain calls into a buffer wiped after.
bool fileHoldsSecret(const char* path)
{
    static char buffer[1 << 16];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    const bool holds = n > 0 && holdsSecret(buffer, size_t(n));
    sodium_memzero(buffer, sizeof buffer);
    return holds;
}

} // namespace

int main(int argc, char** argv)
{
    if (underAddressSanitizer)
        return 77;
    if (argc < 3 || std::strlen(argv[2]) < 32 || std::strlen(argv[2]) % 2 != 0)
        return 2;
    secretHex = argv[2];
    secretSize = std::strlen(argv[2]) / 2;
    const QByteArray operation = argv[1];
    fragmentHeap();
    bool worked = false;
    if (operation == "read-growing") {
        std::optional<QByteArray> bytes = settings::readRegularFile(QStringLiteral("/proc/self/environ"));
        worked = bytes && holdsSecret(bytes->constData(), size_t(bytes->size()));
        if (bytes) {
            // Wiped, as a caller of it does.
            const settings::WipedBytes handedBack(std::move(*bytes));
        }
    } else if (operation == "profile-set" && argc > 3) {
        worked = settings::ProfileFile(QString::fromLocal8Bit(argv[3]))
                     .setValue(QStringLiteral("EXEINI"), QStringLiteral("NAME3"), QStringLiteral("1"))
            && fileHoldsSecret(argv[3]);
    } else if (operation == "profile-read" && argc > 3) {
        // The value comes back as UTF-16 text, which the byte search does not see.
        const std::optional<QString> value = settings::ProfileFile(QString::fromLocal8Bit(argv[3]))
                                                 .value(QStringLiteral("EXEINI"), QStringLiteral("NAME2"));
        worked = value && value->size() == qsizetype(secretSize);
    } else if (operation.startsWith("key-file-") || operation.startsWith("keyring-")) {
        const bool keyFile = operation.startsWith("key-file-");
        SecretKeyring secretKeyring;
        platform::Keyring& keyring = keyFile ? platform::noKeyring() : secretKeyring;
        if (operation.endsWith("-seal") && argc > 3)
            worked = seals(keyring, argv[3], keyFile ? settings::fileSealedPrefix : settings::keyringSealedPrefix);
        else if (operation.endsWith("-open") && argc > 4)
            worked = opens(keyring, argv[3], argv[4]);
    }
    if (!worked)
        return 2;
    const int found = placesHoldingSecret();
    return found == 0 ? 0 : found > 0 ? 1 : 2;
}
