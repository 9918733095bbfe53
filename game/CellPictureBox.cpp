#include "game/CellPictureBox.h"

#include <QMouseEvent>
#include <QPainter>

CellPictureBox::CellPictureBox(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 0));
    setPalette(pal);
}

void CellPictureBox::setPicture(CellPicture picture, const QPixmap& pixmap)
{
    m_picture = picture;
    m_pixmap = pixmap;
    update();
}

void CellPictureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Device-independent size, so a high-DPI picture still covers 80 x 80.
    p.drawPixmap(QPoint(0, 0), m_pixmap);
}

void CellPictureBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QWidget::mousePressEvent(event);
}

// A click is a press and a release of the left button on the same cell.
void CellPictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = event->button() == Qt::LeftButton && m_pressed && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    if (click)
        emit clicked();
}
