#pragma once

#include <QPixmap>
#include <QWidget>

// A borderless picture box: its picture drawn from the top-left corner at its
// own size and clipped to the box, in the box's background colour where the
// picture does not reach. It reports every
// pointer movement over it (buttons held or not) and clicks of the left button;
// the second click of a double click is not a click (one check, one toggle).
class PictureBox : public QWidget {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent, const QColor& background = QColor(128, 128, 128));
    void setPicture(const QPixmap& picture);
    QPixmap picture() const { return m_picture; }
    // Runs what a click runs (a screen reader's press).
    void click();

signals:
    void mouseMoved();
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    QColor m_background;
    bool m_pressed = false;
};
