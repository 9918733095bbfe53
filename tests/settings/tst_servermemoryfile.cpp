// The server memory in its file: where it lives, what it holds, its mode, one
// memory for every spelling of an address, and writers that meet.
#include "settings/FileAccess.h"
#include "settings/ServerMemoryFile.h"

#include "mail/Pop3Session.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/mail/TestCertificates.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Keeps the permission bits together with set-id and sticky bits, so a comparison with 0600 also
// rules those out. A failed stat gives 0, which matches none of the modes expected here.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A file that can't be opened reads as empty, so a missing file shows up as a content mismatch in
// the caller, not as an error of its own.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mode is set to owner-only because a memory file that others may write is not believed,
// whatever it holds. The steps are chained, so false means that opening, writing or the mode
// change failed.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()
        && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// No file of this process may grow beyond `bytes` while it lives, as on a full disk.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops. By default SIGXFSZ ends the process, whereas
    // with the signal ignored a write past the limit just fails with an error the code under test
    // can handle.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Starting from the old values leaves the hard limit alone. Only the soft limit moves, so
        // the destructor can raise it again without privileges.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        // Asking for RLIM_INFINITY fails where the hard limit is lower, so callers check set()
        // before they rely on the limit.
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undoes the constructor in reverse: the old limit comes back first, so the old signal handler
    // is not in force while the small limit still is.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the limit and the handler a second time, possibly while another guard
    // is still meant to be active.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};
// One case of a memory file that must not be believed or written, on a fresh file.
using MemoryCase = std::function<void(settings::ServerMemoryFile& memory)>;
// One write of the memory file, as a row makes it; before is the file's content before.
using MemoryWrite = std::function<bool(const QString& path, const QByteArray& content, const QByteArray& before)>;

// The write that keeps the new content, as the program's own does.
bool keptWrite(const QString& path, const QByteArray& content, const QByteArray&)
{
    // Goes through the program's own replace function with owner-only access, so a scripted write
    // leaves a file that the memory will still believe.
    return settings::replaceFileContents(path, content, settings::NewFileAccess::OwnerOnly);
}

} // namespace

// Lets the function types travel through QVariant, which the test table columns and QFETCH need.
// The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(MemoryCase)
Q_DECLARE_METATYPE(MemoryWrite)

class TestServerMemoryFile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: the data slot fills the
    // table, then the test slot runs once for each row.
    void inTheStateHome_data();
    void inTheStateHome();
    void remembersPerHostAndKind();
    void unreadableOrForeignContentKnowsNothing_data();
    void unreadableOrForeignContentKnowsNothing();
    void oneAddressOneMemory_data();
    void oneAddressOneMemory();
    void earlierLinesKeepTheirFacts();
    void programsRememberingAtOnceKeepEveryLine();
    void aRememberThatDidNotStickIsTriedOnce_data();
    void aRememberThatDidNotStickIsTriedOnce();
    void aCheckGoesOnWhenTheMemoryCannotBeWritten_data();
    void aCheckGoesOnWhenTheMemoryCannotBeWritten();
};

void TestServerMemoryFile::inTheStateHome_data()
{
    QTest::addColumn<bool>("stateHomeSet");
    QTest::newRow("XDG_STATE_HOME") << true;
    QTest::newRow("default ~/.local/state") << false;
}

// Runs the default constructor against a temporary home. The environment belongs to the whole
// process, so both variables are saved first and put back at the end for the tests that follow.
void TestServerMemoryFile::inTheStateHome()
{
    QFETCH(bool, stateHomeSet);
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME"), savedState = qgetenv("XDG_STATE_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    if (stateHomeSet)
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath("state")));
    else
        qunsetenv("XDG_STATE_HOME");
    // Built only after the environment has been changed, since this constructor gets no folder and
    // the expected path follows from the two variables.
    settings::ServerMemoryFile memory;
    const QString folder = stateHomeSet ? home.filePath("state/pemtak") : home.filePath(".local/state/pemtak");
    QCOMPARE(memory.path(), folder + "/servers");
    // Asked before the file or its folder exists: a missing memory answers no. The remember after
    // it has to create both.
    QVERIFY(!memory.spokeTls("mail.example.jp"));
    QVERIFY(memory.rememberTls("mail.example.jp"));
    QVERIFY(memory.spokeTls("mail.example.jp"));
    QCOMPARE(modeOf(memory.path()), mode_t(0600));
    // The folder was created by rememberTls, not by the test, so this checks the mode the program
    // itself chooses.
    QCOMPARE(modeOf(folder), mode_t(0700));
    qputenv("HOME", savedHome);
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Testing isNull keeps the two apart when restoring.
    if (savedState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", savedState);
}

// Stores two different facts for two hosts and reads each back under both kinds, so that neither a
// host nor a kind can stand in for another.
void TestServerMemoryFile::remembersPerHostAndKind()
{
    QTemporaryDir dir;
    settings::ServerMemoryFile memory(dir.filePath("pemtak"));
    QVERIFY(memory.rememberTls("Mail.Example.JP"));
    QVERIFY(memory.allowClearLogin("old server"));
    QVERIFY(memory.rememberTls("mail.example.jp")); // known already: nothing added
    // Host names compare without case; each fact is its own.
    QVERIFY(memory.spokeTls("mail.example.jp"));
    QVERIFY(!memory.clearLoginAllowed("mail.example.jp"));
    QVERIFY(memory.clearLoginAllowed("old server"));
    QVERIFY(!memory.spokeTls("old server"));
    // The stored mail.example.jp ends in this name, but a parent domain does not inherit the fact.
    QVERIFY(!memory.spokeTls("example.jp"));
    QFile file(memory.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Three calls leave two lines, because the third repeats the first in another case. A line is
    // the kind, a blank and the host; the blank inside "old server" becomes %20 so that it can't
    // be taken for the separator.
    QCOMPARE(file.readAll(), QByteArray("tls mail.example.jp\nclear-login old%20server\n"));
    // A later instance reads the same file.
    QVERIFY(settings::ServerMemoryFile(dir.filePath("pemtak")).spokeTls("MAIL.example.jp"));
}

void TestServerMemoryFile::unreadableOrForeignContentKnowsNothing_data()
{
    QTest::addColumn<MemoryCase>("memoryCase");
    QTest::newRow("a folder in place of the file") << MemoryCase([](settings::ServerMemoryFile& memory) {
        // Creates a folder under the very name of the memory file. Reading then finds no facts,
        // and remembering has to report false instead of claiming success.
        QVERIFY(QDir().mkpath(memory.path()));
        QVERIFY(!memory.spokeTls("mail.example.jp"));
        QVERIFY(!memory.rememberTls("mail.example.jp"));
    });
    QTest::newRow("a line that only begins with the host") << MemoryCase([](settings::ServerMemoryFile& memory) {
        QFile file(memory.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Both stored hosts start with mail.example.jp but go on, one with a further label and one
        // with a single letter. A prefix comparison would wrongly answer yes to both questions.
        file.write("tls mail.example.jp.evil\nclear-login mail.example.jpx\n");
        file.close();
        QVERIFY(!memory.spokeTls("mail.example.jp"));
        QVERIFY(!memory.clearLoginAllowed("mail.example.jp"));
    });
    QTest::newRow("a file that others may write") << MemoryCase([](settings::ServerMemoryFile& memory) {
        // Anyone could have added the line: it is not believed.
        QVERIFY(memory.allowClearLogin("mail.example.jp"));
        // Confirms that the fact is believed while the mode is still good, so the later no can
        // come only from the added permission bit.
        QVERIFY(memory.clearLoginAllowed("mail.example.jp"));
        QVERIFY(QFile::setPermissions(memory.path(), QFile::permissions(memory.path()) | QFileDevice::WriteOther));
        QVERIFY(!memory.clearLoginAllowed("mail.example.jp"));
    });
}

void TestServerMemoryFile::unreadableOrForeignContentKnowsNothing()
{
    QFETCH(MemoryCase, memoryCase);
    QTemporaryDir dir;
    settings::ServerMemoryFile memory(dir.filePath("pemtak"));
    // The folder is made up front because a case may put its file there directly, without a
    // remember that would create the folder.
    QVERIFY(QDir().mkpath(dir.filePath("pemtak")));
    // Stays the last step: a QVERIFY that fails inside the lambda returns only from the lambda, so
    // statements placed after this call would still run.
    memoryCase(memory);
}

// Each row gives the spelling stored, the spelling asked for, whether both mean one server, and
// the host part expected in the file. The rows with false guard against folding too much together.
void TestServerMemoryFile::oneAddressOneMemory_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("same");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("upper case") << "MAIL.Example.JP"
                                << "mail.example.jp" << true << QByteArray("mail.example.jp");
    QTest::newRow("a trailing dot") << "mail.example.jp."
                                    << "mail.example.jp" << true << QByteArray("mail.example.jp");
    QTest::newRow("full-width letters and dots") << "ｍａｉｌ．ｅｘａｍｐｌｅ．ｊｐ"
                                                 << "mail.example.jp" << true << QByteArray("mail.example.jp");
    QTest::newRow("ideographic full stops") << "mail。example。jp"
                                            << "MAIL.EXAMPLE.JP." << true << QByteArray("mail.example.jp");
    // The international label and its ASCII form must meet in one spelling. The file keeps the
    // ASCII form in lower case, so the upper-case XN-- is folded as well.
    QTest::newRow("an international name and its ASCII form")
        << "例え.ＪＰ"
        << "XN--R8JZ45G.jp" << true << QByteArray("xn--r8jz45g.jp");
    // In the short form the last number fills all the remaining bytes: 127.1 is 127, then 1 spread
    // over three bytes, which gives 127.0.0.1.
    QTest::newRow("IPv4 shortened") << "127.1"
                                    << "127.0.0.1" << true << QByteArray("127.0.0.1");
    // 0x7f is 127 and the leading zero marks 01 as octal, so the four parts come to 127, 0, 0 and
    // 1.
    QTest::newRow("IPv4 in hexadecimal and octal") << "0x7f.0.0.01"
                                                   << "127.0.0.1" << true << QByteArray("127.0.0.1");
    // 127 times 16777216 is 2130706432, and one more is the number here, hence 127.0.0.1.
    QTest::newRow("IPv4 as one number") << "2130706433"
                                        << "127.0.0.1" << true << QByteArray("127.0.0.1");
    QTest::newRow("IPv4 with a trailing dot") << "192.0.2.1."
                                              << "192.0.2.1" << true << QByteArray("192.0.2.1");
    // The colons of the shortened address are percent-encoded in the file, so 2001:db8::1 is
    // stored with %3A in place of each colon.
    QTest::newRow("IPv6 written in full") << "2001:0DB8:0000:0000:0000:0000:0000:0001"
                                          << "2001:db8::1" << true << QByteArray("2001%3Adb8%3A%3A1");
    QTest::newRow("IPv6 in brackets") << "[::1]"
                                      << "0:0:0:0:0:0:0:1" << true << QByteArray("%3A%3A1");
    QTest::newRow("IPv4-mapped IPv6") << "::ffff:192.0.2.1"
                                      << "192.0.2.1" << true << QByteArray("192.0.2.1");
    // The last two groups hold the IPv4 bytes: c000 is 192 and 0, 0201 is 2 and 1. The mapped form
    // therefore shares its memory with 192.0.2.1.
    QTest::newRow("IPv4-mapped IPv6 in hexadecimal") << "[::FFFF:c000:0201]"
                                                     << "192.0.2.1" << true << QByteArray("192.0.2.1");
    QTest::newRow("a name with a blank") << "Old Server"
                                         << "old server" << true << QByteArray("old%20server");
    QTest::newRow("another IPv4 address") << "127.0.0.2"
                                          << "127.0.0.1" << false << QByteArray("127.0.0.2");
    QTest::newRow("another IPv6 address") << "::1"
                                          << "::2" << false << QByteArray("%3A%3A1");
    // Without the ffff group this is an IPv6 address of its own, so it must not share facts with
    // the IPv4 address it ends in.
    QTest::newRow("IPv4-compatible IPv6 is not IPv4") << "::192.0.2.1"
                                                      << "192.0.2.1" << false << QByteArray("%3A%3A192.0.2.1");
    QTest::newRow("a name that begins like it") << "mail.example.jp"
                                                << "mail.example.jp.evil" << false << QByteArray("mail.example.jp");
    // Here the address is followed by a blank and a letter. A parser that stops after the valid
    // part would take the two for one server.
    QTest::newRow("an address followed by more") << "127.0.0.1"
                                                 << "127.0.0.1 x" << false << QByteArray("127.0.0.1");
}

void TestServerMemoryFile::oneAddressOneMemory()
{
    QFETCH(QString, remembered);
    QFETCH(QString, asked);
    QFETCH(bool, same);
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    settings::ServerMemoryFile memory(dir.filePath("pemtak"));
    QVERIFY(memory.rememberTls(remembered));
    // Both kinds are stored from the same spelling, since reading and writing have to normalise
    // the host alike for each kind.
    QVERIFY(memory.allowClearLogin(remembered));
    QCOMPARE(memory.spokeTls(asked), same);
    QCOMPARE(memory.clearLoginAllowed(asked), same);
    QCOMPARE(contentOf(memory.path()), "tls " + line + "\nclear-login " + line + "\n");
    // Asked in the other spelling first: the one line stays one.
    QVERIFY(memory.rememberTls(asked));
    // Counts the tls lines only. Where the spellings mean one server the second remember adds
    // nothing and the count stays 1; otherwise the other server gets its own line and the count is
    // 2.
    QCOMPARE(contentOf(memory.path()).count("tls "), same ? 1 : 2);
}

void TestServerMemoryFile::earlierLinesKeepTheirFacts()
{
    // A file as earlier versions wrote it: each host as typed, lower case, percent-encoded.
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("pemtak")));
    // Creating the object before the file is written is enough to learn its path; the questions
    // below are answered from what is on disk by then.
    settings::ServerMemoryFile memory(dir.filePath("pemtak"));
    QVERIFY(writeFile(memory.path(),
        "tls mail.example.jp.\n"
        "tls %EF%BD%90%EF%BD%8F%EF%BD%90.example.jp\n"
        "clear-login 127.1\n"
        "tls 0%3A0%3A0%3A0%3A0%3A0%3A0%3A1\n"
        "tls mail.example.jp\n"
        "# kept as it is\n"
        "clear-login old%20server\n"));
    QVERIFY(memory.spokeTls("mail.example.jp"));
    QVERIFY(memory.spokeTls("MAIL.example.jp."));
    // The stored form of this host is full-width and percent-encoded. It has to be decoded first
    // and normalised afterwards to match the plain name.
    QVERIFY(memory.spokeTls("pop.example.jp"));
    QVERIFY(memory.clearLoginAllowed("127.0.0.1"));
    QVERIFY(memory.spokeTls("[::1]"));
    QVERIFY(memory.clearLoginAllowed("old server"));
    QVERIFY(!memory.spokeTls("127.0.0.1"));
    // The next remember writes every line in its one spelling, each once.
    QVERIFY(memory.rememberTls("127.0.0.1"));
    // Seven lines go in and seven come out: the first and fifth fold into one at the first one's
    // place, and the new fact goes to the end. The comment line and the order of the rest survive.
    QCOMPARE(contentOf(memory.path()),
        QByteArray("tls mail.example.jp\n"
                   "tls pop.example.jp\n"
                   "clear-login 127.0.0.1\n"
                   "tls %3A%3A1\n"
                   "# kept as it is\n"
                   "clear-login old%20server\n"
                   "tls 127.0.0.1\n"));
    QVERIFY(memory.spokeTls("pop.example.jp") && memory.clearLoginAllowed("127.1") && memory.spokeTls("::1"));
}

// Lets two forked processes write to one folder at the same time. If a writer replaced the file
// from an outdated copy, lines of the other would be missing at the end.
void TestServerMemoryFile::programsRememberingAtOnceKeepEveryLine()
{
    // Two programs share one state home (two program folders of one user).
    QTemporaryDir dir;
    const QString folder = dir.filePath("pemtak");
    constexpr int programs = 2;
    constexpr int hosts = 150;
    // The pipe is a starting gate: each child blocks on reading one byte until the parent has
    // forked both of them.
    int go[2];
    QCOMPARE(::pipe(go), 0);
    QList<pid_t> children;
    for (int p = 0; p < programs; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            // If the parent gives up before sending its bytes, the pipe closes, read returns 0 and
            // the child ends with status 3 instead of waiting forever.
            char start = 0;
            if (::read(go[0], &start, 1) != 1)
                ::_exit(3);
            // The child leaves through _exit below, so it runs neither the parent's test reporting
            // nor the destructor that would delete the shared temporary folder.
            settings::ServerMemoryFile memory(folder);
            bool all = true;
            for (int h = 0; h < hosts; ++h) {
                const QString host = QStringLiteral("mail%1.program%2.example").arg(h).arg(p);
                // The call stands before "&& all" on purpose: after one failure the remaining
                // hosts are still remembered. Even numbers store tls and odd ones clear-login, 75
                // of each per program.
                all = (h % 2 ? memory.allowClearLogin(host) : memory.rememberTls(host)) && all;
            }
            ::_exit(all ? 0 : 1);
        }
        QVERIFY(child > 0);
        children << child;
    }
    ::close(go[0]);
    QElapsedTimer timer;
    timer.start();
    // Both start at once.
    QCOMPARE(::write(go[1], "gg", programs), programs);
    ::close(go[1]);
    for (const pid_t child : children) {
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Checks for a normal exit first, because the exit status means nothing for a child that
        // was ended by a signal.
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a program's remember failed");
    }
    qInfo("%d remembers in %lld ms", programs * hosts, timer.elapsed());
    const QList<QByteArray> lines = contentOf(folder + "/servers").split('\n');
    // The content ends with a line feed, so split returns one empty piece after the last line: 300
    // remembers give 301 pieces.
    QCOMPARE(lines.size() - 1, programs * hosts);
    settings::ServerMemoryFile memory(folder);
    for (int p = 0; p < programs; ++p)
        for (int h = 0; h < hosts; ++h) {
            const QString host = QStringLiteral("mail%1.program%2.example").arg(h).arg(p);
            // Asks for the same kind that the child stored for this number. The line count alone
            // would not notice a damaged or mixed-up line.
            QVERIFY2(h % 2 ? memory.clearLoginAllowed(host) : memory.spokeTls(host), qPrintable(host));
        }
    // The lock file stays beside it, for the next writers; no temporary file is left.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ QStringLiteral("servers"), QStringLiteral("servers.lock") }));
    QCOMPARE(modeOf(folder + "/servers.lock"), mode_t(0600));
}

void TestServerMemoryFile::aRememberThatDidNotStickIsTriedOnce_data()
{
    // What the first two writes do: kept writes the new content, failed writes
    // nothing and says so, lost writes the old content over it, as a program
    // that takes no lock and wrote at the same moment would.
    QTest::addColumn<QList<MemoryWrite>>("writes");
    QTest::addColumn<bool>("remembered");
    const MemoryWrite kept = keptWrite;
    const MemoryWrite failed = [](const QString&, const QByteArray&, const QByteArray&) { return false; };
    // Reports success although the new line is not in the file. A remember that trusted the return
    // value would be fooled, so this row requires looking at the file again after the write.
    const MemoryWrite lost = [](const QString& path, const QByteArray&, const QByteArray& before) {
        return settings::replaceFileContents(path, before, settings::NewFileAccess::OwnerOnly);
    };
    QTest::newRow("the first write kept") << QList<MemoryWrite> { kept } << true;
    QTest::newRow("the first write failed") << QList<MemoryWrite> { failed, kept } << true;
    QTest::newRow("the first write lost to another writer") << QList<MemoryWrite> { lost, kept } << true;
    QTest::newRow("both writes failed") << QList<MemoryWrite> { failed, failed } << false;
    QTest::newRow("both writes lost") << QList<MemoryWrite> { lost, lost } << false;
}

void TestServerMemoryFile::aRememberThatDidNotStickIsTriedOnce()
{
    QFETCH(QList<MemoryWrite>, writes);
    QFETCH(bool, remembered);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("pemtak")));
    const QByteArray before = "tls old.example.jp\n";
    QVERIFY(writeFile(dir.filePath("pemtak/servers"), before));
    qsizetype done = 0;
    // The second constructor argument replaces the memory's own write. The lambda holds references
    // to writes, done and before, which are declared earlier and so outlive the memory object.
    settings::ServerMemoryFile memory(dir.filePath("pemtak"), [&](const QString& path, const QByteArray& content) {
        // Every write the row did not script keeps its content.
        const MemoryWrite write = writes.value(done, keptWrite);
        ++done;
        return write(path, content, before);
    });
    QCOMPARE(memory.rememberTls("new.example.jp"), remembered);
    // Proves that the number of attempts is exact: one when the first write holds, two otherwise.
    // A third attempt would be counted as well and fail here.
    QCOMPARE(done, writes.size());
    QCOMPARE(memory.spokeTls("new.example.jp"), remembered);
    // The fact from before has to survive in each row, including those where both attempts came to
    // nothing.
    QVERIFY(memory.spokeTls("old.example.jp"));
    QCOMPARE(contentOf(memory.path()), remembered ? before + "tls new.example.jp\n" : before);
}

void TestServerMemoryFile::aCheckGoesOnWhenTheMemoryCannotBeWritten_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("the memory can be written") << true;
    QTest::newRow("no file may grow, as on a full disk") << false;
}

// Runs a real POP3 session over TLS against a local server, once with a writable memory and once
// with writes failing, and expects the connection to succeed both times.
void TestServerMemoryFile::aCheckGoesOnWhenTheMemoryCannotBeWritten()
{
    QFETCH(bool, writable);
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.error()));
    fakepop3::FakePop3Server server;
    const quint16 port = server.startPop3s(certificates.good.certificate, certificates.good.key);
    QVERIFY(port);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("pemtak")));
    const QByteArray before = "tls old.example.jp\n";
    QVERIFY(writeFile(dir.filePath("pemtak/servers"), before));
    // Shared, because the session options hold the same object that the test questions after the
    // session is gone.
    auto memory = std::make_shared<settings::ServerMemoryFile>(dir.filePath("pemtak"));
    mail::Options options = testOptions();
    options.caCertificates = certificates.ca;
    options.memory = memory;

    mail::Status connected = mail::Status::success();
    bool encrypted = false;
    {
        // With a limit of 1 byte even the 19 bytes already stored could not be written again. The
        // limit covers the whole process, so it is kept to this block and the results are judged
        // after it.
        const FileSizeLimit limit(writable ? RLIM_INFINITY : 1);
        QVERIFY(limit.set());
        // Declared after the limit, so it is destroyed before the limit is lifted, and whatever
        // the session writes while closing still meets the full disk.
        mail::Pop3Session session(options);
        connected = session.connect(QStringLiteral("pop3s://127.0.0.1:%1").arg(port));
        encrypted = session.encrypted();
        session.close();
    }
    // The session goes on to the login either way; what it could not store is not shown.
    QVERIFY2(connected.ok(), qPrintable(connected.text()));
    QVERIFY(encrypted);
    // The address is remembered without its port. In the failing row the answer has to be no, as
    // the fact did not reach the file.
    QCOMPARE(memory->spokeTls("127.0.0.1"), writable);
    // In the failing row the old line must still be there whole, so a write that fails midway may
    // not touch the existing content.
    QCOMPARE(contentOf(memory->path()), writable ? before + "tls 127.0.0.1\n" : before);
    QCOMPARE(QDir(dir.filePath("pemtak")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ QStringLiteral("servers"), QStringLiteral("servers.lock") }));
}

// Supplies a main with a core application only, so no display is needed. The .moc include must
// follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestServerMemoryFile)
#include "tst_servermemoryfile.moc"
