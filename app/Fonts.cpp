#include "app/Fonts.h"

#include <QFont>
#include <QStringList>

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
