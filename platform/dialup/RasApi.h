#pragma once

#include <cstdint>

namespace platform {

// The machine's dial-up connections, reached as a remote-access service.
// The dial-up layer defines the connection records and the calls.
class RasApi {
public:
    virtual ~RasApi() = default;
};

RasApi& systemRas();

} // namespace platform
