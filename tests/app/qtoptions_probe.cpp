// Reads its command line as the program does, then makes the application
// object from what the command line hands on to Qt, and tells what Qt made
// of it, one line each:
//
//   arguments A|B|...    what Qt left of the arguments
//   platform NAME
//   style NAME
//   session RESTORED ID KEY
//   direction ltr|rtl
#include "app/CommandLine.h"

#include <QApplication>
#include <QStyle>

#include <cstdio>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCoreApplication::setApplicationName(QStringLiteral("pemtak"));
    const CommandLine commandLine = parseCommandLine(arguments);
    if (commandLine.action != CommandLine::Action::Run) {
        std::fputs(qPrintable(commandLine.output), stderr);
        return commandLine.exitCode;
    }
    ArgumentVector qt(commandLine.qtArguments);
    QApplication app(qt.argc(), qt.argv());
    std::printf("arguments %s\n", qPrintable(QApplication::arguments().join(QLatin1Char('|'))));
    std::printf("platform %s\n", qPrintable(QApplication::platformName()));
    std::printf("style %s\n", qPrintable(QApplication::style()->name()));
    std::printf(
        "session %d %s %s\n", int(app.isSessionRestored()), qPrintable(app.sessionId()), qPrintable(app.sessionKey()));
    std::printf("direction %s\n", QApplication::isRightToLeft() ? "rtl" : "ltr");
    return 0;
}
