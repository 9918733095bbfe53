#include "ui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace {

// One shape of the drawing, on the 32 x 32 grid. The pixmap and the SVG are both
// made from this one list, so the window icon and the desktop's icons agree.
struct Shape {
    enum Kind { RoundedRect, Rect, Polyline, UpperHalfEllipse, Ellipse };
    Kind kind;
    QRectF box; // RoundedRect, Rect, UpperHalfEllipse, Ellipse
    std::vector<QPointF> points; // Polyline
    QColor fill; // invalid: no fill
    QColor stroke; // invalid: no outline (outlines are 1 unit wide)
    qreal radius = 0; // RoundedRect
};

const std::vector<Shape>& drawing()
{
    static const std::vector<Shape> shapes = [] {
        const QColor ink(40, 40, 40);
        const QRectF letter(4, 14, 24, 14);
        const QPointF centre(16, 13); // the mole's head: the top half of an ellipse
        auto dot = [](QPointF c, qreal rx, qreal ry) { return QRectF(c.x() - rx, c.y() - ry, 2 * rx, 2 * ry); };
        return std::vector<Shape> {
            { Shape::RoundedRect, QRectF(0.5, 0.5, 31, 31), {}, QColor(64, 0, 0), {}, 6 },
            // The letter and its flap.
            { Shape::Rect, letter, {}, QColor(250, 250, 240), ink },
            { Shape::Polyline, {},
                { letter.topLeft(), QPointF(letter.center().x(), letter.top() + 8), letter.topRight() }, {}, ink },
            // The mole behind it: brown head, two dark eyes, pink nose.
            { Shape::UpperHalfEllipse, dot(centre, 8, 10), {}, QColor(120, 78, 40), {} },
            { Shape::Ellipse, dot(QPointF(13, 9), 1.4, 1.4), {}, QColor(20, 20, 20), {} },
            { Shape::Ellipse, dot(QPointF(19, 9), 1.4, 1.4), {}, QColor(20, 20, 20), {} },
            { Shape::Ellipse, dot(QPointF(16, 12), 2.2, 1.6), {}, QColor(240, 130, 150), {} },
            // The green of a new mail.
            { Shape::Ellipse, dot(QPointF(26, 6), 3.5, 3.5), {}, QColor(0, 220, 0), {} },
        };
    }();
    return shapes;
}

QString number(qreal v) { return QString::number(v, 'g', 6); }

QString colour(const QColor& c) { return c.isValid() ? c.name(QColor::HexRgb) : QStringLiteral("none"); }

} // namespace

QPixmap appIconPixmap(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    for (const Shape& s : drawing()) {
        p.setBrush(s.fill.isValid() ? QBrush(s.fill) : QBrush(Qt::NoBrush));
        p.setPen(s.stroke.isValid() ? QPen(s.stroke, 1) : QPen(Qt::NoPen));
        switch (s.kind) {
        case Shape::RoundedRect:
            p.drawRoundedRect(s.box, s.radius, s.radius);
            break;
        case Shape::Rect:
            p.drawRect(s.box);
            break;
        case Shape::Polyline: {
            QPainterPath path;
            path.moveTo(s.points.front());
            for (size_t i = 1; i < s.points.size(); ++i)
                path.lineTo(s.points[i]);
            p.drawPath(path);
            break;
        }
        case Shape::UpperHalfEllipse:
            p.drawChord(s.box, 0, 180 * 16);
            break;
        case Shape::Ellipse:
            p.drawEllipse(s.box);
            break;
        }
    }
    return pm;
}

QIcon appIcon()
{
    static const QIcon icon(appIconPixmap());
    return icon;
}

QString appIconSvg()
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
                                 "viewBox=\"0 0 32 32\">\n");
    for (const Shape& s : drawing()) {
        // Qt's pens: square caps, bevelled joins.
        QString paint = QStringLiteral(" fill=\"%1\"").arg(colour(s.fill));
        if (s.stroke.isValid())
            paint += QStringLiteral(" stroke=\"%1\" stroke-width=\"1\" stroke-linecap=\"square\" "
                                    "stroke-linejoin=\"bevel\"")
                         .arg(colour(s.stroke));
        const QRectF& b = s.box;
        switch (s.kind) {
        case Shape::RoundedRect:
        case Shape::Rect:
            out += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\"%6/>\n")
                       .arg(number(b.x()), number(b.y()), number(b.width()), number(b.height()), number(s.radius),
                           paint);
            break;
        case Shape::Polyline: {
            QStringList pts;
            for (const QPointF& pt : s.points)
                pts << number(pt.x()) + ',' + number(pt.y());
            out += QStringLiteral("  <polyline points=\"%1\"%2/>\n").arg(pts.join(' '), paint);
            break;
        }
        case Shape::UpperHalfEllipse:
            // From the right end over the top to the left end, closed by the diameter.
            out += QStringLiteral("  <path d=\"M %1 %2 A %3 %4 0 0 0 %5 %2 Z\"%6/>\n")
                       .arg(number(b.right()), number(b.center().y()), number(b.width() / 2), number(b.height() / 2),
                           number(b.left()), paint);
            break;
        case Shape::Ellipse:
            out += QStringLiteral("  <ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\"%5/>\n")
                       .arg(number(b.center().x()), number(b.center().y()), number(b.width() / 2),
                           number(b.height() / 2), paint);
            break;
        }
    }
    out += QStringLiteral("</svg>\n");
    return out;
}
