#include "app/CommandLine.h"
#include "app/DesktopSession.h"
#include "app/Lifecycle.h"
#include "app/SingleInstance.h"
#include "app/StripActivation.h"
#include "app/Wiring.h"
#include "mail/Pop3Client.h"
#include "platform/Keyring.h"
#include "platform/ProgramFolder.h"
#include "platform/Services.h"
#include "settings/ServerMemoryFile.h"
#include "settings/UserAuthorities.h"
#include "strip/MainForm.h"
#include "system/ProcessHardening.h"
#include "system/RealServices.h"
#include "system/SystemKeyring.h"
#include "ui/Accessible.h"
#include "ui/AppIcon.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTextStream>

#include <optional>

namespace {

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything holds the password.
    platform::hardenProcess();

    // Read before the application object exists: --help and --version need no display.
    QCoreApplication::setApplicationName(QStringLiteral("pemtak"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PEMTAK_VERSION));
    const CommandLine commandLine = parseCommandLine(argumentsOf(argc, argv));
    if (commandLine.action != CommandLine::Action::Run) {
        QTextStream(commandLine.action == CommandLine::Action::Print ? stdout : stderr) << commandLine.output;
        return commandLine.exitCode;
    }

    // Topmost and centred placement need X11: under Wayland run through XWayland.
    if (commandLine.platform.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // Without a display Qt would abort: say what is missing instead.
    if (const QString missing = session::missingDisplay(commandLine.platform, commandLine.display);
        !missing.isEmpty()) {
        QTextStream(stderr) << missing << '\n';
        return 1;
    }

    // One program per program folder: a later start hands over to the running
    // one and ends, before any settings file or the keyring is read.
    SingleInstance instance(
        platform::executableFolder(), QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    const SingleInstance::Start start
        = instance.start([&commandLine] { return session::thisLaunch(commandLine.platform, commandLine.display); });
    QTextStream errors(stderr);
    if (const std::optional<int> status = instance.endOfStart(start, errors))
        return *status;
    session::avoidStartingSessionBus();

    // Runs while the application connects to the display.
    FontConfigPreload fontConfig;
    ArgumentVector qtArguments(commandLine.qtArguments);
    QApplication app(qtArguments.argc(), qtArguments.argv());
    fontConfig.wait();
    app.setQuitOnLastWindowClosed(false);
    if (start == SingleInstance::Start::First && !instance.listen(&bringStripToFront))
        errors << "pemtak: later starts in this program folder cannot reach this one (no socket at "
               << instance.socketPath() << ").\n"
               << Qt::flush;
    lifecycle::atProcessEnd([&instance] { instance.release(); });
    session::installQtTranslation();
    // Message boxes carry it too.
    app.setWindowIcon(appIcon());
    ui::installAccessibility();
    platform::installRealServices();
    platform::install<platform::Keyring>(platform::systemKeyring());
    mail::Options mailOptions;
    mailOptions.memory = std::make_shared<settings::ServerMemoryFile>();
    mailOptions.userAuthorities = [] { return settings::readUserAuthorities(); };
    mail::Pop3Client pop3(mailOptions);
    platform::install<mail::MailClient>(pop3);
    installFontSubstitutes();
    lifecycle::installShutdownTriggers();
    wireWindows();

    use<MainForm>()->show();
    stripShown();
    return app.exec();
}
