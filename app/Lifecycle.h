#pragma once

#include <functional>

namespace lifecycle {

// Shutdown: ends the mail client, then the whole process at once. No other
// window is closed first, so no other Unload handler runs.
void shutdown();

// Runs step just before the process ends, after the mail client: for what
// must not outlive the process (the program folder's lock).
void atProcessEnd(std::function<void()> step);

// Shutdown also runs on SIGTERM and at the end of the desktop session.
void installShutdownTriggers();

// Tests replace the end of the process with a recorder; null restores it.
void setProcessEnderForTesting(std::function<void()> ender);

} // namespace lifecycle
