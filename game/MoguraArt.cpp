/*
 * Paints the cell pictures in code, rendering a new image on each call. onGrass prepares the green
 * ground with its tufts and hands the painter to a lambda, which layers the drawing helpers from
 * back to front. Later shapes cover earlier ones, so the order of calls is what puts the mole in
 * the hole. Mound, lip and paws are placed from holeCentre, while the face hangs from the top of
 * the head.
 */
#include "game/MoguraArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

// The cells are 73 pixels high: everything that matters sits above row 72.
namespace {

using moguraart::pictureSize;

// Must equal the background colour MoguraCell gives its box, since the pictures carry no
// transparency and would otherwise show as squares.
const QColor grass(0, 128, 0);
const QPointF holeCentre(40, 57);

QImage canvas()
{
    QImage image(pictureSize, pictureSize, QImage::Format_RGB888);
    // A new QImage holds uninitialised pixels, so the fill has to come before any painting.
    image.fill(grass);
    return image;
}

void drawGrass(QPainter& p)
{
    p.setPen(QPen(QColor(0, 96, 0), 1.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF tufts[] = { { 8, 20 }, { 66, 14 }, { 14, 70 }, { 70, 68 }, { 30, 10 } };
    for (const QPointF& t : tufts) {
        p.drawLine(t, t + QPointF(-3, -6));
        p.drawLine(t, t + QPointF(0, -8));
        p.drawLine(t, t + QPointF(3, -6));
    }
}

// The mound of earth and the dark hole in it.
void drawHole(QPainter& p)
{
    QRadialGradient earth(holeCentre + QPointF(0, -4), 38);
    earth.setColorAt(0.0, QColor(176, 124, 70));
    earth.setColorAt(1.0, QColor(120, 78, 38));
    p.setPen(QPen(QColor(90, 56, 26), 1));
    p.setBrush(earth);
    p.drawEllipse(holeCentre, 36, 14);

    QRadialGradient dark(holeCentre + QPointF(0, 2), 26);
    dark.setColorAt(0.0, QColor(10, 5, 2));
    dark.setColorAt(1.0, QColor(58, 34, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(dark);
    p.drawEllipse(holeCentre, 26, 8);
}

// The front lip of the mound, drawn over the mole's body so that it comes out of the hole.
void drawFrontLip(QPainter& p)
{
    QPainterPath lip;
    lip.addEllipse(holeCentre, 36, 14);
    QPainterPath inner;
    inner.addEllipse(holeCentre + QPointF(0, -3), 30, 9);
    QPainterPath upper;
    // Cutting away all above row 57 leaves only the front half of the ring. In the middle column
    // the lip runs from row 63, the bottom of the inner ellipse, to row 71, the bottom of the
    // mound.
    upper.addRect(0, 0, pictureSize, holeCentre.y());
    lip = lip.subtracted(inner).subtracted(upper);
    QLinearGradient earth(0, holeCentre.y(), 0, holeCentre.y() + 14);
    earth.setColorAt(0.0, QColor(186, 134, 80));
    earth.setColorAt(1.0, QColor(120, 78, 38));
    p.setPen(Qt::NoPen);
    p.setBrush(earth);
    p.drawPath(lip);
}

void drawPaw(QPainter& p, QPointF at)
{
    p.setPen(QPen(QColor(150, 90, 90), 1));
    p.setBrush(QColor(240, 170, 160));
    p.drawEllipse(at, 7, 4.5);
    p.setPen(QPen(QColor(250, 250, 240), 1.5, Qt::SolidLine, Qt::RoundCap));
    // The claws splay: their roots are 3.5 pixels apart and their tips 4.5.
    for (int i = -1; i <= 1; ++i)
        p.drawLine(at + QPointF(i * 3.5, -3), at + QPointF(i * 4.5, -6.5));
}

// Draws with whatever pen the caller has set, unlike the other helpers, which choose their own.
void drawCross(QPainter& p, QPointF c, qreal r)
{
    p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
    p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
}

void drawStar(QPainter& p, QPointF c, qreal outer, const QColor& fill, int points = 5)
{
    QPolygonF star;
    for (int i = 0; i < points * 2; ++i) {
        // Even corners are the tips and odd ones the notches. Five points give ten corners 36
        // degrees apart, and the quarter turn taken off puts the first tip straight up.
        const qreal r = i % 2 ? outer * 0.45 : outer;
        const qreal a = M_PI * i / points - M_PI / 2;
        star << c + QPointF(r * std::cos(a), r * std::sin(a));
    }
    p.setPen(QPen(QColor(120, 70, 0), 1));
    p.setBrush(fill);
    p.drawPolygon(star);
}

// A mole rising out of the hole; a dazed one is knocked lower, with crossed eyes and a bump.
void drawMole(QPainter& p, bool dazed)
{
    // Rows count downwards, so the larger value is the lower head. The bottom stays at row 59,
    // which makes the dazed mole 37 pixels tall instead of 45.
    const qreal top = dazed ? 22 : 14;
    const qreal bottom = holeCentre.y() + 2;

    QPainterPath body;
    body.moveTo(17, bottom);
    body.cubicTo(15, top + 8, 25, top, 40, top);
    body.cubicTo(55, top, 65, top + 8, 63, bottom);
    body.closeSubpath();
    QRadialGradient fur(QPointF(34, top + 10), 40);
    fur.setColorAt(0.0, QColor(120, 96, 84));
    fur.setColorAt(1.0, QColor(58, 42, 36));
    p.setPen(QPen(QColor(30, 20, 16), 1.2));
    p.setBrush(fur);
    p.drawPath(body);

    // Eyes, muzzle and bump are all measured from top, so the whole face drops 8 pixels with the
    // head: the eyes sit on row 25, or 33 when dazed.
    const qreal eyeY = top + 11;
    if (dazed) {
        p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
        drawCross(p, { 31, eyeY }, 3);
        drawCross(p, { 49, eyeY }, 3);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(31, eyeY), 3, 3.5);
        p.drawEllipse(QPointF(49, eyeY), 3, 3.5);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(32, eyeY - 1.2), 1, 1);
        p.drawEllipse(QPointF(50, eyeY - 1.2), 1, 1);
    }

    // Muzzle with nose, teeth and whiskers.
    const QPointF muzzle(40, top + 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(222, 184, 150));
    p.drawEllipse(muzzle, 11, 8);
    p.setPen(QPen(QColor(40, 30, 24), 1));
    for (int side : { -1, 1 }) {
        p.drawLine(muzzle + QPointF(side * 8, 0), muzzle + QPointF(side * 20, -3));
        p.drawLine(muzzle + QPointF(side * 8, 2), muzzle + QPointF(side * 20, 3));
    }
    p.setPen(QPen(QColor(150, 40, 70), 1));
    p.setBrush(QColor(236, 96, 128));
    p.drawEllipse(muzzle + QPointF(0, -4), 5, 3.8);
    p.setPen(QPen(QColor(120, 100, 90), 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(muzzle + QPointF(-3, 2), QSizeF(3, 4)));
    p.drawRect(QRectF(muzzle + QPointF(0, 2), QSizeF(3, 4)));

    if (dazed) {
        // A red bump on the crown.
        p.setPen(QPen(QColor(140, 20, 20), 1));
        p.setBrush(QColor(226, 52, 40));
        p.drawEllipse(QPointF(44, top - 1), 6, 4.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 170, 160));
        p.drawEllipse(QPointF(42, top - 2.5), 1.8, 1.2);
    }

    // The paws come after the lip, which would otherwise cut into their lower edges and spoil the
    // grip on the rim.
    drawFrontLip(p);
    drawPaw(p, { 24, holeCentre.y() + 1 });
    drawPaw(p, { 56, holeCentre.y() + 1 });
}

// One cell picture: the grass ground, then what the caller paints over it.
template <class Paint> QImage onGrass(Paint paint)
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawGrass(p);
    paint(p);
    return image;
}

} // namespace

namespace moguraart {

QImage emptyHole()
{
    return onGrass([](QPainter& p) { drawHole(p); });
}

QImage mole()
{
    return onGrass([](QPainter& p) {
        drawHole(p);
        drawMole(p, false);
    });
}

QImage hit()
{
    // The flash must come first, so that the head hides its middle and only the rays around it
    // show.
    return onGrass([](QPainter& p) {
        // The flash of the blow behind the mole's head.
        drawStar(p, { 40, 20 }, 22, QColor(255, 236, 80), 10);
        drawStar(p, { 40, 20 }, 13, QColor(255, 160, 40), 10);

        drawHole(p);
        drawMole(p, true);

        // Stars circling the dazed head.
        drawStar(p, { 13, 14 }, 7, QColor(255, 230, 60));
        drawStar(p, { 67, 12 }, 7, QColor(255, 230, 60));
        drawStar(p, { 70, 34 }, 5, QColor(255, 230, 60));
    });
}

} // namespace moguraart
