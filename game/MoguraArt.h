#pragma once

#include <QImage>

// The three pictures of the game, 80 x 80 pixels with 24-bit colour, drawn on
// the window's green so that they blend into the cells.
namespace moguraart {

constexpr int pictureSize = 80;

QImage emptyHole();
QImage mole();
QImage hit();

} // namespace moguraart
