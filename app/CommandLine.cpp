/*
 * Turns the argument list into a CommandLine that says whether to run, print or refuse, without
 * printing or exiting itself. parseCommandLine() registers the table of Qt options beside the
 * program's own two, settles errors first, then help and version, and only then rebuilds Qt's
 * options for the application object. ArgumentVector holds such a list as the argc and argv that a
 * Qt application object needs for its whole life. The application's name and version must be set
 * before parsing, because the texts are built from them.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// Qt's own options as Qt 6 reads them: a name, with one dash or two, and for
// most a value in the next argument. "-style=NAME" is Qt's own form too;
// "--platform=NAME" and the like are accepted here and handed on split.
struct QtOption {
    const char* name;
    bool takesValue;
};
// Qt's arguments are handed on in this table's order, not in the order typed. An option that is
// neither here nor one of the program's own makes the parse fail.
constexpr QtOption qtOptions[] = {
    { "platform", true },
    { "platformpluginpath", true },
    { "platformtheme", true },
    { "plugin", true },
    { "qwindowgeometry", true },
    { "qwindowicon", true },
    { "qwindowtitle", true },
    { "session", true },
    { "style", true },
    { "stylesheet", true },
    { "reverse", false },
    { "widgetcount", false },
    // The X11 platform's.
    { "display", true },
    { "name", true },
    { "visual", true },
    { "geometry", true },
    { "title", true },
    { "icon", true },
    { "nograb", false },
    { "dograb", false },
};

QString usageLine() { return QStringLiteral("Usage: %1 [options]").arg(QCoreApplication::applicationName()); }

QString helpText()
{
    return usageLine()
        + QStringLiteral("\n"
                         "Checks one POP3 mailbox for new mail: a one-line strip with a clock; a click\n"
                         "on its envelope icon runs a check. The server settings are read from\n"
                         "zemlot.ini in the current folder, the ID and password from the folder\n"
                         "★MailData beside the program. See pemtak(1).\n"
                         "\n"
                         "Options:\n"
                         "  -h, --help     Shows this help and ends.\n"
                         "  -v, --version  Shows the version and ends.\n"
                         "\n"
                         "Qt's own options, such as -platform, -display, -style and -session, are\n"
                         "passed on to Qt.\n");
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // "-style" is one option, as Qt reads it, not the letters s, t, y, l and e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption version(QStringList { QStringLiteral("v"), QStringLiteral("version") });
    parser.addOption(help);
    parser.addOption(version);
    QList<QCommandLineOption> forQt;
    for (const QtOption& option : qtOptions) {
        QCommandLineOption qt(QString::fromLatin1(option.name));
        // A value name is what makes the parser expect a value; it also tells the two kinds apart
        // when the arguments are rebuilt below.
        if (option.takesValue)
            qt.setValueName(QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
        forQt.append(qt);
    }

    CommandLine result;
    const auto refuse = [&result](const QString& error) {
        result.action = CommandLine::Action::Refuse;
        result.exitCode = 2;
        result.output = QStringLiteral("%1: %2\n%3\n").arg(QCoreApplication::applicationName(), error, usageLine());
        return result;
    };
    // parse() only reports an unknown option or a missing value, where process() would end the
    // program itself.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(help) || parser.isSet(version)) {
        result.action = CommandLine::Action::Print;
        // Help wins when both are given.
        result.output = parser.isSet(help) ? helpText()
                                           : QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                               QCoreApplication::applicationVersion());
        return result;
    }

    // An empty list still yields a program name, so argv[0] exists.
    result.qtArguments.append(arguments.value(0, QCoreApplication::applicationName()));
    for (const QCommandLineOption& option : std::as_const(forQt)) {
        const QString dashed = QLatin1Char('-') + option.names().constFirst();
        if (option.valueName().isEmpty()) {
            if (parser.isSet(option))
                result.qtArguments.append(dashed);
            continue;
        }
        // Each value is handed on separately: "--platform=offscreen" becomes "-platform" and
        // "offscreen", and an option given twice appears twice.
        for (const QString& value : parser.values(option))
            result.qtArguments << dashed << value;
    }
    // As Qt does, the last one counts.
    const auto last = [&parser](const char* name) {
        const QStringList values = parser.values(QString::fromLatin1(name));
        return values.isEmpty() ? QString() : values.constLast();
    };
    result.platform = last("platform");
    result.display = last("display");
    return result;
}

ArgumentVector::ArgumentVector(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        m_bytes.append(argument.toLocal8Bit());
    // The pointers lead into m_bytes, which must not change after this loop; they are taken only
    // once the list is complete.
    for (QByteArray& bytes : m_bytes)
        m_pointers.append(bytes.data());
    // Counted before the closing null is added: three arguments give argc 3 and a null argv[3], as
    // for main().
    m_argc = int(m_pointers.size());
    m_pointers.append(nullptr);
}
