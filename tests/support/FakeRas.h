/*
 * Lists as many connections as the test sets, with handles counting up from 100, and notes the
 * handles passed for hanging up. Hanging up does not lower the number, so a later listing gives
 * the same handles.
 */
#pragma once

#include "platform/RasApi.h"

#include <QList>

// A remote-access service with a given number of active connections that
// records every hang-up.
class FakeRas final : public platform::RasApi {
public:
    int active = 2;
    QList<platform::HRASCONN> hungUp;

    std::uint32_t RasEnumConnectionsA(platform::RASCONNA* records, std::uint32_t* byteCount,
                                      std::uint32_t* connectionCount) override
    {
        // Only the first record's dwSize is checked.
        if (!records || !byteCount || !connectionCount || records[0].dwSize != sizeof(platform::RASCONNA))
            return platform::RasResult::InvalidSize;
        if (*byteCount < active * sizeof(platform::RASCONNA))
            return platform::RasResult::BufferTooSmall;
        // With two active, the handles are 100 and 101; other fields stay untouched.
        for (int i = 0; i < active; ++i)
            records[i].hrasconn = platform::HRASCONN(100 + i);
        *connectionCount = std::uint32_t(active);
        return platform::RasResult::Success;
    }
    std::uint32_t RasHangUpA(platform::HRASCONN connection) override
    {
        hungUp.append(connection);
        return platform::RasResult::Success;
    }
};
