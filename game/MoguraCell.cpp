/*
 * Remembers which picture a hole shows and rebuilds the accessible name from it, at construction
 * and after each picture change.
 */
#include "game/MoguraCell.h"

#include <QStringList>

MoguraCell::MoguraCell(QWidget* parent, int index)
    : PictureBox(parent, QColor(0, 128, 0))
    , m_index(index)
{
    setFocusPolicy(Qt::StrongFocus);
    updateName();
}

void MoguraCell::setPicture(CellPicture picture, const QPixmap& pixmap)
{
    // Stored first, because updateName reads it.
    m_cellPicture = picture;
    PictureBox::setPicture(pixmap);
    updateName();
}

void MoguraCell::updateName()
{
    static const QStringList places { QStringLiteral("左上"), QStringLiteral("上"), QStringLiteral("右上"),
        QStringLiteral("左"), QStringLiteral("中央"), QStringLiteral("右"), QStringLiteral("左下"),
        QStringLiteral("下"), QStringLiteral("右下") };
    // The live mole and the dummy look alike, and sound alike.
    const QString shown = m_cellPicture == CellPicture::Mole ? QStringLiteral("モグラ")
        : m_cellPicture == CellPicture::Hit                  ? QStringLiteral("当たり")
                                                             : QStringLiteral("穴");
    // Places run row by row, so index 3 with a mole reads "左、モグラ".
    const QString name = places.value(m_index) + QStringLiteral("、") + shown;
    // Clearing the grid redraws holes that are already empty; their name is left untouched.
    if (accessibleName() != name)
        setAccessibleName(name);
}
