#include "tests/support/FakeServices.h"

platform::MessageAnswer FakeMessageBoxes::show(const platform::MessageBoxRequest& r)
{
    shown.append(r);
    if (whileOpen)
        whileOpen(r);
    if (!answers.isEmpty())
        return answers.dequeue();
    return r.buttons == platform::MessageButtons::YesNo ? platform::MessageAnswer::Yes : platform::MessageAnswer::Ok;
}

FakeServices::FakeServices()
{
    platform::Services s;
    s.messageBoxes = &boxes;
    s.beeper = &beeper;
    s.random = &random;
    s.clock = &clock;
    s.browser = &browser;
    s.placement = &placement;
    m_scope = std::make_unique<platform::ScopedServices>(s);
}
