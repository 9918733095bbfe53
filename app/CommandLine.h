#pragma once

#include <QString>
#include <QStringList>

// The program's command line, read before the application object exists (so
// that --help and --version work without a display). The program has two
// options of its own, --help and --version; Qt's own options (-platform,
// -display, -style, -session and the rest, with one or two dashes) are passed
// on to the application object in the form Qt reads.
struct CommandLine {
    enum class Action {
        Run, // start the program
        Print, // print output to standard output and end with exitCode 0
        Refuse, // print output to standard error and end with exitCode 2
    };
    Action action = Action::Run;
    QString output;
    int exitCode = 0;
    // For Run: the arguments for the application object, the program's name first.
    QStringList qtArguments;
    // For Run: the -platform and -display given, or empty.
    QString platform;
    QString display;
};

// Reads arguments (the program's name first). The name and version are the
// application's, set before.
CommandLine parseCommandLine(const QStringList& arguments);

// Keeps an argument list alive as argc and argv for the application object.
class ArgumentVector {
public:
    explicit ArgumentVector(const QStringList& arguments);
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    int& argc() { return m_argc; }
    char** argv() { return m_pointers.data(); }

private:
    QList<QByteArray> m_bytes;
    QList<char*> m_pointers;
    int m_argc = 0;
};
