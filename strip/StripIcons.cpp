#include "strip/StripIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace stripicons {

namespace {

constexpr int side = 22;

// A tile with a one-pixel lighter rim at the top left, darker at the bottom right.
QPixmap tile(const QColor& base)
{
    QPixmap pm(side, side);
    pm.fill(base);
    QPainter p(&pm);
    p.setPen(base.lighter(140));
    p.drawLine(0, 0, side - 2, 0);
    p.drawLine(0, 0, 0, side - 2);
    p.setPen(base.darker(160));
    // The box is 21 pixels wide: the rim sits on the last visible row and column.
    p.drawLine(1, side - 2, side - 2, side - 2);
    p.drawLine(side - 2, 1, side - 2, side - 2);
    return pm;
}

} // namespace

QPixmap alwaysOnTop()
{
    QPixmap pm = tile(QColor(60, 80, 120));
    QPainter p(&pm);
    // The window behind.
    p.setPen(QColor(30, 30, 40));
    p.setBrush(QColor(150, 150, 160));
    p.drawRect(3, 8, 10, 9);
    // The window in front, with its title bar.
    p.setBrush(QColor(245, 245, 240));
    p.drawRect(7, 4, 11, 10);
    p.fillRect(8, 5, 10, 2, QColor(40, 90, 200));
    // The pin that holds it on top.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QPointF(16.5, 3.5), 2.5, 2.5);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.drawLine(QPointF(16.5, 5.5), QPointF(16.5, 8.5));
    return pm;
}

QPixmap checkMail()
{
    QPixmap pm = tile(QColor(30, 110, 40));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The letter.
    const QRectF letter(3.5, 7.5, 14, 10);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(QColor(250, 250, 240));
    p.drawRect(letter);
    QPainterPath flap;
    flap.moveTo(letter.topLeft());
    flap.lineTo(letter.center().x(), letter.top() + 6);
    flap.lineTo(letter.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    // The arrow that brings it in.
    p.setPen(QPen(QColor(255, 230, 0), 2));
    p.drawLine(QPointF(16, 2), QPointF(16, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 230, 0));
    p.drawPolygon(QPolygonF({ QPointF(13, 5), QPointF(19, 5), QPointF(16, 8.5) }));
    return pm;
}

QPixmap settings()
{
    QPixmap pm = tile(QColor(85, 85, 90));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(10.5, 10.5);
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        // Alternate between the tip of a tooth and the gap between two.
        const double r = (i % 2 == 0) ? 8.0 : 6.0;
        const double a0 = (i - 0.5) * M_PI / teeth;
        const double a1 = (i + 0.5) * M_PI / teeth;
        const QPointF p0 = c + QPointF(r * qCos(a0), r * qSin(a0));
        const QPointF p1 = c + QPointF(r * qCos(a1), r * qSin(a1));
        if (i == 0)
            gear.moveTo(p0);
        else
            gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 2.5, 2.5);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(215, 215, 220));
    p.drawPath(gear.subtracted(hole));
    return pm;
}

QPixmap authorPage()
{
    QPixmap pm = tile(QColor(40, 90, 160));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    // Roof.
    p.setBrush(QColor(210, 60, 40));
    p.drawPolygon(QPolygonF({ QPointF(2.5, 10.5), QPointF(10.5, 3), QPointF(18.5, 10.5) }));
    // Walls, door and window.
    p.setBrush(QColor(250, 240, 210));
    p.drawRect(QRectF(4.5, 10.5, 12, 8));
    p.setBrush(QColor(120, 70, 30));
    p.drawRect(QRectF(7.5, 13.5, 3, 5));
    p.setBrush(QColor(120, 190, 250));
    p.drawRect(QRectF(12.5, 12.5, 2.5, 2.5));
    return pm;
}

} // namespace stripicons
