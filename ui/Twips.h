#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cmath>

// Window layouts are given in twips: 1/1440 inch, 15 twips to a pixel at 96 dpi.
// Qt scales logical pixels for high-DPI screens by itself.
namespace twips {

constexpr int perPixel = 15;

constexpr int px(int twips)
{
    // Round half away from zero, so negative positions mirror positive ones.
    return twips >= 0 ? (twips + perPixel / 2) / perPixel : -((-twips + perPixel / 2) / perPixel);
}

inline QPoint point(int left, int top) { return { px(left), px(top) }; }
inline QSize size(int width, int height) { return { px(width), px(height) }; }
inline QRect rect(int left, int top, int width, int height) { return { point(left, top), size(width, height) }; }

} // namespace twips
