#pragma once

#include "game/GameBoard.h"

#include <QPixmap>
#include <QWidget>

// One hole of the grid: shows its picture at the picture's own size from the
// top left corner, cut at its edge, on the window's green. It takes the focus,
// but only a mouse click counts; keys never hit.
class CellPictureBox : public QWidget {
    Q_OBJECT

public:
    explicit CellPictureBox(QWidget* parent);

    CellPicture picture() const { return m_picture; }
    void setPicture(CellPicture picture, const QPixmap& pixmap);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CellPicture m_picture = CellPicture::EmptyHole;
    QPixmap m_pixmap;
    bool m_pressed = false;
};
