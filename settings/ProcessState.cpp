#include "settings/ProcessState.h"

ProcessState& processState()
{
    static ProcessState state;
    return state;
}

void resetProcessState() { processState() = {}; }
