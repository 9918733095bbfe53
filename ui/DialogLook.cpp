/*
 * Sets up fonts, colours and simple controls for the dialogs, with each colour change made on a
 * copy of the widget's palette and each new control given to the parent passed in.
 */
#include "ui/DialogLook.h"

#include "ui/Fonts.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <limits>

namespace ui {

QFont uiFont() { return QFont(installedFamily(QStringLiteral("ＭＳ Ｐゴシック")), 9); }

void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(role, colour);
    widget->setPalette(p);
}

void fillBackground(QWidget* widget, const QColor& colour)
{
    setColour(widget, QPalette::Window, colour);
    // Buttons and check boxes fill with their Button colour unless told otherwise.
    widget->setBackgroundRole(QPalette::Window);
    // A plain child widget otherwise leaves its parent's background showing.
    widget->setAutoFillBackground(true);
}

QLineEdit* oneLineBox(const char* name, const QRect& where, QWidget* parent)
{
    auto* t = new QLineEdit(parent);
    t->setObjectName(QLatin1String(name));
    t->setGeometry(where);
    // QLineEdit stops at 32767 characters unless told otherwise.
    t->setMaxLength(std::numeric_limits<int>::max());
    return t;
}

QLabel* label(const QString& caption, const char* name, const QRect& where, QWidget* parent)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(where);
    // By default a caption that looks like markup would be shown as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

} // namespace ui
