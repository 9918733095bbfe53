#pragma once

#include "game/MoguraBoard.h"
#include "ui/PictureBox.h"

// One hole of the grid: a picture box on the window's green that takes the
// focus, but only a mouse click (or a screen reader's press) counts; keys never
// hit. A screen reader names it by its place and what it shows: "左上、穴".
class MoguraCell : public PictureBox {
    Q_OBJECT

public:
    // Cell index in row index / 3, column index % 3.
    MoguraCell(QWidget* parent, int index);

    CellPicture cellPicture() const { return m_cellPicture; }
    void setPicture(CellPicture picture, const QPixmap& pixmap);

private:
    void updateName();

    int m_index;
    CellPicture m_cellPicture = CellPicture::EmptyHole;
};
