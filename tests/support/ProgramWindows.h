#pragma once

// Clean-up for GUI tests: destroys every program window that exists and runs
// the deferred deletes, so the next test starts with none. Header-only, as the
// test support library links the core library only.

#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "strip/MainForm.h"

#include <QCoreApplication>
#include <QEvent>

inline void destroyAllWindows()
{
    delete existing<MainForm>();
    delete existing<SetForm>();
    delete existing<OptionForm>();
    delete existing<IdPassForm>();
    delete existing<MsgForm>();
    delete existing<MoguraForm>();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
