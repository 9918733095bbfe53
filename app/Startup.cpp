#include "app/Startup.h"

#include "dialogs/IdPassForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/SetForm.h"
#include "settings/Profile.h"
#include "settings/ServerSettings.h"

#include <QTimer>

namespace {

// The server dialog stays on top of the ID and password dialog, so the keyboard
// stays with it: typing must not land in a dialog that cannot be seen. The ID
// and password dialog takes the keyboard when the server dialog closes.
void showBehindServerDialog(IdPassForm* idPass, OptionForm* server)
{
    idPass->setAttribute(Qt::WA_ShowWithoutActivating, true);
    idPass->show();
    idPass->setAttribute(Qt::WA_ShowWithoutActivating, false);
    // The main window is shown after start-up and, not being active either,
    // would land above it: raise it again once that is done.
    QTimer::singleShot(0, idPass, [idPass] { idPass->raise(); });
    QObject::connect(server, &QObject::destroyed, idPass, [idPass] {
        if (idPass->isVisible()) {
            idPass->raise();
            idPass->activateWindow();
        }
    });
}

} // namespace

void runStartup()
{
    // 1: the stored disconnect option.
    const qint32 option = readProfileNumber(profile::optionFile, profile::disconnectKey);

    // 2: mirrored into the settings window's check box. Setting it is the window's
    // first use: it is created hidden and its own Load runs before the assignment.
    if (option == 1)
        use<SetForm>()->disconnectBox()->setChecked(true);
    else if (option == 0)
        use<SetForm>()->disconnectBox()->setChecked(false);

    // 3: the server settings file of the working directory.
    loadServerSettings();

    // 4: the server settings dialog when no POP3 server is known; a name of blanks counts as known.
    if (serverSettings().pop3Server.isEmpty())
        showForm<OptionForm>();

    // 5: reading the boxes creates the ID and password dialog, whose Load fills them
    // from the ID file; it opens when either is empty. Nothing goes into Credentials.
    IdPassForm* idPass = use<IdPassForm>();
    const QString userId = idPass->idBox()->text();
    const QString password = idPass->passwordBox()->text();
    if (userId.isEmpty() || password.isEmpty()) {
        OptionForm* server = existing<OptionForm>();
        if (server && server->isVisible())
            showBehindServerDialog(idPass, server);
        else
            showForm<IdPassForm>();
    }
}
