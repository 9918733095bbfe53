#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace dialogs {

// The desktop's user-interface font of a Japanese system, which the dialogs use
// for every control.
QFont uiFont();

// Sets one colour role of a widget's palette; children that inherit it follow.
void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

// Fills the widget's background with the colour instead of its parent's.
void fillBackground(QWidget* widget, const QColor& colour);

} // namespace dialogs
