// The seams' accessors, and the refusal of a seam that nobody installed.
#include "platform/Services.h"

#include <QtGlobal>

namespace platform {

void detail::missingSeam(const char* name)
{
    qFatal("%s: nothing is installed (a test must install a fake, or the real one on purpose)", name);
}

MessageBoxes& messageBoxes() { return seam<MessageBoxes>("message boxes"); }
Beeper& beeper() { return seam<Beeper>("beeper"); }
RandomSource& random() { return seam<RandomSource>("random source"); }
Clock& clock() { return seam<Clock>("clock"); }
Browser& browser() { return seam<Browser>("browser"); }
WindowPlacement& placement() { return seam<WindowPlacement>("window placement"); }
DialUps& dialUps() { return seam<DialUps>("dial-up connections"); }

} // namespace platform
