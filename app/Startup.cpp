#include "app/Startup.h"

#include "platform/mail/MailLibrary.h"
#include "settings/ServerSettings.h"

void runStartup()
{
    // 1, 2: the stored disconnect option, mirrored into the settings window.
    // (start-up prompts)

    // 3: the server settings file of the working directory.
    LoadServerSettings();

    // 4, 5: the mail library.
    NMailInitializeWinSock();
    NMailSetOption(1, 8192);

    // 6: the server settings dialog when no POP3 server is known.
    // 7: the ID and password dialog when the user ID or password is missing.
    // (start-up prompts)
}
