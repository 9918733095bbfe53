// The mail check end to end inside the process: our POP3 client against the
// fake server, with the real windows on the offscreen platform.
#include "app/CheckMail.h"
#include "app/Lifecycle.h"
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "mail/Pop3Client.h"
#include "mailcheck/SessionThread.h"
#include "settings/ProcessState.h"
#include "settings/Profile.h"
#include "settings/ServerMemoryFile.h"
#include "settings/ServerSettings.h"
#include "strip/MainForm.h"
#include "tests/fakepop3/FakePop3Server.h"
#include "tests/support/FakeDialUps.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using fakepop3::FakePop3Server;

namespace {

mail::Options shortWaits()
{
    mail::Options o;
    o.connectTimeout = std::chrono::milliseconds(3000);
    o.replyTimeout = std::chrono::milliseconds(3000);
    return o;
}

// Private folders, fake platform services and dial-up, and the real POP3
// client with short waits, for one check against a local server.
mail::Options withMemory(mail::Options o, std::shared_ptr<mail::ServerMemory> memory)
{
    o.memory = std::move(memory);
    return o;
}

struct ServerCheck {
    explicit ServerCheck(const mail::Options& options = shortWaits())
        : client(withMemory(options, memory))
    {
    }
    TestFolders folders;
    FakeServices fakes;
    FakeDialUps dialUps;
    QTemporaryDir stateHome;
    std::shared_ptr<settings::ServerMemoryFile> memory
        = std::make_shared<settings::ServerMemoryFile>(stateHome.filePath(u"pemtak"_s));
    mail::Pop3Client client;
    platform::ScopedSeam<mail::MailClient> mailInUse { client };
    platform::ScopedSeam<platform::DialUps> dialUpsInUse { dialUps };
    // The sessions close on their own threads: none outlives the client.
    struct SessionsClosed {
        ~SessionsClosed() { waitForSessionThreadsForTesting(); }
    } sessionsClosed;
};

// Starts `server` on loopback with `messages` messages of `size` bytes each and
// makes it the POP3 server of the settings.
bool serveAsPop3Server(FakePop3Server& server, int messages, int size, const fakepop3::Behaviour& behaviour = {})
{
    fakepop3::Mailbox box;
    box.messages = FakePop3Server::makeMessages(messages, size);
    server.setMailbox(box);
    server.setBehaviour(behaviour);
    const quint16 port = server.start();
    serverSettings().pop3Server = u"127.0.0.1:%1"_s.arg(port);
    return port != 0;
}

QList<QByteArray> commandNames(const QList<QByteArray>& commands)
{
    QList<QByteArray> names;
    for (const QByteArray& c : commands)
        names.append(c.startsWith("PASS ") ? QByteArray("PASS ***") : c);
    return names;
}

} // namespace

class TestCheckMailServer : public QObject {
    Q_OBJECT

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    void init() { resetProcessState(); }
    void cleanup() { destroyAllWindows(); }

    void check_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("capaAfter");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::addColumn<QString>("errorContains");
        QTest::addColumn<QString>("newMail");

        const QList<QByteArray> counted { "CAPA", "USER user", "PASS ***", "STAT", "QUIT" };
        QTest::newRow("three messages") << 3 << QByteArray("pass") << QByteArray() << counted << QString() << u"3"_s;
        QTest::newRow("empty mailbox") << 0 << QByteArray("pass") << QByteArray() << counted << QString() << QString();
        QTest::newRow("wrong password") << 2 << QByteArray("wrong") << QByteArray()
                                        << QList<QByteArray> { "CAPA", "USER user", "PASS ***", "QUIT" } << u"-ERR"_s
                                        << QString();
        // A server that deletes what is retrieved: counted all the same.
        QTest::newRow("EXPIRE 0") << 2 << QByteArray("pass") << QByteArray("EXPIRE 0") << counted << QString()
                                  << u"2"_s;
    }
    void check()
    {
        QFETCH(int, messages);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, capaAfter);
        QFETCH(QList<QByteArray>, commands);
        QFETCH(QString, errorContains);
        QFETCH(QString, newMail);

        ServerCheck fx;

        fakepop3::Behaviour behaviour;
        behaviour.capaBefore = QList<QByteArray> { "USER", "UIDL" };
        behaviour.capaAfter = QList<QByteArray> { "USER", "UIDL" };
        if (!capaAfter.isEmpty())
            behaviour.capaAfter->append(capaAfter);
        FakePop3Server server;
        QVERIFY(serveAsPop3Server(server, messages, 3000, behaviour));

        writeProfileText(u"iniIdPass.ini"_s, u"NAME"_s, u"user"_s);
        writeStoredPassword(QString::fromUtf8(password));
        use<MainForm>();
        // The user said yes to a clear-text login at an earlier check.
        QVERIFY(fx.memory->allowClearLogin(u"127.0.0.1"_s));

        checkMail();

        QVERIFY(server.waitForCommands(commands.size(), 3000));
        QCOMPARE(commandNames(server.commands()), commands);
        if (errorContains.isEmpty()) {
            QCOMPARE(fx.fakes.boxes.shown.size(), 0);
        } else {
            QCOMPARE(fx.fakes.boxes.shown.size(), 1);
            QCOMPARE(fx.fakes.boxes.shown[0].title, u"エラー"_s);
            QVERIFY2(fx.fakes.boxes.shown[0].text.contains(errorContains), qPrintable(fx.fakes.boxes.shown[0].text));
        }
        QCOMPARE(existing<MsgForm>() != nullptr, newMail.isEmpty());
        if (!newMail.isEmpty())
            QCOMPARE(existing<MoguraForm>()->newMailBox()->text(), newMail);
    }

    // Nothing stored: the ID and password confirmed in the dialog without saving
    // log in, at this check and the next.
    void typedUnsavedCredentialsLogIn()
    {
        ServerCheck fx;
        FakePop3Server server;
        QVERIFY(serveAsPop3Server(server, 2, 500));
        QVERIFY(fx.memory->allowClearLogin(u"127.0.0.1"_s));
        use<MainForm>();

        IdPassForm* dialog = showForm<IdPassForm>();
        QTest::keyClicks(dialog->idBox(), u"user"_s);
        QTest::keyClicks(dialog->passwordBox(), u"pass"_s);
        QTest::keyClick(dialog->passwordBox(), Qt::Key_Return);
        QVERIFY(!existing<IdPassForm>());

        for (int check = 1; check <= 2; ++check) {
            checkMail();
            QCOMPARE(server.connectionCount(), check);
            QTRY_VERIFY(server.commands(check - 1).contains("QUIT"));
            const QList<QByteArray> commands = server.commands(check - 1);
            QVERIFY2(commands.contains("USER user") && commands.contains("PASS pass") && commands.contains("STAT"),
                commandNames(commands).join(' ').constData());
            QVERIFY(fx.fakes.boxes.shown.isEmpty());
            QVERIFY(existing<MoguraForm>() && existing<MoguraForm>()->isVisible());
            QCOMPARE(existing<MoguraForm>()->newMailBox()->text(), u"2"_s);
            QVERIFY(!existing<IdPassForm>()->isVisible());
        }
        // Nothing was stored.
        QVERIFY(readProfileText(u"iniIdPass.ini"_s, u"NAME"_s).isEmpty());
    }

    void apopLoginAsksNothing()
    {
        // APOP sends a digest, not the password: nothing to ask about.
        ServerCheck fx;
        fakepop3::Behaviour behaviour;
        behaviour.greeting = "+OK ready <1.2@fake>";
        FakePop3Server server;
        QVERIFY(serveAsPop3Server(server, 1, 1000, behaviour));
        serverSettings().useApop = 1;
        writeProfileText(u"iniIdPass.ini"_s, u"NAME"_s, u"user"_s);
        writeStoredPassword(u"pass"_s);
        use<MainForm>();
        checkMail();
        QCOMPARE(fx.fakes.boxes.shown.size(), 0);
        QCOMPARE(existing<MoguraForm>()->newMailBox()->text(), u"1"_s);
        QVERIFY(server.waitForCommands(2, 3000));
        QVERIFY(server.commands()[1].startsWith("APOP user "));
    }

    void clearLoginQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("answered no") << false;
        QTest::newRow("answered yes, then remembered") << true;
    }
    void clearLoginQuestion()
    {
        QFETCH(bool, yes);
        ServerCheck fx;
        FakePop3Server server;
        QVERIFY(serveAsPop3Server(server, 2, 1000));
        const QString address = serverSettings().pop3Server;
        writeProfileText(u"iniIdPass.ini"_s, u"NAME"_s, u"user"_s);
        writeStoredPassword(u"pass"_s);
        use<MainForm>();
        bool noticeBeforeQuestion = true;
        fx.fakes.boxes.whileOpen = [&](const platform::MessageBoxRequest& r) {
            if (r.buttons == platform::MessageButtons::YesNo)
                noticeBeforeQuestion = existing<MsgForm>();
        };
        fx.fakes.boxes.answers.enqueue(yes ? platform::MessageAnswer::Yes : platform::MessageAnswer::No);

        checkMail();

        QVERIFY(!fx.fakes.boxes.shown.isEmpty());
        const platform::MessageBoxRequest question = fx.fakes.boxes.shown[0];
        QCOMPARE(question.buttons, platform::MessageButtons::YesNo);
        // A key pressed in passing sends nothing.
        QCOMPARE(question.defaultButton, platform::MessageAnswer::No);
        QVERIFY2(question.text.contains(u"暗号化されずに"_s), qPrintable(question.text));
        QVERIFY(!noticeBeforeQuestion);
        QVERIFY(server.waitForCommands(2, 3000));
        QTest::qWait(50);
        if (!yes) {
            // Nothing of the login went out; the error box says so, then the notice.
            QCOMPARE(server.commands(), (QList<QByteArray> { "CAPA", "QUIT" }));
            QCOMPARE(fx.fakes.boxes.shown.size(), 2);
            QCOMPARE(fx.fakes.boxes.shown[1].title, u"エラー"_s);
            QVERIFY2(fx.fakes.boxes.shown[1].text.contains(u"ログインしませんでした"_s),
                qPrintable(fx.fakes.boxes.shown[1].text));
            QVERIFY(existing<MsgForm>() && existing<MsgForm>()->isVisible());
            QVERIFY(!fx.memory->clearLoginAllowed(u"127.0.0.1"_s));
            return;
        }
        QCOMPARE(fx.fakes.boxes.shown.size(), 1);
        QVERIFY(server.commands().contains("PASS pass"));
        QCOMPARE(existing<MoguraForm>()->newMailBox()->text(), u"2"_s);
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(fx.memory->path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);

        // The next check does not ask again.
        destroyAllWindows();
        resetProcessState();
        serverSettings().pop3Server = address;
        use<MainForm>();
        checkMail();
        QCOMPARE(fx.fakes.boxes.shown.size(), 1);
        QCOMPARE(server.connectionCount(), 2);
        QTRY_VERIFY(server.commands(1).contains("PASS pass"));
    }

    // The strip closed while the session waits for a server that has gone
    // silent: the shutdown ends the wait at once, with the shipped bounds (a
    // reply may take 30 s, the whole check 60 s), and nothing but QUIT goes
    // out after the close.
    void closingTheStripEndsTheWaitAtOnce_data()
    {
        QTest::addColumn<bool>("silentGreeting");
        QTest::addColumn<QByteArray>("silentOn");
        QTest::addColumn<QByteArray>("waitingFor"); // the last command before the silence
        QTest::newRow("the greeting") << true << QByteArray() << QByteArray();
        QTest::newRow("the capabilities") << false << QByteArray("CAPA") << QByteArray("CAPA");
        QTest::newRow("the login") << false << QByteArray("PASS") << QByteArray("PASS pass");
    }
    void closingTheStripEndsTheWaitAtOnce()
    {
        QFETCH(bool, silentGreeting);
        QFETCH(QByteArray, silentOn);
        QFETCH(QByteArray, waitingFor);
        const mail::Options shipped;
        QCOMPARE(shipped.replyTimeout, std::chrono::milliseconds(30000));
        QCOMPARE(shipped.checkTimeout, std::chrono::milliseconds(60000));
        ServerCheck fx { shipped };
        int ended = 0;
        lifecycle::setProcessEnderForTesting([&] { ++ended; });
        fakepop3::Behaviour behaviour;
        behaviour.silentGreeting = silentGreeting;
        behaviour.silentOn = silentOn;
        FakePop3Server server;
        QVERIFY(serveAsPop3Server(server, 2, 500, behaviour));
        QVERIFY(fx.memory->allowClearLogin(u"127.0.0.1"_s));
        writeProfileText(u"iniIdPass.ini"_s, u"NAME"_s, u"user"_s);
        writeStoredPassword(u"pass"_s);
        MainForm* strip = use<MainForm>();
        strip->show();
        QVERIFY(QTest::qWaitForWindowExposed(strip));

        // Once the server has gone silent, and a little after, the strip is closed.
        QElapsedTimer sinceClose;
        qsizetype commandsAtClose = -1;
        QTimer poll;
        poll.setInterval(10);
        QElapsedTimer silentFor;
        connect(&poll, &QTimer::timeout, [&] {
            const bool silent
                = server.connectionCount() == 1 && (waitingFor.isEmpty() || server.commands().contains(waitingFor));
            if (!silent)
                return;
            if (!silentFor.isValid())
                silentFor.start();
            if (silentFor.elapsed() < 200)
                return;
            poll.stop();
            commandsAtClose = server.commands().size();
            sinceClose.start();
            strip->windowHandle()->close();
        });
        poll.start();

        checkMail();
        const qint64 afterClose = sinceClose.isValid() ? sinceClose.elapsed() : -1;
        lifecycle::setProcessEnderForTesting(nullptr);

        QCOMPARE(ended, 1);
        QVERIFY2(afterClose >= 0 && afterClose < 1000, qPrintable(QString::number(afterClose)));
        QVERIFY(!existing<MoguraForm>());
        waitForSessionThreadsForTesting();
        const QList<QByteArray> later = server.commands().mid(commandsAtClose);
        QVERIFY2(later.isEmpty() || later == QList<QByteArray> { "QUIT" }, later.join(' ').constData());
    }

    // A server that never answers QUIT: neither the result of the check nor the
    // next check waits for that reply (up to the shipped 30 s); each check has
    // a session thread of its own.
    void aSilentQuitHoldsNoCheck()
    {
        ServerCheck fx { mail::Options() };
        fakepop3::Behaviour behaviour;
        behaviour.silentOn = "QUIT";
        FakePop3Server server;
        QVERIFY(serveAsPop3Server(server, 2, 500, behaviour));
        QVERIFY(fx.memory->allowClearLogin(u"127.0.0.1"_s));
        writeProfileText(u"iniIdPass.ini"_s, u"NAME"_s, u"user"_s);
        writeStoredPassword(u"pass"_s);
        use<MainForm>();
        for (int check = 1; check <= 2; ++check) {
            QElapsedTimer took;
            took.start();
            checkMail();
            QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
            QVERIFY(fx.fakes.boxes.shown.isEmpty());
            QCOMPARE(existing<MoguraForm>()->newMailBox()->text(), u"2"_s);
            QTRY_VERIFY(server.commands(check - 1).contains("QUIT"));
        }
        // The first session still waits for its QUIT's reply; stopping the server ends it.
        server.stop();
    }

    void refusedConnectionIsReportedBeforeTheNotice()
    {
        ServerCheck fx;

        // A port that was just free and is closed again.
        quint16 port = 0;
        {
            FakePop3Server probe;
            port = probe.start();
            probe.stop();
        }
        serverSettings().pop3Server = u"127.0.0.1:%1"_s.arg(port);
        use<MainForm>();
        bool noticeBeforeBox = true;
        fx.fakes.boxes.whileOpen = [&](const platform::MessageBoxRequest&) { noticeBeforeBox = existing<MsgForm>(); };
        checkMail();
        QCOMPARE(fx.fakes.boxes.shown.size(), 1);
        QVERIFY2(
            fx.fakes.boxes.shown[0].text.contains(u"接続を拒否されました"_s), qPrintable(fx.fakes.boxes.shown[0].text));
        QVERIFY(!noticeBeforeBox);
        QVERIFY(existing<MsgForm>() && existing<MsgForm>()->isVisible());
        // The login was never reached: the ID dialog got no values from this check.
        QVERIFY(credentials().userId.isEmpty());
    }
};

QTEST_MAIN(TestCheckMailServer)
#include "tst_checkmail_server.moc"
