#pragma once

// One registry through which the system reaches every seam that a test can
// replace: the platform facilities of this folder and the seams of the layers
// above it (the mail client). The program installs the real implementations
// (system/) at start; a test installs fakes, or the real thing where it asks
// for it. A seam that nobody installed refuses: its first use ends the process
// with a message naming it, so a test that forgot a fake never reaches the real
// network, system bus or browser.
namespace platform {

namespace detail {
template <class Seam> inline Seam* installed = nullptr;
[[noreturn]] void missingSeam(const char* name);
} // namespace detail

// The implementation of Seam in force; name tells what was missing.
template <class Seam> Seam& seam(const char* name)
{
    Seam* implementation = detail::installed<Seam>;
    if (!implementation)
        detail::missingSeam(name);
    return *implementation;
}

// Installs an implementation for the rest of the process.
template <class Seam> void install(Seam& implementation) { detail::installed<Seam> = &implementation; }

// Puts an implementation in force while it lives; the one before comes back after.
template <class Seam> class ScopedSeam {
public:
    explicit ScopedSeam(Seam& implementation)
        : m_saved(detail::installed<Seam>)
    {
        detail::installed<Seam> = &implementation;
    }
    ~ScopedSeam() { detail::installed<Seam> = m_saved; }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

private:
    Seam* m_saved;
};

class MessageBoxes;
class Beeper;
class RandomSource;
class Clock;
class Browser;
class WindowPlacement;
class DialUps;

MessageBoxes& messageBoxes();
Beeper& beeper();
RandomSource& random();
Clock& clock();
Browser& browser();
WindowPlacement& placement();
DialUps& dialUps();

} // namespace platform
