#pragma once

#include <QLocale>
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

// The locale's long time format (the one with seconds) without its time zone.
QString longTimeFormatWithoutZone(const QLocale& locale);
// A time format without its time-zone fields: each goes with the brackets that
// held only it and one blank beside it; quoted literals stay as they are.
QString timeFormatWithoutZone(const QString& format);

} // namespace platform
