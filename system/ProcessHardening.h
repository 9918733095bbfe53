#pragma once

// The process made undumpable, untraceable and safe from the file-size signal.
namespace platform {

// Keeps the password of this process out of reach and its writes from killing it: no
// core dumps, no tracing or memory reading by other processes of the user, and a
// file-size limit makes a write fail with an error instead of ending the process.
// Called once, first thing in main. False when the process could not be made undumpable.
bool hardenProcess();

} // namespace platform
