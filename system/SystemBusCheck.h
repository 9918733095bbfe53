#pragma once

// Whether the system bus daemon answers, learnt within a bound before anything connects to it.
namespace platform {

// Whether the system bus answers at all, learnt within timeoutMs. Connecting
// to a bus daemon that has stopped answering blocks without any limit, so
// this is asked first: it opens the bus's socket and waits for the daemon's
// first reply to an authentication request. False when the socket cannot be
// reached or the daemon does not answer in time; true when it answers, and
// also for an address this check cannot reach by itself (TCP and the like).
bool systemBusAnswers(int timeoutMs);

} // namespace platform
