#pragma once

// The real implementation of every seam of platform/, and the call that installs them all.
namespace platform {

class Clock;
class DialUps;
class MessageBoxes;
class RandomSource;
class WindowPlacement;

// Installs the real implementation of every seam of platform/ but the keyring
// (SystemKeyring.h): Qt's message boxes, beep and window flags, the desktop's
// browser, the system clock and random source, and NetworkManager's dial-ups.
void installRealServices();

// The window manager's always-on-top, through Qt's window flags: for tests of it
// under a real X server.
WindowPlacement& systemWindowPlacement();

// Qt's modal message boxes: for tests of what the user's keys do in them.
MessageBoxes& systemMessageBoxes();

// The system's clock in the user's locale.
Clock& systemClock();

// A generator seeded once from the clock, so that draws that follow each other
// within one clock tick still vary.
RandomSource& systemRandom();

// The machine's dial-up connections as NetworkManager on the system bus has them.
DialUps& systemDialUps();

} // namespace platform
