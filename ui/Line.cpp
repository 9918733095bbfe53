/*
 * Draws nothing itself: the background fill, set once, is the line.
 */
#include "ui/Line.h"

#include "ui/DialogLook.h"

Line::Line(const QColor& colour, QWidget* parent)
    : QWidget(parent)
{
    ui::fillBackground(this, colour);
}
