#include "ui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>

QPixmap appIconPixmap()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 0, 0));
    p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 6, 6);

    // The letter.
    const QRectF letter(4, 14, 24, 14);
    p.setBrush(QColor(250, 250, 240));
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.drawRect(letter);
    QPainterPath flap;
    flap.moveTo(letter.topLeft());
    flap.lineTo(letter.center().x(), letter.top() + 8);
    flap.lineTo(letter.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);

    // The mole behind it: brown head, pink nose, two dark eyes.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 78, 40));
    p.drawChord(QRectF(8, 3, 16, 20), 0, 180 * 16);
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(QPointF(13, 9), 1.4, 1.4);
    p.drawEllipse(QPointF(19, 9), 1.4, 1.4);
    p.setBrush(QColor(240, 130, 150));
    p.drawEllipse(QPointF(16, 12), 2.2, 1.6);

    // The green of a new mail.
    p.setBrush(QColor(0, 220, 0));
    p.drawEllipse(QPointF(26, 6), 3.5, 3.5);
    return pm;
}

QIcon appIcon()
{
    static const QIcon icon(appIconPixmap());
    return icon;
}
