#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;
class QLineEdit;
class QRect;
class QString;
class QWidget;

namespace ui {

// The desktop's user-interface font of a Japanese system, which the dialogs use
// for every control.
QFont uiFont();

// Sets one colour role of a widget's palette; children that inherit it follow.
void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

// Fills the widget's background with the colour instead of its parent's.
void fillBackground(QWidget* widget, const QColor& colour);

// A one-line text box without a length limit, named as the layout names it.
QLineEdit* oneLineBox(const char* name, const QRect& where, QWidget* parent);

// A plain-text label aligned to its top left, named as the layout names it.
QLabel* label(const QString& caption, const char* name, const QRect& where, QWidget* parent);

} // namespace ui
