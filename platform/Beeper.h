#pragma once

// The system's beep.
namespace platform {

class Beeper {
public:
    virtual ~Beeper() = default;
    // The system's default beep.
    virtual void beep() = 0;
};

} // namespace platform
