#include "app/Fonts.h"
#include "app/Lifecycle.h"
#include "app/MainForm.h"
#include "platform/GuiServices.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Topmost and centred placement need X11: under Wayland run through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // Runs while the application connects to the display.
    FontConfigPreload fontConfig;
    QApplication app(argc, argv);
    fontConfig.wait();
    app.setQuitOnLastWindowClosed(false);
    platform::installRealServices();
    installFontSubstitutes();
    lifecycle::installShutdownTriggers();

    use<MainForm>()->show();
    return app.exec();
}
