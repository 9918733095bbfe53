#include "settings/ConfirmCredentials.h"

#include "settings/Profile.h"

void confirmCredentials(const Credentials& typed, bool save)
{
    credentials() = typed;
    // Kept apart from Credentials, which every check rewrites: a check with
    // nothing stored still logs in with what was typed here.
    processState().enteredCredentials = typed;
    if (!save) {
        writeProfileText(profile::idFile, profile::storedKey, QStringLiteral("0"));
        return;
    }
    if (!writeStoredCredentials(typed.userId, typed.password)) {
        processState().unstoredCredentials = typed;
        return;
    }
    processState().unstoredCredentials.reset();
    writeProfileText(profile::idFile, profile::storedKey, QStringLiteral("1"));
}
