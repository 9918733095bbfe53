#include "mailcheck/DisconnectDialUp.h"

#include "platform/DialUps.h"
#include "platform/Services.h"

void disconnectDialUp()
{
    // What came of it is for nobody to see: the option promises a try, not a report.
    platform::dialUps().hangUpAll();
}
