#include "mailcheck/DisconnectDialUp.h"

#include "platform/Services.h"
#include "platform/RasApi.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {
constexpr std::uint32_t recordCount = 256;
}

void DisconnectDialUp()
{
    using platform::RASCONNA;

    std::array<RASCONNA, recordCount> records {};
    records[0].dwSize = sizeof(RASCONNA);
    std::uint32_t byteCount = records[0].dwSize * recordCount;
    std::uint32_t connectionCount = 0;

    auto& ras = platform::ras();
    if (ras.RasEnumConnectionsA(&records[0], &byteCount, &connectionCount) != 0)
        return;

    // A service that claims more records than it was given room for gets no
    // chance to make us read past the array.
    const std::uint32_t filled = std::min(connectionCount, recordCount);
    for (std::uint32_t i = 0; i < filled; ++i)
        ras.RasHangUpA(records[i].hrasconn);
}
