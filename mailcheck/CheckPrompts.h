// The one interface through which a mail check asks and shows things while it runs.
#pragma once

#include "settings/ProcessState.h"

#include <QString>

// What a mail check asks of the person at the screen, or shows them, while it
// runs: the program's windows answer it, a test can script it. Every call is
// made on the windows' thread; one that asks waits for the answer.
class CheckPrompts {
public:
    virtual ~CheckPrompts() = default;

    // The server is about to be contacted: the strip says that a check runs.
    virtual void contacting() = 0;
    // The stored user ID and password, just read afresh from the ID file: the
    // ID and password dialog's boxes hold them from now on.
    virtual void storedPairRead(const Credentials& stored) = 0;
    // Neither the stored pair nor the one confirmed in this run is complete:
    // the ID and password dialog asks for one. The check does not wait for it.
    virtual void askForCredentials() = 0;
    // Asked before a login that would send the password unencrypted; false
    // when the user says no (nothing is sent).
    virtual bool clearLoginAgreed(const QString& question) = 0;
    // Why the check failed, in the "エラー" box; returns once it is dismissed.
    virtual void showError(const QString& text) = 0;
};
