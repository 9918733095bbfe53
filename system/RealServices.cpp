// The beep and the browser of the desktop, and the installation of every real seam.
#include "system/RealServices.h"

#include "platform/Beeper.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/DialUps.h"
#include "platform/MessageBoxes.h"
#include "platform/RandomSource.h"
#include "platform/Services.h"
#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QDesktopServices>

namespace platform {

namespace {

class QtBeeper final : public Beeper {
public:
    void beep() override { QApplication::beep(); }
};

class DesktopBrowser final : public Browser {
public:
    // Handed to the desktop's URL handler: no shell sees the address.
    bool open(const QUrl& address) override { return QDesktopServices::openUrl(address); }
};

} // namespace

void installRealServices()
{
    static QtBeeper beeper;
    static DesktopBrowser browser;
    install<MessageBoxes>(systemMessageBoxes());
    install<Beeper>(beeper);
    install<RandomSource>(systemRandom());
    install<Clock>(systemClock());
    install<Browser>(browser);
    install<WindowPlacement>(systemWindowPlacement());
    install<DialUps>(systemDialUps());
}

} // namespace platform
