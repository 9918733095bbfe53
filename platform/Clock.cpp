#include "platform/Clock.h"

#include <QLocale>

namespace platform {

namespace {
class SystemClock final : public Clock {
public:
    QTime currentTime() const override { return QTime::currentTime(); }
    QString formatTimeOfDay(QTime time) const override
    {
        return QLocale::system().toString(time, QLocale::LongFormat);
    }
};
} // namespace

Clock& systemClock()
{
    static SystemClock c;
    return c;
}

} // namespace platform
