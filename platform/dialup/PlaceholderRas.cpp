// Stand-in until the NetworkManager layer lands.
#include "platform/dialup/RasApi.h"

namespace platform {

RasApi& systemRas()
{
    static RasApi ras;
    return ras;
}

} // namespace platform
