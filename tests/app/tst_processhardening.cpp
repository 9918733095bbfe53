// What the process set-up keeps from happening, tried for real in child
// processes, beside children that skip the set-up and show that each thing
// would happen otherwise.
#include "system/ProcessHardening.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

// Root gives itself up so that the check is about two processes of one ordinary user.
// Changing the user makes a process undumpable; a process without the set-up is made
// dumpable again, as any process that an ordinary user starts.
void becomeOrdinaryUser(bool hardened)
{
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
        ::_exit(77);
    if (!hardened)
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

int waitFor(pid_t child)
{
    int status = 0;
    return ::waitpid(child, &status, 0) == child ? status : -1;
}

// Crashes a child in folder; true when it left a core dump.
bool crashDumpsCore(bool hardened, const QString& folder)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(QFile::encodeName(folder).constData()) != 0)
            ::_exit(3);
        rlimit unlimited { RLIM_INFINITY, RLIM_INFINITY };
        ::setrlimit(RLIMIT_CORE, &unlimited);
        if (hardened)
            platform::hardenProcess();
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    const int status = waitFor(child);
    return (WIFSIGNALED(status) && WCOREDUMP(status))
        || !QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty();
}

// True when another process of the same user could attach to a child as a debugger.
bool traceableByTheUser(bool hardened)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    const pid_t target = ::fork();
    if (target == 0) {
        becomeOrdinaryUser(hardened);
        if (hardened)
            platform::hardenProcess();
        char c = 'r';
        (void)::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    (void)::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        becomeOrdinaryUser(false);
        ::_exit(::ptrace(PTRACE_ATTACH, target, nullptr, nullptr) == 0 ? 0 : 1);
    }
    const int status = waitFor(tracer);
    ::kill(target, SIGKILL);
    waitFor(target);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when a write beyond the file-size limit ends the child.
bool killedByFileSizeLimit(bool hardened, const QString& folder)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (hardened)
            platform::hardenProcess();
        rlimit limit { 1024, 1024 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = ::open(QFile::encodeName(folder + "/big").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const QByteArray bytes(4096, 'x');
        const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
        // The write stops at the limit, or fails when it starts there.
        const ssize_t again = ::write(fd, bytes.constData(), size_t(bytes.size()));
        ::_exit(n == 1024 && again < 0 && errno == EFBIG ? 0 : 2);
    }
    const int status = waitFor(child);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

// True when a program that the child starts still ends at the file-size signal, as it would without us.
bool startedProgramKilledByFileSizeSignal(bool hardened)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (hardened)
            platform::hardenProcess();
        ::execl("/bin/sh", "sh", "-c", "kill -XFSZ $$; exit 0", static_cast<char*>(nullptr));
        ::_exit(3);
    }
    const int status = waitFor(child);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

// Whether one thing that the set-up forbids happens in a child, with or
// without the set-up; folder is the child's to write.
using Happening = std::function<bool(bool hardened, const QString& folder)>;

} // namespace

Q_DECLARE_METATYPE(Happening)

class TestProcessHardening : public QObject {
    Q_OBJECT
private slots:
    void guards_data();
    void guards();
    void reportsSuccess();
};

void TestProcessHardening::guards_data()
{
    QTest::addColumn<Happening>("happening");
    QTest::addColumn<bool>("hardened");
    QTest::addColumn<bool>("happens");
    // Whether a machine may forbid it even without the set-up (a core pattern, Yama).
    QTest::addColumn<bool>("machineMayForbid");
    const Happening core = [](bool hardened, const QString& folder) { return crashDumpsCore(hardened, folder); };
    const Happening trace = [](bool hardened, const QString&) { return traceableByTheUser(hardened); };
    const Happening size = [](bool hardened, const QString& folder) { return killedByFileSizeLimit(hardened, folder); };
    const Happening started
        = [](bool hardened, const QString&) { return startedProgramKilledByFileSizeSignal(hardened); };
    QTest::newRow("core dump, without the set-up") << core << false << true << true;
    QTest::newRow("core dump") << core << true << false << true;
    QTest::newRow("tracing by the same user, without the set-up") << trace << false << true << true;
    QTest::newRow("tracing by the same user") << trace << true << false << true;
    QTest::newRow("death at the file-size limit, without the set-up") << size << false << true << false;
    QTest::newRow("death at the file-size limit") << size << true << false << false;
    QTest::newRow("a started program keeps the usual file-size signal") << started << true << true << false;
}

void TestProcessHardening::guards()
{
    QFETCH(Happening, happening);
    QFETCH(bool, hardened);
    QFETCH(bool, happens);
    QFETCH(bool, machineMayForbid);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const bool happened = happening(hardened, folder.path());
    if (!hardened && happens && !happened && machineMayForbid)
        QSKIP("this machine does not allow it even without the set-up");
    QCOMPARE(happened, happens);
}

void TestProcessHardening::reportsSuccess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(platform::hardenProcess() && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
    const int status = waitFor(child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

QTEST_GUILESS_MAIN(TestProcessHardening)

#include "tst_processhardening.moc"
