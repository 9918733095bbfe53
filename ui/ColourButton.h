#pragma once

#include <QPushButton>

// A push button whose face is one flat colour, its palette's Button colour, with
// a raised edge, a sunken edge while it is pressed and a dotted mark round its
// caption while it has the keyboard focus, whatever the style draws otherwise.
class ColourButton : public QPushButton {
    Q_OBJECT

public:
    ColourButton(const QString& caption, const QColor& face, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
