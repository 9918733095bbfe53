#include "settings/ConfirmCredentials.h"

#include "settings/Profile.h"

void confirmCredentials(const Credentials& typed, bool save)
{
    credentials() = typed;
    // Kept apart from Credentials, which every check rewrites: a check with
    // nothing stored still logs in with what was typed here.
    processState().enteredCredentials = typed;
    if (!save) {
        WriteProfileText(profile::idFile, profile::storedKey, QStringLiteral("0"));
        return;
    }
    if (!WriteStoredCredentials(typed.userId, typed.password)) {
        processState().unstoredCredentials = typed;
        return;
    }
    processState().unstoredCredentials.reset();
    WriteProfileText(profile::idFile, profile::storedKey, QStringLiteral("1"));
}
