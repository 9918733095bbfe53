#pragma once

namespace platform {

class Beeper {
public:
    virtual ~Beeper() = default;
    // The system's default beep.
    virtual void beep() = 0;
};

} // namespace platform
