#include "platform/RealServices.h"

#include "platform/Beeper.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/DialUps.h"
#include "platform/MessageBoxes.h"
#include "platform/RandomSource.h"
#include "platform/Services.h"
#include "platform/WindowPlacement.h"
#include "platform/X11Activation.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform {

namespace {

// Ctrl+C copies the text, as message boxes do on Windows (Qt does it there
// only): a server's error text can be pasted into a search or a mail.
class CopyableMessageBox final : public QMessageBox {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(text());
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// Whether one of the program's visible windows is kept above all others.
bool anyWindowOnTop()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* w) {
        const QWindow* handle = w->windowHandle();
        const Qt::WindowFlags flags = handle ? handle->flags() : w->windowFlags();
        return w->isVisible() && flags.testFlag(Qt::WindowStaysOnTopHint);
    });
}

class QtMessageBoxes final : public MessageBoxes {
public:
    MessageAnswer show(const MessageBoxRequest& r) override
    {
        CopyableMessageBox box;
        box.setTextFormat(Qt::PlainText);
        box.setText(r.text);
        box.setWindowTitle(r.title);
        // Above a topmost window of ours, as a box owned by it is on Windows: the
        // strip and the box both open in the middle of the screen.
        if (anyWindowOnTop())
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
        switch (r.icon) {
        case MessageIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        }
        if (r.buttons == MessageButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            const QMessageBox::StandardButton first
                = r.defaultButton == MessageAnswer::No ? QMessageBox::No : QMessageBox::Yes;
            // The default button also has the focus when the box opens: Space presses it as Enter does.
            box.setDefaultButton(first);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        const int answer = box.exec();
        if (r.buttons == MessageButtons::YesNo)
            return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
        return MessageAnswer::Ok;
    }
};

class QtBeeper final : public Beeper {
public:
    void beep() override { QApplication::beep(); }
};

class DesktopBrowser final : public Browser {
public:
    // Handed to the desktop's URL handler: no shell sees the address.
    bool open(const QUrl& address) override { return QDesktopServices::openUrl(address); }
};

class QtWindowPlacement final : public WindowPlacement {
public:
    bool setAlwaysOnTop(QWidget* w, bool on) override
    {
        if (!w || !w->isWindow())
            return false;
        if (!w->testAttribute(Qt::WA_WState_Created)) {
            // Before the native window exists the flag is free to change.
            w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        } else if (QWindow* handle = w->windowHandle()) {
            // Changing the widget's flags would re-create and hide the window.
            handle->setFlag(Qt::WindowStaysOnTopHint, on);
        }
        return true;
    }

    bool bringToFront(QWidget* w, const QByteArray& startupId, quint32 timestamp) override
    {
        if (!w || !w->isWindow())
            return false;
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
        // On X11 the window manager raises the window it activates.
        if (activateX11Window(w, startupId, timestamp))
            return true;
        w->raise();
        w->activateWindow();
        return true;
    }
};

} // namespace

WindowPlacement& systemWindowPlacement()
{
    static QtWindowPlacement placement;
    return placement;
}

MessageBoxes& systemMessageBoxes()
{
    static QtMessageBoxes boxes;
    return boxes;
}

void installRealServices()
{
    static QtBeeper beeper;
    static DesktopBrowser browser;
    install<MessageBoxes>(systemMessageBoxes());
    install<Beeper>(beeper);
    install<RandomSource>(systemRandom());
    install<Clock>(systemClock());
    install<Browser>(browser);
    install<WindowPlacement>(systemWindowPlacement());
    install<DialUps>(systemDialUps());
}

} // namespace platform
