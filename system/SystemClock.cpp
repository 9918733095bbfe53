// The system's clock, written in the user's locale.
#include "platform/ClockFormat.h"
#include "system/RealServices.h"

#include <QLocale>
#include <QTime>

namespace platform {

namespace {

class SystemClock final : public Clock {
public:
    QTime currentTime() const override { return QTime::currentTime(); }
    QString formatTimeOfDay(QTime time) const override
    {
        // Asked for on each call, so the clock keeps no state of its own.
        const QLocale locale = QLocale::system();
        return locale.toString(time, longTimeFormatWithoutZone(locale));
    }
    QString formatTimeOfDayToFit(QTime time, const TextRoom& room) const override
    {
        const QLocale locale = QLocale::system();
        // Unlike formatTimeOfDay, the format here depends on the room as well as the locale.
        return clockFormat(locale, room).toString(time);
    }
};

} // namespace

Clock& systemClock()
{
    // Built on the first call and kept until the process exits, so callers may hold the reference.
    static SystemClock c;
    return c;
}

} // namespace platform
