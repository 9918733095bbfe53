#include "app/Fonts.h"

#include <QFont>
#include <QFontDatabase>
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
    if (QFontDatabase::hasFamily(family))
        return family;
    for (const QString& standIn : QFont::substitutes(family))
        if (QFontDatabase::hasFamily(standIn))
            return standIn;
    return family;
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
