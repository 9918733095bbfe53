#pragma once

// The time of day and how the user's locale writes it.
#include <QString>
#include <QTime>

#include <functional>

namespace platform {

// The room a box leaves for a text, and the width the box's font gives a text,
// both in pixels.
struct TextRoom {
    int pixels = 0;
    std::function<int(const QString&)> width;
};

class Clock {
public:
    virtual ~Clock() = default;
    // The current local time of day.
    virtual QTime currentTime() const = 0;
    // A time of day as the user's locale writes it in its long format, with
    // seconds, without a date.
    virtual QString formatTimeOfDay(QTime time) const = 0;
    // The same for a box of limited room: in the format clockFormat()
    // (ClockFormat.h) picks for the room. A clock without locale formats writes
    // it as formatTimeOfDay() does.
    virtual QString formatTimeOfDayToFit(QTime time, const TextRoom& /*room*/) const { return formatTimeOfDay(time); }
};

} // namespace platform
