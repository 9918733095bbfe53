/*
 * Paints a push button in a face colour of its own instead of in the desktop style. The
 * constructor stores the colour in the palette; paintEvent reads it back and draws face, edge,
 * caption and focus frame in that order, each over the one before.
 */
#include "ui/ColourButton.h"

#include <QPainter>

namespace {

// Two-pixel edges of the classic desktop look: light above and left, dark below
// and right; the other way round while pressed.
void drawEdge(QPainter& p, const QRect& r, bool sunken)
{
    const QColor outerLight = sunken ? QColor(0, 0, 0) : QColor(255, 255, 255);
    const QColor outerDark = sunken ? QColor(255, 255, 255) : QColor(0, 0, 0);
    const QColor innerLight = sunken ? QColor(128, 128, 128) : QColor(223, 223, 223);
    const QColor innerDark = sunken ? QColor(223, 223, 223) : QColor(128, 128, 128);
    auto frame = [&p](const QRect& f, const QColor& light, const QColor& dark) {
        p.setPen(light);
        // The light lines stop one pixel short, so the dark ones own the top right and bottom left
        // corners: on a face 10 wide, light covers x 0 to 8 and dark takes 9.
        p.drawLine(f.topLeft(), f.topRight() - QPoint(1, 0));
        p.drawLine(f.topLeft(), f.bottomLeft() - QPoint(0, 1));
        p.setPen(dark);
        p.drawLine(f.bottomLeft(), f.bottomRight());
        p.drawLine(f.topRight(), f.bottomRight());
    };
    frame(r, outerLight, outerDark);
    frame(r.adjusted(1, 1, -1, -1), innerLight, innerDark);
}

} // namespace

ColourButton::ColourButton(const QString& caption, const QColor& face, QWidget* parent)
    : QPushButton(caption, parent)
{
    QPalette p = palette();
    p.setColor(QPalette::Button, face);
    setPalette(p);
}

void ColourButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A checkable button stays sunken while it is checked, not only while the mouse holds it.
    const bool sunken = isDown() || isChecked();
    const QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Button));
    drawEdge(p, r, sunken);

    // The caption moves with the face when it is pressed.
    const QRect inside = r.adjusted(2, 2, -2, -2).translated(sunken ? QPoint(1, 1) : QPoint());
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(inside, Qt::AlignCenter | Qt::TextSingleLine, text());

    if (hasFocus()) {
        QPen dots(palette().color(QPalette::ButtonText), 1, Qt::DotLine);
        p.setPen(dots);
        p.setBrush(Qt::NoBrush);
        // An outline drawn with a 1 pixel pen reaches one pixel further right and down than its
        // rectangle, so -4 there leaves the same 3 pixel margin as +3 does above and left.
        p.drawRect(r.adjusted(3, 3, -4, -4).translated(sunken ? QPoint(1, 1) : QPoint()));
    }
}
