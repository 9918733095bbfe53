#pragma once

namespace platform {

// Installs the real implementations of every platform service.
void installRealServices();

} // namespace platform
