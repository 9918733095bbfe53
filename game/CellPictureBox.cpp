/*
 * Keeps the kind of picture beside the pixmap, so the cell can report it.
 */
#include "game/CellPictureBox.h"

CellPictureBox::CellPictureBox(QWidget* parent)
    : PictureBox(parent, QColor(0, 128, 0))
{
    setFocusPolicy(Qt::StrongFocus);
}

void CellPictureBox::setPicture(CellPicture picture, const QPixmap& pixmap)
{
    m_cellPicture = picture;
    PictureBox::setPicture(pixmap);
}
