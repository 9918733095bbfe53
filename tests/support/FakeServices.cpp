/*
 * Records each request, runs the hook, and only then takes an answer, so the hook may queue it.
 */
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
