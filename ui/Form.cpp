/*
 * Gives a window its frame, fixed size, first position and Esc and Enter handling, and ties its
 * life to its closing. use() stores m_forget, which empties the window's slot. Closing runs
 * unload() first, then m_forget, and Qt deletes the window later.
 */
#include "ui/Form.h"

#include "ui/AppIcon.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

Form::Form(const QString& caption, QSize clientSize, TitleButtons buttons)
    : QWidget(nullptr)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint;
    if (buttons == TitleButtons::MinimizeAndClose)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(appIcon());
    setFixedSize(clientSize);
    setCaption(caption);
}

Form::~Form()
{
    if (m_forget)
        m_forget();
}

void Form::setCaption(const QString& caption) { setWindowTitle(caption); }

void Form::closeEvent(QCloseEvent* event)
{
    unload();
    event->accept();
    // Forget the window at once: a use between this close and the deferred
    // delete must create a fresh one.
    if (m_forget) {
        m_forget();
        // By the time the destructor runs, the slot may hold a newer window, which a second call
        // would drop.
        m_forget = nullptr;
    }
}

void Form::showEvent(QShowEvent* event)
{
    // Spontaneous events come from the window system, such as a restore from minimised.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            // move() places the frame's corner: 400 by 300 with 10 by 30 of frame starts 205 left
            // of and 165 above the centre.
            const QSize frame = frameGeometry().size() - geometry().size();
            move(avail.center() - QPoint(width() / 2, height() / 2) - QPoint(frame.width() / 2, frame.height() / 2));
        }
    }
    QWidget::showEvent(event);
}

void Form::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad carries KeypadModifier; with Shift, Ctrl or Alt neither button is
    // pressed.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && event->key() == Qt::Key_Escape && m_cancel && m_cancel->isEnabled()) {
        m_cancel->click();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_default
        && m_default->isEnabled()) {
        m_default->click();
        return;
    }
    // QWidget ignores the rest, Esc included: no window closes on Esc by itself.
    QWidget::keyPressEvent(event);
}
