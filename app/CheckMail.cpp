// The strip's mail check: the windows answer the check's prompts, then show its result.
#include "app/CheckMail.h"

#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "mailcheck/CheckPrompts.h"
#include "mailcheck/DisconnectDialUp.h"
#include "mailcheck/MailboxCheck.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "settings/ProcessState.h"
#include "strip/MainForm.h"
#include "ui/Busy.h"

#include <QEventLoop>
#include <QScopedValueRollback>
#include <QThread>

#include <functional>
#include <memory>

namespace {

// The check's questions and boxes, in the program's windows and message boxes.
class WindowPrompts final : public CheckPrompts {
public:
    void contacting() override
    {
        // The clock replaces it at its first tick after the check.
        QLineEdit* status = use<MainForm>()->clockBox();
        status->setText(QStringLiteral("メールのチェックをしています。"));
        status->repaint();
    }

    void storedPairRead(const Credentials& stored) override { IdPassForm::holdStoredPair(stored); }

    void askForCredentials() override { showForm<IdPassForm>(); }

    // No is the default button: a key pressed in passing sends nothing.
    bool clearLoginAgreed(const QString& question) override
    {
        platform::MessageBoxRequest box;
        box.text = question;
        box.title = QStringLiteral("確認");
        box.icon = platform::MessageIcon::Warning;
        box.buttons = platform::MessageButtons::YesNo;
        box.defaultButton = platform::MessageAnswer::No;
        return platform::messageBoxes().show(box) == platform::MessageAnswer::Yes;
    }

    void showError(const QString& text) override
    {
        platform::MessageBoxRequest box;
        box.text = text;
        box.title = QStringLiteral("エラー");
        box.icon = platform::MessageIcon::None;
        box.buttons = platform::MessageButtons::Ok;
        platform::messageBoxes().show(box);
    }
};

// Runs work on a thread of its own while this thread runs its event loop.
void waitOffThread(const std::function<void()>& work)
{
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create(work));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
}

// The notice, or the game window with the count.
void showCount(qint32 count)
{
    if (count < 1) {
        showForm<MsgForm>();
        return;
    }
    // Writing the count creates the game window (and runs its load) before the flag is set.
    use<MoguraForm>()->newMailBox()->setText(QString::number(count));
    processState().openedByMailCheck = 1;
    showForm<MoguraForm>();
}

} // namespace

void checkMail()
{
    static bool running = false;
    if (running)
        return;
    const QScopedValueRollback<bool> guard(running, true);
    // The windows paint, move and close meanwhile, and take no input.
    const ui::BusyScope busy;

    WindowPrompts prompts;
    showCount(checkMailbox(prompts).count);

    // The option as the tick box holds it; reading it creates the settings window.
    // NetworkManager may take seconds to answer: the windows paint meanwhile.
    if (use<SetForm>()->disconnectBox()->isChecked())
        waitOffThread(disconnectDialUp);
}
