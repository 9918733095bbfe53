#pragma once

#include <QLocale>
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
    // The same for a box of limited room: in the format clockFormat() picks
    // for the room. A clock without locale formats writes it as formatTimeOfDay() does.
    virtual QString formatTimeOfDayToFit(QTime time, const TextRoom& room) const;
};

Clock& systemClock();

// The locale's long time format (the one with seconds) without its time zone.
QString longTimeFormatWithoutZone(const QLocale& locale);
// The locale's short time format with seconds after the minutes, without its time zone.
QString shortTimeFormatWithSeconds(const QLocale& locale);
// A time format and the locale whose names and digits it is written with.
struct ClockFormat {
    QLocale locale;
    QString format;
    QString toString(QTime time) const { return locale.toString(time, format); }
};
// The first whose widest time of day fits the room: the locale's long format
// without zone, its short one with seconds, "HH:mm:ss" in its digits; else
// "HH:mm:ss" in ASCII digits.
ClockFormat clockFormat(const QLocale& locale, const TextRoom& room);
// The widest text a time format gives over the day.
int widestTimeOfDay(const QLocale& locale, const QString& format, const TextRoom& room);
// A time format without its time-zone fields: each goes with the brackets that
// held only it and one blank beside it; quoted literals stay as they are.
QString timeFormatWithoutZone(const QString& format);

} // namespace platform
