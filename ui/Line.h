#pragma once

#include <QColor>
#include <QWidget>

// A straight line of the layout, drawn as a strip filled with its colour; a
// screen reader takes it for a separator.
class Line : public QWidget {
    Q_OBJECT

public:
    Line(const QColor& colour, QWidget* parent);
};
