// The server memory in its file: where it lives, what it holds, its mode.
#include "settings/ServerMemoryFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
} // namespace

class TestServerMemoryFile : public QObject {
    Q_OBJECT

private slots:
    void inTheStateHome_data();
    void inTheStateHome();
    void remembersPerHostAndKind();
    void unreadableOrForeignContentKnowsNothing_data();
    void unreadableOrForeignContentKnowsNothing();
};

void TestServerMemoryFile::inTheStateHome_data()
{
    QTest::addColumn<bool>("stateHomeSet");
    QTest::newRow("XDG_STATE_HOME") << true;
    QTest::newRow("default ~/.local/state") << false;
}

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
    settings::ServerMemoryFile memory;
    const QString folder = stateHomeSet ? home.filePath("state/pemtak") : home.filePath(".local/state/pemtak");
    QCOMPARE(memory.path(), folder + "/servers");
    QVERIFY(!memory.spokeTls("mail.example.jp"));
    QVERIFY(memory.rememberTls("mail.example.jp"));
    QVERIFY(memory.spokeTls("mail.example.jp"));
    QCOMPARE(modeOf(memory.path()), mode_t(0600));
    QCOMPARE(modeOf(folder), mode_t(0700));
    qputenv("HOME", savedHome);
    if (savedState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", savedState);
}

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
    QVERIFY(!memory.spokeTls("example.jp"));
    QFile file(memory.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("tls mail.example.jp\nclear-login old%20server\n"));
    // A later instance reads the same file.
    QVERIFY(settings::ServerMemoryFile(dir.filePath("pemtak")).spokeTls("MAIL.example.jp"));
}

void TestServerMemoryFile::unreadableOrForeignContentKnowsNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("a folder in place of the file") << "folder";
    QTest::newRow("a line that only begins with the host") << "prefix";
    QTest::newRow("a file that others may write") << "writable";
}

void TestServerMemoryFile::unreadableOrForeignContentKnowsNothing()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    settings::ServerMemoryFile memory(dir.filePath("pemtak"));
    QVERIFY(QDir().mkpath(dir.filePath("pemtak")));
    if (what == "folder") {
        QVERIFY(QDir().mkpath(memory.path()));
        QVERIFY(!memory.spokeTls("mail.example.jp"));
        QVERIFY(!memory.rememberTls("mail.example.jp"));
        return;
    }
    if (what == "writable") {
        // Anyone could have added the line: it is not believed.
        QVERIFY(memory.allowClearLogin("mail.example.jp"));
        QVERIFY(memory.clearLoginAllowed("mail.example.jp"));
        QVERIFY(QFile::setPermissions(memory.path(), QFile::permissions(memory.path()) | QFileDevice::WriteOther));
        QVERIFY(!memory.clearLoginAllowed("mail.example.jp"));
        return;
    }
    QFile file(memory.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("tls mail.example.jp.evil\nclear-login mail.example.jpx\n");
    file.close();
    QVERIFY(!memory.spokeTls("mail.example.jp"));
    QVERIFY(!memory.clearLoginAllowed("mail.example.jp"));
}

QTEST_GUILESS_MAIN(TestServerMemoryFile)
#include "tst_servermemoryfile.moc"
