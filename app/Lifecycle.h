#pragma once

#include <functional>

namespace lifecycle {

// Shutdown: ends the mail client, then the whole process at once. No other
// window is closed first, so no other Unload handler runs.
void shutdown();

// Shutdown also runs on SIGTERM and at the end of the desktop session.
void installShutdownTriggers();

// Tests replace the end of the process with a recorder; null restores it.
void setProcessEnderForTesting(std::function<void()> ender);

} // namespace lifecycle
