/*
 * Keeps one state for the whole process and chooses the login pair from it and the stored pair.
 */
#include "settings/ProcessState.h"

ProcessState& processState()
{
    static ProcessState state;
    return state;
}

Credentials credentialsForLogin(const Credentials& stored)
{
    const auto complete = [](const Credentials& c) { return !c.userId.isEmpty() && !c.password.isEmpty(); };
    // value_or returns a temporary copy, which this reference keeps alive until the function
    // returns.
    const Credentials& inEffect = processState().unstoredCredentials.value_or(stored);
    if (complete(inEffect))
        return inEffect;
    if (complete(processState().enteredCredentials))
        return processState().enteredCredentials;
    return {};
}

void resetProcessState() { processState() = {}; }
