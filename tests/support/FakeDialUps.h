#pragma once

#include "platform/DialUps.h"

// Dial-up connections that count the requests to hang them all up and answer
// each with a given result: by default two dial-ups, both hung up.
class FakeDialUps final : public platform::DialUps {
public:
    platform::HangUpResult result { platform::DialUpAnswer::Accepted,
        { { QStringLiteral("gsm 0"), QStringLiteral("gsm"), platform::DialUpAnswer::Accepted },
            { QStringLiteral("pppoe 1"), QStringLiteral("pppoe"), platform::DialUpAnswer::Accepted } } };
    int hangUpRequests = 0;

    platform::HangUpResult hangUpAll() override
    {
        ++hangUpRequests;
        return result;
    }
};
