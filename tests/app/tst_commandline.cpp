// The command line: the two options of the program's own, the refusal of
// anything else, and Qt's own options handed on in a form that the real
// application object takes in. The program itself is run without a display
// for --help, --version and a wrong option.
#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Only the first line of the help. Help rows carry it as a marker that the rest is matched
// loosely, while refusal rows append it to the error and are compared whole.
const QString usage = QStringLiteral("Usage: pemtak [options]\n");

// An environment with no display, no platform chosen and an empty home.
QProcessEnvironment bareEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform left over in QT_QPA_PLATFORM would let the probe start even if -platform had been
    // lost on the way, so these must go before each run.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DESKTOP_STARTUP_ID" })
        env.remove(QString::fromLatin1(name));
    // Home and runtime folder are the same temporary directory, so one listing of it at the end of
    // programWithoutDisplay() covers both.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    return env;
}

// What is left of a child process after run(). The exit code means something only when finished is
// true, so callers check that first.
struct Run {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, const QString& cwd)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.start(program, arguments);
    Run r;
    // False for a failed start, for more than ten seconds of running and for a crash: a crashed
    // process does end, but not with NormalExit.
    r.finished = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit;
    // The process must be gone before p is destroyed. Output is read after this, so what a stuck
    // program wrote still reaches the caller's failure message.
    if (!r.finished) {
        p.kill();
        p.waitForFinished(2000);
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Tests the command line at three depths: reads() calls the parser in this process,
// qtTakesWhatIsHandedOn() starts a probe to see what Qt makes of the options, and
// programWithoutDisplay() starts the real program. The last two go through run() with a fresh home
// each time.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reads_data();
    void reads();
    void qtTakesWhatIsHandedOn_data();
    void qtTakesWhatIsHandedOn();
    void programWithoutDisplay_data();
    void programWithoutDisplay();
};

void TestCommandLine::initTestCase()
{
    // The version rows and the "pemtak: " messages in reads_data() spell out these values, so they
    // change together. QtTest calls this slot before any row is read.
    QCoreApplication::setApplicationName(QStringLiteral("pemtak"));
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
}

void TestCommandLine::reads_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("output"); // the whole text, or for help its start
    QTest::addColumn<QStringList>("qtArguments"); // after the program's name
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");

    const int run = int(CommandLine::Action::Run);
    const int print = int(CommandLine::Action::Print);
    const int refuse = int(CommandLine::Action::Refuse);
    // For Print and Refuse, reads() expects an entirely empty list. For Run the same empty column
    // still means one entry, the program's path.
    const QStringList none;

    QTest::newRow("nothing") << none << run << QString() << none << QString() << QString();
    QTest::newRow("--help") << QStringList { "--help" } << print << usage << none << QString() << QString();
    QTest::newRow("-h") << QStringList { "-h" } << print << usage << none << QString() << QString();
    QTest::newRow("--version") << QStringList { "--version" } << print << "pemtak 9.8.7\n"
                               << none << QString() << QString();
    QTest::newRow("-v") << QStringList { "-v" } << print << "pemtak 9.8.7\n" << none << QString() << QString();
    // The valid -platform before --help leaves no trace: once the action is Print, platform and
    // the arguments for Qt are expected empty.
    QTest::newRow("help among Qt's options")
        << QStringList { "-platform", "offscreen", "--help" } << print << usage << none << QString() << QString();

    QTest::newRow("unknown long option") << QStringList { "--check" } << refuse
                                         << "pemtak: Unknown option 'check'.\n" + usage << none << QString()
                                         << QString();
    QTest::newRow("unknown short option")
        << QStringList { "-x" } << refuse << "pemtak: Unknown option 'x'.\n" + usage << none << QString() << QString();
    // A cluster is not split into -h and -v; it is looked up as one name, which is why the message
    // says 'hv'.
    QTest::newRow("letters are no short options")
        << QStringList { "-hv" } << refuse << "pemtak: Unknown option 'hv'.\n" + usage << none << QString()
        << QString();
    // The complete -style pair in front does not save the line: one faulty option refuses the
    // whole of it, and nothing is handed on.
    QTest::newRow("Qt's option without its value")
        << QStringList { "-style", "fusion", "-platform" } << refuse
        << "pemtak: Missing value after '-platform'.\n" + usage << none << QString() << QString();
    QTest::newRow("a value for a flag") << QStringList { "--version=2" } << refuse
                                        << "pemtak: Unexpected value after '--version'.\n" + usage << none << QString()
                                        << QString();
    QTest::newRow("a file name") << QStringList { "zemlot.ini" } << refuse
                                 << "pemtak: Unexpected argument 'zemlot.ini'.\n" + usage << none << QString()
                                 << QString();
    // After "--" the text --help is a plain argument, so it is refused instead of printing the
    // help.
    QTest::newRow("options end at --") << QStringList { "--", "--help" } << refuse
                                       << "pemtak: Unexpected argument '--help'.\n" + usage << none << QString()
                                       << QString();

    QTest::newRow("-platform NAME") << QStringList { "-platform", "offscreen" } << run << QString()
                                    << QStringList { "-platform", "offscreen" } << "offscreen" << QString();
    // Each spelling comes out as one dash with the value as an entry of its own:
    // "--platform=offscreen" becomes "-platform", "offscreen".
    QTest::newRow("--platform=NAME") << QStringList { "--platform=offscreen" } << run << QString()
                                     << QStringList { "-platform", "offscreen" } << "offscreen" << QString();
    // Repeated options are all kept, in the order given; the parser does not drop the earlier one.
    QTest::newRow("-style=NAME and --style NAME")
        << QStringList { "-style=fusion", "--style", "windows" } << run << QString()
        << QStringList { "-style", "fusion", "-style", "windows" } << QString() << QString();
    QTest::newRow("the session manager's restart")
        << QStringList { "-session", "10d6a2b4c3e8_1700000000" } << run << QString()
        << QStringList { "-session", "10d6a2b4c3e8_1700000000" } << QString() << QString();
    // Both displays are handed on, but the display field holds just the later one, ":6".
    QTest::newRow("the last -display counts")
        << QStringList { "-display", ":5", "--display=:6" } << run << QString()
        << QStringList { "-display", ":5", "-display", ":6" } << QString() << ":6";
    QTest::newRow("flags") << QStringList { "--reverse", "-nograb" } << run << QString()
                           << QStringList { "-reverse", "-nograb" } << QString() << QString();
    // An option that needs a value takes the next argument whatever it looks like, so --help is a
    // title here and the action stays Run.
    QTest::newRow("a value that looks like an option")
        << QStringList { "-qwindowtitle", "--help" } << run << QString() << QStringList { "-qwindowtitle", "--help" }
        << QString() << QString();
}

void TestCommandLine::reads()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, output);
    QFETCH(QStringList, qtArguments);
    QFETCH(QString, platform);
    QFETCH(QString, display);

    // The parser expects the program's path as the first entry, as in argv, and gives it back
    // first in qtArguments.
    const CommandLine c = parseCommandLine(QStringList { QStringLiteral("/opt/pemtak/pemtak") } + arguments);
    QCOMPARE(int(c.action), action);
    QCOMPARE(c.exitCode, action == int(CommandLine::Action::Refuse) ? 2 : 0);
    if (action == int(CommandLine::Action::Print) && output == usage) {
        QVERIFY2(c.output.startsWith(usage), qPrintable(c.output));
        // The blank after the name matters: without it a longer option such as --help-all would
        // satisfy the check too.
        QVERIFY(c.output.contains(QStringLiteral("  -h, --help ")));
        QVERIFY(c.output.contains(QStringLiteral("  -v, --version ")));
        // Qt's options are not the program's; the help says where they go.
        QVERIFY(!c.output.contains(QStringLiteral("--platform")));
        QVERIFY(c.output.contains(QStringLiteral("passed on to Qt")));
    } else {
        QCOMPARE(c.output, output);
    }
    // One line for the error and one for the usage. The output already equals the row's text, so
    // this also keeps a new row from expecting more.
    if (action == int(CommandLine::Action::Refuse))
        QCOMPARE(c.output.count(QLatin1Char('\n')), 2);
    QCOMPARE(c.qtArguments,
        action == int(CommandLine::Action::Run) ? QStringList { QStringLiteral("/opt/pemtak/pemtak") } + qtArguments
                                                : QStringList {});
    QCOMPARE(c.platform, platform);
    QCOMPARE(c.display, display);
}

void TestCommandLine::qtTakesWhatIsHandedOn_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line"); // one line the probe must print

    // No display and no platform in the environment: only -platform lets it start.
    QTest::newRow("-platform") << QStringList { "-platform", "offscreen" } << "platform offscreen";
    QTest::newRow("--platform=") << QStringList { "--platform=offscreen" } << "platform offscreen";
    QTest::newRow("-style") << QStringList { "-platform", "offscreen", "-style", "windows" } << "style windows";
    QTest::newRow("--style=") << QStringList { "--platform", "offscreen", "--style=windows" } << "style windows";
    // The session value is an id and a key joined by an underscore; the expected line shows them
    // apart, "10d6a2b4" and "1700".
    QTest::newRow("-session") << QStringList { "-platform", "offscreen", "-session", "10d6a2b4_1700" }
                              << "session 1 10d6a2b4 1700";
    QTest::newRow("--session") << QStringList { "--session", "10d6a2b4_1700", "--platform", "offscreen" }
                               << "session 1 10d6a2b4 1700";
    QTest::newRow("--reverse") << QStringList { "-platform", "offscreen", "--reverse" } << "direction rtl";
}

void TestCommandLine::qtTakesWhatIsHandedOn()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const Run r = run(QStringLiteral(PEMTAK_QTOPTIONS_PROBE), arguments, bareEnvironment(home.path()), home.path());
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    // If the probe prints nothing, value(0) below yields an empty string where an index would be
    // out of range, so the comparison fails normally.
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(line), qPrintable(r.out));
    // Qt took in every argument it was handed.
    QCOMPARE(lines.value(0), QStringLiteral("arguments ") + QStringLiteral(PEMTAK_QTOPTIONS_PROBE));
}

void TestCommandLine::programWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // DISPLAY in the environment
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // The real program reports the version the build defines, not the 9.8.7 that initTestCase()
    // sets for this process alone.
    const QString version = QStringLiteral("pemtak %1\n").arg(QStringLiteral(PEMTAK_PROJECT_VERSION));
    QTest::newRow("--version") << QStringList { "--version" } << QString() << 0 << version << QString();
    // Opening display :9999 would fail, so exit status 0 with an empty error output shows that the
    // version is printed before any display is needed.
    QTest::newRow("-v, with a display nobody serves") << QStringList { "-v" } << ":9999" << 0 << version << QString();
    QTest::newRow("--help") << QStringList { "--help" } << QString() << 0 << usage << QString();
    QTest::newRow("a wrong option") << QStringList { "--verbose" } << QString() << 2 << QString()
                                    << "pemtak: Unknown option 'verbose'.\n" + usage;
    QTest::newRow("a wrong option, with a display nobody serves") << QStringList { "-display", ":9999",
        "--bogus" } << QString() << 2 << QString() << "pemtak: Unknown option 'bogus'.\n" + usage;
}

// The real program: it prints, ends with the status, and starts nothing: it
// opens no display and leaves nothing in its home and runtime folder.
void TestCommandLine::programWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = bareEnvironment(home.path());
    // An empty column leaves DISPLAY unset, as bareEnvironment() made it, which is not the same as
    // setting it to an empty string.
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    // The folder is read from the environment at run time. If the variable is missing, the path
    // becomes "/pemtak" and a failed start shows up as finished being false.
    const Run r
        = run(qEnvironmentVariable("PEMTAK_BINARY_DIR") + QStringLiteral("/pemtak"), arguments, env, home.path());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    // The help goes on after the usage line, so its start is compared and the mention of pemtak(1)
    // shows that later text arrived as well.
    if (out == usage) {
        QVERIFY2(r.out.startsWith(usage) && r.out.contains(QStringLiteral("pemtak(1)")), qPrintable(r.out));
    } else {
        QCOMPARE(r.out, out);
    }
    // Compared whole even when empty, so a stray warning on the error output fails the row.
    QCOMPARE(r.err, err);
    // Hidden is needed because settings and cache folders usually start with a dot; without
    // NoDotAndDotDot the list would never be empty.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Creates a QCoreApplication only, so this test can itself run where there is no display; QProcess
// needs no more than that.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
