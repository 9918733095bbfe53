/*
 * Font and palette helpers for the dialogs; fillBackground() builds on setColour().
 */
#include "dialogs/DialogLook.h"

#include "app/Fonts.h"

#include <QWidget>

namespace dialogs {

QFont uiFont() { return QFont(installedFamily(QStringLiteral("ＭＳ Ｐゴシック")), 9); }

void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    // Changed on a copy, so the roles not named here keep their values.
    QPalette p = widget->palette();
    p.setColor(role, colour);
    widget->setPalette(p);
}

void fillBackground(QWidget* widget, const QColor& colour)
{
    setColour(widget, QPalette::Window, colour);
    widget->setAutoFillBackground(true);
}

} // namespace dialogs
