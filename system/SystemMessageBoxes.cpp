// Qt's modal message boxes, plain text only, above a topmost window of ours, with Ctrl+C.
#include "platform/MessageBoxes.h"
#include "system/RealServices.h"

#include <QApplication>
#include <QClipboard>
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

QMessageBox::Icon iconOf(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None:
        break;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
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
        box.setIcon(iconOf(r.icon));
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

} // namespace

MessageBoxes& systemMessageBoxes()
{
    static QtMessageBoxes boxes;
    return boxes;
}

} // namespace platform
