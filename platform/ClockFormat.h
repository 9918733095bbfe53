#pragma once

// The choice of a time format that fits a box, made from a locale's own formats.
#include "platform/Clock.h"

#include <QLocale>
#include <QString>
#include <QTime>

namespace platform {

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
