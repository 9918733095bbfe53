#include "ui/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>

#include <fontconfig/fontconfig.h>

void installFontSubstitutes()
{
    // Qt tries a family's substitutes only after the family itself, so an
    // installed font of that name still wins: no need to load the font
    // database here to find out.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
        QStringList { QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック") });
    QFont::insertSubstitutions(QStringLiteral("ＤＦまるもじ体"),
        QStringList { QStringLiteral("MotoyaLMaru"), QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック") });
}

QString installedFamily(const QString& family)
{
    // Each look-up asks fontconfig for aliases; every window asks for the same
    // few families. The key holds the substitutes, which may change.
    static QHash<QString, QString> known;
    const QStringList standIns = QFont::substitutes(family);
    const QString key = family + QLatin1Char('\n') + standIns.join(QLatin1Char('\n'));
    if (const auto it = known.constFind(key); it != known.cend())
        return *it;
    QString found = family;
    if (!QFontDatabase::hasFamily(family)) {
        for (const QString& standIn : standIns) {
            if (QFontDatabase::hasFamily(standIn)) {
                found = standIn;
                break;
            }
        }
    }
    known.insert(key, found);
    return found;
}

// Fontconfig sets up its default configuration once per process and
// atomically, so Qt's own FcInit later returns at once.
FontConfigPreload::FontConfigPreload()
    : m_thread([] { FcInit(); })
{
}

FontConfigPreload::~FontConfigPreload() { wait(); }

void FontConfigPreload::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
