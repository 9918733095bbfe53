#pragma once

// One registry through which the system reaches every platform facility.
// The program installs the real implementations at start; tests put fakes in
// their place (ScopedServices) and see exactly what was asked of them.

namespace platform {

class MessageBoxes;
class Beeper;
class RandomSource;
class Clock;
class Browser;
class WindowPlacement;
class RasApi;
class MailLibrary;

struct Services {
    MessageBoxes* messageBoxes = nullptr;
    Beeper* beeper = nullptr;
    RandomSource* random = nullptr;
    Clock* clock = nullptr;
    Browser* browser = nullptr;
    WindowPlacement* placement = nullptr;
    RasApi* ras = nullptr;
    MailLibrary* mail = nullptr;
};

// The services in force. Core facilities without a window (random, clock,
// dial-up, mail) fall back to the real implementations when none is set;
// windowed ones are installed by installGuiServices().
Services& services();

MessageBoxes& messageBoxes();
Beeper& beeper();
RandomSource& random();
Clock& clock();
Browser& browser();
WindowPlacement& placement();
RasApi& ras();
MailLibrary& mail();

// Replaces the given services for the lifetime of the object; members left
// null keep the current implementation.
class ScopedServices {
public:
    explicit ScopedServices(const Services& replacement);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    Services m_saved;
};

} // namespace platform
