#include "platform/Services.h"

#include "platform/Clock.h"
#include "platform/RandomSource.h"
#include "platform/dialup/RasApi.h"
#include "platform/mail/MailLibrary.h"

#include <QtGlobal>

namespace platform {

Services& services()
{
    static Services current;
    return current;
}

template <class T> static T& required(T* p, const char* what)
{
    if (!p)
        qFatal("platform service missing: %s", what);
    return *p;
}

MessageBoxes& messageBoxes() { return required(services().messageBoxes, "message boxes"); }
Beeper& beeper() { return required(services().beeper, "beeper"); }
Browser& browser() { return required(services().browser, "browser"); }
WindowPlacement& placement() { return required(services().placement, "window placement"); }

RandomSource& random()
{
    auto& s = services();
    if (!s.random)
        s.random = &systemRandom();
    return *s.random;
}

Clock& clock()
{
    auto& s = services();
    if (!s.clock)
        s.clock = &systemClock();
    return *s.clock;
}

RasApi& ras()
{
    auto& s = services();
    if (!s.ras)
        s.ras = &systemRas();
    return *s.ras;
}

MailLibrary& mail()
{
    auto& s = services();
    if (!s.mail)
        s.mail = &systemMailLibrary();
    return *s.mail;
}

ScopedServices::ScopedServices(const Services& r)
    : m_saved(services())
{
    auto& s = services();
    if (r.messageBoxes) s.messageBoxes = r.messageBoxes;
    if (r.beeper) s.beeper = r.beeper;
    if (r.random) s.random = r.random;
    if (r.clock) s.clock = r.clock;
    if (r.browser) s.browser = r.browser;
    if (r.placement) s.placement = r.placement;
    if (r.ras) s.ras = r.ras;
    if (r.mail) s.mail = r.mail;
}

ScopedServices::~ScopedServices() { services() = m_saved; }

} // namespace platform
