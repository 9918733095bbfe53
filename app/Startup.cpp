#include "app/Startup.h"

#include "dialogs/IdPassForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/SetForm.h"
#include "settings/Profile.h"
#include "settings/ServerSettings.h"

void runStartup()
{
    // 1: the stored disconnect option.
    const qint32 option = ReadProfileNumber(profile::optionFile, profile::disconnectKey);

    // 2: mirrored into the settings window's check box. Setting it is the window's
    // first use: it is created hidden and its own Load runs before the assignment.
    if (option == 1)
        use<SetForm>()->disconnectBox()->setChecked(true);
    else if (option == 0)
        use<SetForm>()->disconnectBox()->setChecked(false);

    // 3: the server settings file of the working directory.
    LoadServerSettings();

    // 4: the server settings dialog when no POP3 server is known; a name of blanks counts as known.
    if (serverSettings().pop3Server.isEmpty())
        showForm<OptionForm>();

    // 5: reading the boxes creates the ID and password dialog, whose Load fills them
    // from the ID file; it opens when either is empty. Nothing goes into Credentials.
    IdPassForm* idPass = use<IdPassForm>();
    const QString userId = idPass->idBox()->text();
    const QString password = idPass->passwordBox()->text();
    if (userId.isEmpty() || password.isEmpty())
        showForm<IdPassForm>();
}
