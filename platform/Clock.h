#pragma once

#include <QString>
#include <QTime>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // The current local time of day.
    virtual QTime currentTime() const = 0;
    // A time of day as the user's locale writes it in its long format, with
    // seconds, without a date.
    virtual QString formatTimeOfDay(QTime time) const = 0;
};

Clock& systemClock();

} // namespace platform
