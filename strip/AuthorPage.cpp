#include "strip/AuthorPage.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QRegularExpression>

#ifndef PEMTAK_AUTHOR_PAGE
#define PEMTAK_AUTHOR_PAGE "about.html"
#endif

QUrl authorPageAddressFor(const QString& setting)
{
    // Two characters at least before the colon: "c:" is a drive, not a scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (scheme.match(setting).hasMatch())
        return QUrl(setting);
    if (QDir::isAbsolutePath(setting))
        return QUrl::fromLocalFile(QDir::cleanPath(setting));
    return QUrl::fromLocalFile(QDir::cleanPath(platform::programFolder() + QLatin1Char('/') + setting));
}

QUrl authorPageAddress() { return authorPageAddressFor(QStringLiteral(PEMTAK_AUTHOR_PAGE)); }
