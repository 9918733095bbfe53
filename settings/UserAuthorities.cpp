/*
 * Finds and reads the user's extra certificates. The settings reader returns either bytes or a
 * refusal; bytes are parsed as PEM, and a refusal becomes a Japanese sentence to show. Nothing is
 * cached, so each read sees the file as it is then.
 */
#include "settings/UserAuthorities.h"

#include "settings/FileAccess.h"

#include <QSslCertificate>
#include <QStandardPaths>

namespace settings {

namespace {

// The rule a refused file broke, for the line that says it was not used.
QString because(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
    // The file is optional, so its absence gives no message, just like success.
    case Refusal::Missing:
        return {};
    case Refusal::Unreadable:
        return QStringLiteral("読み込めませんでした。");
    case Refusal::NotRegular:
        return QStringLiteral("通常のファイルではありません。");
    case Refusal::Link:
        return QStringLiteral("他のユーザーのリンクか、他のユーザーが変更できるフォルダーにあるリンクを通ります。");
    case Refusal::Folder:
        return QStringLiteral("途中のフォルダーを他のユーザーが変更できます。");
    case Refusal::Owner:
        return QStringLiteral("他のユーザーのファイルです。");
    case Refusal::Writable:
        return QStringLiteral("他のユーザーも書き込めるファイルです。");
    // This text repeats authoritiesSizeLimit (1 << 20 bytes); change both together.
    case Refusal::TooLarge:
        return QStringLiteral("1 MiB を超えています。");
    }
    return {};
}

} // namespace

QString userAuthoritiesPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/pemtak/authorities.pem");
}

mail::UserAuthorities readUserAuthorities(const QString& path)
{
    mail::UserAuthorities found;
    found.file = path;
    const FileContent content = readSettingsFile(path, authoritiesSizeLimit);
    if (content.bytes)
        found.certificates = QSslCertificate::fromData(*content.bytes, QSsl::Pem);
    // Set on success too, where Refusal::None yields an empty string.
    found.unusedBecause = because(content.refusal);
    return found;
}

} // namespace settings
