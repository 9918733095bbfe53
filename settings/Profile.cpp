#include "settings/Profile.h"

#include "platform/ProgramFolder.h"
#include "settings/DataProtection.h"
#include "settings/NarrowText.h"
#include "settings/ProfileFile.h"

namespace {

constexpr QByteArrayView section = "EXEINI";
constexpr quint32 bufferSize = 256;
const QString idFile = QStringLiteral("iniIdPass.ini");
constexpr QByteArrayView passwordKey = "NAME2";

QString pathOf(const QString& fileName) { return DataFolder() + QLatin1Char('/') + fileName; }

// Wipes a copy of the password when it goes out of scope.
struct WipedBytes {
    QByteArray bytes;
    ~WipedBytes() { bytes.fill('\0'); }
};

} // namespace

QString DataFolder() { return platform::programFolder() + QStringLiteral("/★MailData"); }

QString ReadProfileText(const QString& fileName, const QString& key)
{
    QByteArray buffer;
    const quint32 n = platform::GetPrivateProfileStringA(
        section, settings::toNarrow(key), "", buffer, bufferSize, pathOf(fileName));
    if (n == 0)
        return {};
    return settings::fromNarrow(QByteArrayView(buffer).first(n));
}

qint32 ReadProfileNumber(const QString& fileName, const QString& key)
{
    return platform::GetPrivateProfileIntA(section, settings::toNarrow(key), 0, pathOf(fileName));
}

void WriteProfileText(const QString& fileName, const QString& key, const QString& text)
{
    platform::WritePrivateProfileStringA(section, settings::toNarrow(key), settings::toNarrow(text), pathOf(fileName));
}

QString ReadStoredPassword()
{
    WipedBytes stored;
    quint32 size = bufferSize;
    quint32 n = platform::GetPrivateProfileStringA(section, passwordKey, "", stored.bytes, size, pathOf(idFile));
    if (!settings::isProtectedForm(stored.bytes))
        return n == 0 ? QString() : settings::fromNarrow(stored.bytes);
    // The protected form is read whole, whatever its length.
    while (n + 1 >= size && size < (1u << 30)) {
        size *= 4;
        n = platform::GetPrivateProfileStringA(section, passwordKey, "", stored.bytes, size, pathOf(idFile));
    }
    std::optional<QByteArray> secret = settings::recoverSecret(stored.bytes);
    if (!secret)
        return {};
    QString password = settings::fromNarrow(*secret);
    secret->fill('\0');
    return password;
}

void WriteStoredPassword(const QString& password)
{
    WipedBytes clear { settings::toNarrow(password) };
    // Without a usable key nothing safe can be stored; an empty value makes the
    // next check ask for the password rather than use an old one.
    const QByteArray sealed = settings::protectSecret(clear.bytes);
    platform::WritePrivateProfileStringA(section, passwordKey, sealed, pathOf(idFile));
}
