#pragma once

#include "game/GameBoard.h"
#include "ui/PictureBox.h"

// One hole of the grid: a picture box on the window's green that takes the
// focus, but only a mouse click counts; keys never hit.
class CellPictureBox : public PictureBox {
    Q_OBJECT

public:
    explicit CellPictureBox(QWidget* parent);

    CellPicture cellPicture() const { return m_cellPicture; }
    void setPicture(CellPicture picture, const QPixmap& pixmap);

private:
    CellPicture m_cellPicture = CellPicture::EmptyHole;
};
