#include "app/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

void installFontSubstitutes()
{
    const QStringList families = QFontDatabase::families();
    auto substitute = [&](const QString& wanted, const QStringList& standIns) {
        if (!families.contains(wanted))
            QFont::insertSubstitutions(wanted, standIns);
    };
    substitute(QStringLiteral("ＭＳ Ｐゴシック"), QStringList{ QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック") });
    substitute(QStringLiteral("ＤＦまるもじ体"),
               QStringList{ QStringLiteral("MotoyaLMaru"), QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック") });
}
