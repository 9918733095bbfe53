#include "mailcheck/CheckMail.h"

#include "strip/MainForm.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "settings/ProcessState.h"
#include "mailcheck/DisconnectDialUp.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "mail/MailLibrary.h"
#include "settings/Profile.h"
#include "settings/ServerSettings.h"

#include <QScopedValueRollback>

namespace {

constexpr int fieldSize = 8192;
constexpr int errorTextSize = 8192;

// The library's text for its last failure, in the "エラー" box.
void showLibraryError()
{
    QByteArray buffer(errorTextSize, '\0');
    int size = errorTextSize;
    NMailGetMessage(0, buffer, &size);
    platform::MessageBoxRequest box;
    box.text = TrimAtNul(QString::fromUtf8(buffer));
    box.title = QStringLiteral("エラー");
    box.icon = platform::MessageIcon::None;
    box.buttons = platform::MessageButtons::Ok;
    platform::messageBoxes().show(box);
}

void fetchEveryMessage(int handle, qint32 count, QByteArray (&fields)[4])
{
    for (qint32 n = 1; n <= count; ++n) {
        NMailPop3GetMailStatus(handle, n, fields[0], fields[1], fields[2], fields[3], 0);
        const int size = NMailPop3GetMailSize(handle, n);
        // The library refuses implausible sizes with -1: nothing to size a buffer from.
        if (size < 0)
            continue;
        QByteArray body(qsizetype(size) + 1, ' ');
        NMailPop3GetMail(handle, n, fields[0], fields[1], fields[2], fields[3], body, 0, 0);
    }
}

} // namespace

QString TrimAtNul(const QString& text)
{
    const qsizetype p = text.indexOf(QChar(u'\0'));
    return p >= 0 ? text.left(p) : text;
}

void CheckMail()
{
    static bool running = false;
    if (running)
        return;
    const QScopedValueRollback<bool> guard(running, true);

    qint32 count = 0;
    QByteArray fields[4] = { QByteArray(fieldSize, '\0'), QByteArray(fieldSize, '\0'), QByteArray(fieldSize, '\0'),
                             QByteArray(fieldSize, '\0') };

    if (!serverSettings().pop3Server.isEmpty()) {
        const int handle = NMailPop3Connect(serverSettings().pop3Server.toUtf8());

        QLineEdit* status = use<MainForm>()->clockBox();
        status->setText(QStringLiteral("メールのチェックをしています。"));
        // The check keeps the thread until it ends: paint the status now.
        status->repaint();

        if (handle == -1) {
            // A failed connection is a failure too: say why before the notice.
            showLibraryError();
        } else {
            const QString userId = ReadProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME"));
            const QString password = ReadStoredPassword();
            IdPassForm* idPass = use<IdPassForm>();
            idPass->idBox()->setText(userId);
            idPass->passwordBox()->setText(password);
            credentials().userId = userId;
            credentials().password = password;

            if (credentials().password.isEmpty() || credentials().userId.isEmpty()) {
                showForm<IdPassForm>();
            } else {
                const int apop = serverSettings().useApop != 0 ? -1 : 0;
                count = NMailPop3Authenticate(handle, credentials().userId.toUtf8(), credentials().password.toUtf8(),
                                              apop);
                if (count > 0)
                    fetchEveryMessage(handle, count, fields);
                else if (count < 0)
                    showLibraryError();
            }
            NMailPop3Close(handle);
        }
    }

    if (count < 1) {
        showForm<MsgForm>();
    } else {
        // Writing the count creates the game window (and runs its load) before the flag is set.
        use<MoguraForm>()->newMailBox()->setText(QString::number(count));
        processState().openedByMailCheck = 1;
        showForm<MoguraForm>();
    }

    if (use<SetForm>()->disconnectBox()->isChecked())
        DisconnectDialUp();
}
