// One running program per program folder: the lock in the runtime folder and
// the hand-over through its socket, between real processes (the probe runs
// the program's own code), with the shipped waits.
#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <csignal>
#include <sys/stat.h>
#include <utime.h>

namespace {

// Runs probe processes against a lock and a socket in a temporary runtime folder and checks what
// they print. A Holder keeps one probe running in hold mode and collects its output lines, while
// startAgain runs another in start mode to its end and reads the outcome. Tests with a holder wait
// for its "first" or "listening" line before the later start, so that this start meets a known
// state. The naming, end-of-start and timestamp tests call the program's code directly, without a
// probe.
const QString probe = QStringLiteral(PEMTAK_INSTANCE_PROBE);

// A running program of one folder: the probe holding the folder's lock.
class Holder {
public:
    // Returns before the probe has taken the lock or even begun to run. Call waitFor before
    // relying on the lock, the socket or pid().
    Holder(const QString& folder, const QString& runtime, int listenAfterMs = 0)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(probe, { QStringLiteral("hold"), folder, runtime, QString::number(listenAfterMs) });
    }
    ~Holder()
    {
        // A probe that a test left stopped by SIGSTOP could not notice its closed input, so it is
        // continued first; SIGCONT does nothing to a running one. Closing the input asks it to
        // end, and the kill is for a probe that has not ended after 5 seconds.
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    qint64 pid() const { return m_process.processId(); }
    // Needs a running probe: processId() is 0 without one, and kill with 0 signals the test's own
    // process group.
    bool signal(int number) { return ::kill(pid_t(m_process.processId()), number) == 0; }
    bool waitForExit() { return m_process.waitForFinished(5000); }

    // Waits until the probe printed line; false when it did not in time.
    bool waitFor(const QString& line, int ms = 10000)
    {
        // Lines stay in m_lines, so a line that arrived during an earlier wait is found at once.
        // The short waits of 50 ms let the loop notice the time limit and an ended probe. The
        // search comes before the check of the state, so a last line that was already read still
        // counts.
        QElapsedTimer clock;
        clock.start();
        while (!m_lines.contains(line)) {
            if (clock.elapsed() > ms || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
            readLines();
        }
        return true;
    }
    // The requests the holder printed so far.
    QStringList requests()
    {
        // Waits 10 ms at most and returns all requests since the probe started, not just new ones.
        // Callers that expect a request therefore repeat the call through QTRY_COMPARE. The line
        // "request 7 id_TIME7" gives "7 id_TIME7".
        m_process.waitForReadyRead(10);
        readLines();
        QStringList found;
        for (const QString& line : std::as_const(m_lines))
            if (line.startsWith(QLatin1String("request ")))
                found.append(line.mid(8));
        return found;
    }

private:
    void readLines()
    {
        // Takes complete lines only; half a line stays in the process's buffer until its end
        // arrives. Just the newline is cut off, so a space at the end of a request survives.
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).chopped(1));
    }

    QProcess m_process;
    QStringList m_lines;
};

// What one later start reported. The defaults remain when the probe had to be killed, so an empty
// result with -1 in both numbers means that it did not end in time.
struct LaterStart {
    QString result;
    qint64 holder = -1;
    qint64 elapsedMs = -1;
};

LaterStart startAgain(const QString& folder, const QString& runtime, const QString& timestamp = QStringLiteral("0"),
    const QString& startupId = QString())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(probe, { QStringLiteral("start"), folder, runtime, timestamp, startupId });
    LaterStart later;
    // This limit must stay above the longest wait that the probe goes through itself, or a start
    // that properly gives up would be taken for a hanging one.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return later;
    }
    // Includes starting and ending the probe process, so upper bounds on it need some slack.
    later.elapsedMs = clock.elapsed();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    later.result = lines.value(0);
    // Skips a label of seven characters before the process number. A missing second line gives 0,
    // which is no holder's number.
    later.holder = lines.value(1).mid(7).toLongLong();
    return later;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void init();
    void laterStart_data();
    void laterStart();
    void staleLock_data();
    void staleLock();
    void busyHolderGetsTheRequestLater();
    void silentHolderIsGivenUp();
    void nowhereToLock_data();
    void nowhereToLock();
    void badRequestsAreDropped();
    void onlyTheUserMayConnect();
    void namesFollowTheCanonicalFolder();
    void endOfStart_data();
    void endOfStart();
    void timestampOfStartupId_data();
    void timestampOfStartupId();

private:
    // Replaced in init(), which also deletes the previous test's folder tree.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_folder; // the running program's folder
    QString m_runtime;
};

// Qt Test runs this before each test function and each data row, so no lock or socket file carries
// over from one row to the next.
void TestSingleInstance::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_folder = m_root->filePath(QStringLiteral("program"));
    m_runtime = m_root->filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_folder) && QDir().mkpath(m_runtime));
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("other"))));
    QVERIFY(QFile::link(m_folder, m_root->filePath(QStringLiteral("link"))));
}

void TestSingleInstance::laterStart_data()
{
    QTest::addColumn<QString>("later"); // the later start's folder, under the test's root
    QTest::addColumn<int>("listenAfterMs"); // how long the holder takes to listen
    QTest::addColumn<QString>("startupId");
    QTest::addColumn<QString>("result");

    QTest::newRow("same folder") << "program" << 0 << "launcher-42-host-pemtak-0_TIME2973991"
                                 << "handed-over";
    QTest::newRow("same folder, no startup ID") << "program" << 0 << ""
                                                << "handed-over";
    QTest::newRow("same folder through a link") << "link" << 0 << "x_TIME1"
                                                << "handed-over";
    // The path leads through "other", so that folder has to exist for the path to resolve.
    QTest::newRow("same folder, written otherwise") << "other/../program/." << 0 << "x_TIME1"
                                                    << "handed-over";
    QTest::newRow("another folder") << "other" << 0 << "x_TIME1"
                                    << "first";
    QTest::newRow("a holder still starting") << "program" << 800 << "x_TIME1"
                                             << "handed-over";
}

void TestSingleInstance::laterStart()
{
    QFETCH(QString, later);
    QFETCH(int, listenAfterMs);
    QFETCH(QString, startupId);
    QFETCH(QString, result);

    Holder holder(m_folder, m_runtime, listenAfterMs);
    QVERIFY(holder.waitFor(QStringLiteral("first")));
    // The slow holder is not awaited here: the later start has to find the lock taken while nobody
    // listens yet.
    if (listenAfterMs == 0)
        QVERIFY(holder.waitFor(QStringLiteral("listening")));
    const LaterStart start = startAgain(m_root->filePath(later), m_runtime, QStringLiteral("2973991"), startupId);
    QCOMPARE(start.result, result);
    if (result == QLatin1String("handed-over")) {
        QCOMPARE(start.holder, holder.pid());
        // The request carries the timestamp passed to the start, not the one in the ID: "x_TIME1"
        // arrives as "2973991 x_TIME1". An empty ID leaves "2973991 " with its space.
        QTRY_COMPARE(holder.requests(), QStringList { QStringLiteral("2973991 ") + startupId });
        // The holder's delay may have begun before the later start's clock, hence the 100 ms of
        // tolerance: with 800 ms, at least 700 must pass.
        if (listenAfterMs > 0)
            QVERIFY2(start.elapsedMs >= listenAfterMs - 100, qPrintable(QString::number(start.elapsedMs)));
    } else {
        // A request that should not come cannot be awaited, so a wrong one gets 200 ms to show up.
        QTest::qWait(200);
        QCOMPARE(holder.requests(), QStringList {});
    }
}

void TestSingleInstance::staleLock_data()
{
    QTest::addColumn<bool>("numberTaken"); // the killed holder's process number now belongs to another program

    QTest::newRow("holder killed") << false;
    QTest::newRow("holder killed, its number in use again") << true;
}

// A lock that no living process holds is taken over, whatever its file says.
void TestSingleInstance::staleLock()
{
    QFETCH(bool, numberTaken);

    const QString lock = m_runtime + QLatin1Char('/') + SingleInstance::nameFor(m_folder) + QStringLiteral(".lock");
    {
        Holder killed(m_folder, m_runtime);
        QVERIFY(killed.waitFor(QStringLiteral("listening")));
        // SIGKILL leaves the holder no chance to clean up, so both its files stay behind. The wait
        // after it also reaps the process; until then its number would still exist.
        QVERIFY(killed.signal(SIGKILL));
        QVERIFY(killed.waitForExit());
    }
    QVERIFY(QFileInfo::exists(lock));
    QVERIFY(QFileInfo::exists(m_runtime + QLatin1Char('/') + SingleInstance::nameFor(m_folder) + ".socket"));

    std::unique_ptr<Holder> other;
    if (numberTaken) {
        // The file names a live process of the same program.
        other = std::make_unique<Holder>(m_root->filePath(QStringLiteral("other")), m_runtime);
        QVERIFY(other->waitFor(QStringLiteral("listening")));
        QFile file(lock);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        // Only the first line, the process number, changes; the other lines stay as the killed
        // holder wrote them.
        lines[0] = QByteArray::number(other->pid());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join('\n'));
        file.close();
        // Older than a start needs to lock it, younger than Qt's own stale age.
        const utimbuf old { ::time(nullptr) - 5, ::time(nullptr) - 5 };
        // Must follow the last write, which sets the file's time to now.
        QCOMPARE(::utime(QFile::encodeName(lock).constData(), &old), 0);
    }
    // "first" shows that the lock was taken over, and "listening" that the leftover socket file is
    // no obstacle. The start below then has to reach this new holder.
    Holder next(m_folder, m_runtime);
    QVERIFY(next.waitFor(QStringLiteral("first")));
    QVERIFY(next.waitFor(QStringLiteral("listening")));
    QCOMPARE(startAgain(m_folder, m_runtime, QStringLiteral("7"), QStringLiteral("id_TIME7")).result,
        QStringLiteral("handed-over"));
    QTRY_COMPARE(next.requests(), QStringList { QStringLiteral("7 id_TIME7") });
}

// A holder that is busy (its event loop does not run) gets the request when it
// runs again; the later start does not wait for that.
void TestSingleInstance::busyHolderGetsTheRequestLater()
{
    Holder holder(m_folder, m_runtime);
    QVERIFY(holder.waitFor(QStringLiteral("listening")));
    // The kernel still accepts connections and bytes for a stopped process, so the request waits
    // in the socket until SIGCONT.
    QVERIFY(holder.signal(SIGSTOP));
    const LaterStart start = startAgain(m_folder, m_runtime, QStringLiteral("5"), QStringLiteral("busy_TIME5"));
    QCOMPARE(start.result, QStringLiteral("delivered"));
    QVERIFY2(start.elapsedMs >= SingleInstance::takeWaitMs - 100 && start.elapsedMs < SingleInstance::takeWaitMs + 3000,
        qPrintable(QString::number(start.elapsedMs)));
    QVERIFY(holder.signal(SIGCONT));
    QTRY_COMPARE(holder.requests(), QStringList { QStringLiteral("5 busy_TIME5") });
}

// A holder that never listens (it hangs in its start) is given up after the
// wait, with its process number for the message.
void TestSingleInstance::silentHolderIsGivenUp()
{
    // The delay is longer than startAgain's own limit of 20 seconds, so the holder cannot begin to
    // listen during the test.
    Holder holder(m_folder, m_runtime, 60000);
    QVERIFY(holder.waitFor(QStringLiteral("first")));
    const LaterStart start = startAgain(m_folder, m_runtime);
    QCOMPARE(start.result, QStringLiteral("no-answer"));
    QCOMPARE(start.holder, holder.pid());
    QVERIFY2(start.elapsedMs >= SingleInstance::listenWaitMs && start.elapsedMs < SingleInstance::listenWaitMs + 3000,
        qPrintable(QString::number(start.elapsedMs)));
}

void TestSingleInstance::nowhereToLock_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::newRow("no runtime folder") << QString();
    QTest::newRow("a runtime folder that is not there") << "/nonexistent/runtime";
}

void TestSingleInstance::nowhereToLock()
{
    QFETCH(QString, runtime);
    QCOMPARE(startAgain(m_folder, runtime).result, QStringLiteral("unavailable"));
}

// Whatever else connects and writes is dropped; the holder goes on taking requests.
void TestSingleInstance::badRequestsAreDropped()
{
    Holder holder(m_folder, m_runtime);
    QVERIFY(holder.waitFor(QStringLiteral("listening")));
    const QString socket = m_runtime + QLatin1Char('/') + SingleInstance::nameFor(m_folder) + ".socket";
    // In turn: too long and without a newline, a timestamp that is no number, a control character
    // in the ID, and an unknown command.
    for (const QByteArray& bad : { QByteArray(5000, 'x'), QByteArray("activate soon x_TIME1\n"),
             QByteArray("activate 1 bell\a\n"), QByteArray("raise 1 x\n") }) {
        QLocalSocket client;
        client.connectToServer(socket);
        QVERIFY(client.waitForConnected(2000));
        client.write(bad);
        QVERIFY(client.waitForBytesWritten(2000));
        // The holder may have closed the connection during the wait for the write, and
        // waitForDisconnected returns false on a socket that is already unconnected.
        QVERIFY2(client.state() == QLocalSocket::UnconnectedState || client.waitForDisconnected(3000), bad.left(30));
        QCOMPARE(client.readAll(), QByteArray());
    }
    QCOMPARE(startAgain(m_folder, m_runtime, QStringLiteral("9"), QStringLiteral("good_TIME9")).result,
        QStringLiteral("handed-over"));
    // The list must hold this one request alone, which also shows that none of the bad ones was
    // passed on.
    QTRY_COMPARE(holder.requests(), QStringList { QStringLiteral("9 good_TIME9") });
}

void TestSingleInstance::onlyTheUserMayConnect()
{
    Holder holder(m_folder, m_runtime);
    QVERIFY(holder.waitFor(QStringLiteral("listening")));
    const QString base = m_runtime + QLatin1Char('/') + SingleInstance::nameFor(m_folder);
    struct stat socket { };
    QCOMPARE(::stat(QFile::encodeName(base + ".socket").constData(), &socket), 0);
    QVERIFY(S_ISSOCK(socket.st_mode));
    // No permission bit for the group or others may be set: 0600 & 077 is 0, while 0755 & 077
    // leaves 055. On Linux, connecting needs write permission on the socket file.
    QCOMPARE(socket.st_mode & 077, mode_t(0));
}

void TestSingleInstance::namesFollowTheCanonicalFolder()
{
    const QString name = SingleInstance::nameFor(m_folder);
    QVERIFY2(QRegularExpression(QStringLiteral("^pemtak-[0-9a-f]{16}$")).match(name).hasMatch(), qPrintable(name));
    // The lock and the socket are found by this name alone, so two names for one folder would let
    // two programs run in it.
    QCOMPARE(SingleInstance::nameFor(m_root->filePath(QStringLiteral("link"))), name);
    QCOMPARE(SingleInstance::nameFor(m_folder + QStringLiteral("/")), name);
    QVERIFY(SingleInstance::nameFor(m_root->filePath(QStringLiteral("other"))) != name);
}

void TestSingleInstance::endOfStart_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("status"); // -1: the start goes on
    QTest::addColumn<QString>("said"); // a piece of what it says on standard error; empty: nothing

    using S = SingleInstance::Start;
    QTest::newRow("first") << int(S::First) << -1 << "";
    QTest::newRow("handed over") << int(S::HandedOver) << 0 << "";
    QTest::newRow("delivered to a busy program") << int(S::Delivered) << 0 << "is busy";
    QTest::newRow("no answer") << int(S::NoAnswer) << 1 << "does not answer";
    QTest::newRow("no lock possible") << int(S::Unavailable) << -1 << "cannot tell";
}

void TestSingleInstance::endOfStart()
{
    QFETCH(int, start);
    QFETCH(int, status);
    QFETCH(QString, said);
    const SingleInstance instance(m_folder, m_runtime);
    QString text;
    QTextStream errors(&text);
    // No start is tried here; the outcome is passed in. An empty optional means that the program
    // goes on, which the table writes as -1.
    QCOMPARE(instance.endOfStart(SingleInstance::Start(start), errors).value_or(-1), status);
    if (said.isEmpty()) {
        QCOMPARE(text, QString());
    } else {
        // Ending in a newline and holding just one means that the message is a single line.
        QVERIFY2(text.startsWith(QStringLiteral("pemtak: ")) && text.contains(said) && text.endsWith('\n')
                && text.count('\n') == 1,
            qPrintable(text));
    }
}

void TestSingleInstance::timestampOfStartupId_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<quint32>("timestamp");
    QTest::newRow("a launcher's") << QByteArray("launcher-1234-host-pemtak-0_TIME2973991") << quint32(2973991);
    // 4294967295 is the largest value a quint32 holds. One more gives 0, the same answer as for an
    // ID without a usable time.
    QTest::newRow("the largest time") << QByteArray("x_TIME4294967295") << quint32(4294967295u);
    QTest::newRow("beyond 32 bits") << QByteArray("x_TIME4294967296") << quint32(0);
    QTest::newRow("no time") << QByteArray("launcher-1234") << quint32(0);
    QTest::newRow("_TIME without digits") << QByteArray("x_TIME") << quint32(0);
    QTest::newRow("_TIME not at the end") << QByteArray("x_TIME12-y") << quint32(0);
    QTest::newRow("empty") << QByteArray() << quint32(0);
}

void TestSingleInstance::timestampOfStartupId()
{
    QFETCH(QByteArray, id);
    QFETCH(quint32, timestamp);
    // The :: is needed because this test method has the same name and would hide the function
    // under test.
    QCOMPARE(::timestampOfStartupId(id), timestamp);
}

// Makes a QCoreApplication, so the test needs no display but still has the event loop that
// QTRY_COMPARE and qWait run.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
