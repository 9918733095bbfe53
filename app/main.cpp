#include "app/DesktopSession.h"
#include "app/Lifecycle.h"
#include "app/Wiring.h"
#include "mail/Pop3Client.h"
#include "platform/KeyStore.h"
#include "platform/ProcessHardening.h"
#include "platform/RealServices.h"
#include "platform/Services.h"
#include "settings/ServerMemoryFile.h"
#include "settings/UserAuthorities.h"
#include "strip/MainForm.h"
#include "ui/Accessible.h"
#include "ui/AppIcon.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    // Before anything holds the password.
    platform::hardenProcess();

    // Topmost and centred placement need X11: under Wayland run through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // Without a display Qt would abort: say what is missing instead.
    if (const QString missing = session::missingDisplay(); !missing.isEmpty()) {
        QTextStream(stderr) << missing << '\n';
        return 1;
    }
    session::avoidStartingSessionBus();

    // Runs while the application connects to the display.
    FontConfigPreload fontConfig;
    QApplication app(argc, argv);
    fontConfig.wait();
    app.setQuitOnLastWindowClosed(false);
    session::installQtTranslation();
    // Message boxes carry it too.
    app.setWindowIcon(appIcon());
    ui::installAccessibility();
    platform::installRealServices();
    platform::install<platform::KeyStore>(platform::systemKeyring());
    mail::Options mailOptions;
    mailOptions.memory = std::make_shared<settings::ServerMemoryFile>();
    mailOptions.userAuthorities = [] { return settings::readUserAuthorities(); };
    mail::Pop3Client pop3(mailOptions);
    platform::install<mail::MailClient>(pop3);
    installFontSubstitutes();
    lifecycle::installShutdownTriggers();
    wireWindows();

    use<MainForm>()->show();
    return app.exec();
}
