#include "settings/Profile.h"

#include "platform/ProgramFolder.h"
#include "settings/DataProtection.h"
#include "settings/FileAccess.h"
#include "settings/NarrowText.h"
#include "settings/ProfileFile.h"
#include "settings/WipedBytes.h"

#include <optional>

namespace {

const QString section = QStringLiteral("EXEINI");
// The protected form is read whole: as long as a settings file may be.
constexpr qsizetype protectedFormLimit = settings::fileSizeLimit;

settings::ProfileFile fileOf(const QString& fileName)
{
    return settings::ProfileFile(dataFolder() + QLatin1Char('/') + fileName);
}

// The protected form of password for "NAME2" of file. Empty when the password
// cannot be protected: then nothing safe can be stored, and the stored value
// stays as it was. Only the prefix of the value it replaces is read.
QByteArray sealedForIdFile(const settings::ProfileFile& file, const QString& password)
{
    const QByteArray replaced = settings::toNarrow(
        file.value(section, profile::passwordKey, settings::keyringSealedPrefix.size()).value_or(QString()));
    const settings::WipedBytes clear(settings::toNarrow(password));
    return settings::protectSecret(clear.bytes(), replaced);
}

} // namespace

QString dataFolder() { return platform::programFolder() + QStringLiteral("/★MailData"); }

QString readProfileText(const QString& fileName, const QString& key)
{
    const std::optional<QString> text = fileOf(fileName).value(section, key);
    return text && !text->isEmpty() ? *text : QString();
}

qint32 readProfileNumber(const QString& fileName, const QString& key)
{
    return fileOf(fileName).number(section, key, 0);
}

void writeProfileText(const QString& fileName, const QString& key, const QString& text)
{
    fileOf(fileName).setValue(section, key, text);
}

QString readStoredPassword()
{
    const settings::ProfileFile file = fileOf(profile::idFile);
    // A value not in the protected form is a password stored in clear, read as any other text.
    const QString stored = file.value(section, profile::passwordKey).value_or(QString());
    if (!settings::isProtectedForm(settings::toNarrow(stored)))
        return stored.isEmpty() ? QString() : stored;
    const QString whole = file.value(section, profile::passwordKey, protectedFormLimit).value_or(QString());
    const settings::WipedBytes secret(settings::recoverSecret(settings::toNarrow(whole)).value_or(QByteArray()));
    return secret.isEmpty() ? QString() : settings::fromNarrow(secret.bytes());
}

bool writeStoredPassword(const QString& password)
{
    settings::ProfileFile file = fileOf(profile::idFile);
    const QByteArray sealed = sealedForIdFile(file, password);
    return !sealed.isEmpty() && file.setValue(section, profile::passwordKey, QString::fromLatin1(sealed));
}

bool writeStoredCredentials(const QString& userId, const QString& password)
{
    settings::ProfileFile file = fileOf(profile::idFile);
    const QByteArray sealed = sealedForIdFile(file, password);
    return !sealed.isEmpty() && file.setValue(section, profile::userIdKey, userId)
        && file.setValue(section, profile::passwordKey, QString::fromLatin1(sealed));
}
