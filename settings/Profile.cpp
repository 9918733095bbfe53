#include "settings/Profile.h"

#include "platform/ProgramFolder.h"
#include "settings/DataProtection.h"
#include "settings/FileAccess.h"
#include "settings/NarrowText.h"
#include "settings/ProfileFile.h"

#include <optional>
#include <sodium.h>

namespace {

const QString section = QStringLiteral("EXEINI");
// The protected form is read whole: as long as a settings file may be.
constexpr qsizetype protectedFormLimit = settings::fileSizeLimit;

settings::ProfileFile fileOf(const QString& fileName)
{
    return settings::ProfileFile(DataFolder() + QLatin1Char('/') + fileName);
}

// Wipes a copy of the password when it goes out of scope.
struct WipedBytes {
    QByteArray bytes;
    ~WipedBytes()
    {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
};

} // namespace

QString DataFolder() { return platform::programFolder() + QStringLiteral("/★MailData"); }

QString ReadProfileText(const QString& fileName, const QString& key)
{
    const std::optional<QString> text = fileOf(fileName).value(section, key);
    return text && !text->isEmpty() ? *text : QString();
}

qint32 ReadProfileNumber(const QString& fileName, const QString& key)
{
    return fileOf(fileName).number(section, key, 0);
}

void WriteProfileText(const QString& fileName, const QString& key, const QString& text)
{
    fileOf(fileName).setValue(section, key, text);
}

QString ReadStoredPassword()
{
    const settings::ProfileFile file = fileOf(profile::idFile);
    // A value not in the protected form is a password stored in clear, read as any other text.
    const QString stored = file.value(section, profile::passwordKey).value_or(QString());
    if (!settings::isProtectedForm(settings::toNarrow(stored)))
        return stored.isEmpty() ? QString() : stored;
    const QString whole = file.value(section, profile::passwordKey, protectedFormLimit).value_or(QString());
    WipedBytes secret { settings::recoverSecret(settings::toNarrow(whole)).value_or(QByteArray()) };
    return secret.bytes.isEmpty() ? QString() : settings::fromNarrow(secret.bytes);
}

void WriteStoredPassword(const QString& password)
{
    WipedBytes clear { settings::toNarrow(password) };
    // Without a usable key nothing safe can be stored; an empty value makes the
    // next check ask for the password rather than use an old one.
    const QByteArray sealed = settings::protectSecret(clear.bytes);
    fileOf(profile::idFile).setValue(section, profile::passwordKey, QString::fromLatin1(sealed));
}
