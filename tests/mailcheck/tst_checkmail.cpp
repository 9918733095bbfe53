// The mail check as a user sees it: what it asks of the mail client, in which
// order, what it shows and what it writes where.
#include "app/CheckMail.h"
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraCell.h"
#include "game/MoguraForm.h"
#include "mailcheck/MailboxCheck.h"
#include "mailcheck/SessionThread.h"
#include "platform/Keyring.h"
#include "settings/DataProtection.h"
#include "settings/ProcessState.h"
#include "settings/Profile.h"
#include "settings/ServerSettings.h"
#include "strip/MainForm.h"
#include "tests/support/FakeDialUps.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/RecordingMailClient.h"
#include "tests/support/TempDir.h"
#include "ui/PictureBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Private folders, fake platform services and a mail client and dial-up
// service of the test's choosing, for one check.
struct CheckFixture {
    TestFolders folders;
    FakeServices fakes;
    RecordingMailClient mail;
    FakeDialUps dialUps;
    platform::ScopedSeam<mail::MailClient> mailInUse { mail };
    platform::ScopedSeam<platform::DialUps> dialUpsInUse { dialUps };

    // A login below 0 fails the login, else it is the count.
    void setResults(bool connects, int login)
    {
        if (!connects)
            mail.connectResult = mail::Status::failure(u"no connection"_s);
        if (login < 0)
            mail.logInResult = mail::Status::failure(u"no login"_s);
        mail.count = qMax(login, 0);
    }

    void storeCredentials(const QString& id, const QString& password)
    {
        writeProfileText(u"iniIdPass.ini"_s, u"NAME"_s, id);
        writeStoredPassword(password);
    }
};

// A step of the session's thread held until the windows' thread lets it go,
// at most 5 s: a check that held the windows' thread would never let it go.
class Hold {
public:
    // On the session's thread.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_thread = QThread::currentThread();
        m_waiting = true;
        m_releasedInTime = m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_released; });
        m_waiting = false;
    }
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }
    bool waiting() const
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    // True when the windows' thread let the step go; its thread is the one that waited.
    bool releasedInTime() const
    {
        const std::lock_guard lock(m_mutex);
        return m_releasedInTime;
    }
    QThread* thread() const
    {
        const std::lock_guard lock(m_mutex);
        return m_thread;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_released = false;
    bool m_releasedInTime = false;
    QThread* m_thread = nullptr;
};

// Runs action on the windows' thread while hold keeps a step of the session's
// thread waiting, then lets the step go. Made before the check starts.
class WhileHeld {
public:
    WhileHeld(Hold& hold, std::function<void()> action)
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this, &hold, action = std::move(action)] {
            if (!hold.waiting())
                return;
            m_poll.stop();
            action();
            hold.release();
        });
        m_poll.start();
    }

private:
    QTimer m_poll;
};

// A keyring in memory, asked from the session's thread: it counts the loads
// and can hold them.
class MemoryKeyring final : public platform::Keyring {
public:
    Hold* holdLoads = nullptr;

    int loads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_loads;
    }
    platform::KeyringLoad load(const QString& name) override
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_loads;
        }
        if (holdLoads)
            holdLoads->wait();
        const std::lock_guard lock(m_mutex);
        const auto secret = m_secrets.constFind(name);
        if (secret == m_secrets.cend())
            return { platform::KeyringAnswer::Absent, {} };
        return { platform::KeyringAnswer::Done, *secret };
    }
    platform::KeyringAnswer store(const QString& name, QByteArrayView secret) override
    {
        const std::lock_guard lock(m_mutex);
        m_secrets.insert(name, secret.toByteArray());
        return platform::KeyringAnswer::Done;
    }
    platform::KeyringAnswer remove(const QString& name) override
    {
        const std::lock_guard lock(m_mutex);
        return m_secrets.remove(name) ? platform::KeyringAnswer::Done : platform::KeyringAnswer::Absent;
    }

private:
    mutable std::mutex m_mutex;
    QMap<QString, QByteArray> m_secrets;
    int m_loads = 0;
};

// Dial-ups whose hang-up waits for a hold, as a slow NetworkManager does.
class HeldDialUps final : public platform::DialUps {
public:
    explicit HeldDialUps(Hold& hold)
        : m_hold(hold)
    {
    }
    platform::HangUpResult hangUpAll() override
    {
        m_hold.wait();
        return { platform::DialUpAnswer::Accepted, {} };
    }

private:
    Hold& m_hold;
};

// Paint events of a widget and the text of a line edit at each.
class Paints : public QObject {
public:
    explicit Paints(QWidget* widget, QLineEdit* box)
        : m_box(box)
    {
        widget->installEventFilter(this);
        box->installEventFilter(this);
    }
    int count = 0;
    QString lastText;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++count;
            lastText = m_box->text();
        }
        return false;
    }

private:
    QLineEdit* m_box;
};

// The strip, shown alone, with its clock box showing a time.
MainForm* shownStrip()
{
    MainForm* strip = use<MainForm>();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != strip)
            w->hide();
    strip->show();
    [&] { QVERIFY(QTest::qWaitForWindowExposed(strip)); }();
    strip->clockBox()->setText(u"12:00:00"_s);
    return strip;
}

const QString statusText = u"メールのチェックをしています。"_s;

// One situation of a check: what is stored and what the mail client answers,
// then what the check asks of the client and what the user sees.
struct Situation {
    QString server = u"pop.example"_s;
    bool idStored = true;
    bool passwordStored = true;
    bool connects = true;
    int login = 0; // the count a login gives; below 0 the login is refused
    QStringList calls {}; // what the mail client is asked, in order
    bool statusWritten = true; // the clock box shows the status text
    QString error {}; // the one "エラー" box's text; null for none
    bool idPassShown = false;
    bool notice = true;
    QString newMail {}; // the game window's new-mail box; empty when it does not open
};

// A check with the disconnect option set or not, and how often the dial-ups
// are then asked to hang up.
struct DisconnectCase {
    QString server = u"h"_s;
    bool stored = true; // a user ID and password are stored
    bool connects = true;
    int login = 0;
    bool option = true;
    int hangUpRequests = 1;
};

// What is stored and what was confirmed with OK before two checks, and which
// login they make.
struct CredentialsCase {
    QString storedId {}; // null: not stored
    QString storedPassword {};
    bool typed = false; // OK pressed with the typed values below
    QString typedId {};
    QString typedPassword {};
    bool failedSave = false; // OK with the save box ticked, no key; the stored password is in clear
    QString logIn {}; // empty: no login, the dialog opens
};

// The game window before a check that finds mail, and whether a game runs in
// it afterwards.
struct GameCase {
    std::function<void()> before; // on the windows' thread, with the check's fakes in place
    bool sameWindow = false; // the check shows the window that was open before
    bool gameRuns = true;
};

// Makes one step of a check wait for hold: the step's fake waits, or the
// check is made to take the step.
using HeldStep = std::function<void(CheckFixture&, MemoryKeyring&, Hold&)>;

} // namespace

Q_DECLARE_METATYPE(Situation)
Q_DECLARE_METATYPE(GameCase)
Q_DECLARE_METATYPE(DisconnectCase)
Q_DECLARE_METATYPE(CredentialsCase)
Q_DECLARE_METATYPE(HeldStep)

class TestCheckMail : public QObject {
    Q_OBJECT

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    void init() { resetProcessState(); }
    void cleanup() { destroyAllWindows(); }

    void textEndsAtFirstNul_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("NUL inside") << u"ab\0cd"_s << u"ab"_s;
        QTest::newRow("NUL first") << u"\0cd"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("no NUL") << u"abc"_s << u"abc"_s;
    }
    void textEndsAtFirstNul()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(trimAtNul(text), expected);
    }

    // One row per situation of a check.
    void situations_data()
    {
        QTest::addColumn<Situation>("row");
        const QString c = u"connect(pop.example)"_s;
        const QString a = u"logIn(user,secret,0)"_s;
        const QString close = u"close"_s;
        const QString failed = u"-ERR [AUTH] Authentication failed."_s;
        QTest::newRow("server name empty")
            << Situation { .server = {}, .statusWritten = false, .error = u"POP3サーバーが設定されていません。"_s };
        QTest::newRow("connection failed") << Situation { .connects = false, .calls = { c }, .error = failed };
        QTest::newRow("password missing")
            << Situation { .passwordStored = false, .calls = { c, close }, .idPassShown = true };
        QTest::newRow("user ID missing") << Situation { .idStored = false, .calls = { c, close }, .idPassShown = true };
        QTest::newRow("empty mailbox") << Situation { .calls = { c, a, close } };
        QTest::newRow("login failed") << Situation { .login = -1, .calls = { c, a, close }, .error = failed };
        // The login's count is the count: nothing is retrieved.
        QTest::newRow("three messages") << Situation {
            .login = 3, .calls = { c, a, close }, .notice = false, .newMail = u"3"_s
        };
        QTest::newRow("a name of blanks is a name")
            << Situation { .server = u" "_s, .connects = false, .calls = { u"connect( )"_s }, .error = failed };
    }
    void situations()
    {
        QFETCH(Situation, row);

        CheckFixture f;
        RecordingMailClient& mail = f.mail;
        // The box shows the text up to a NUL (a server name can carry one into it).
        const mail::Status failed = mail::Status::failure(u"-ERR [AUTH] Authentication failed.\0after"_s);
        if (!row.connects)
            mail.connectResult = failed;
        if (row.login < 0)
            mail.logInResult = failed;
        mail.count = qMax(row.login, 0);
        if (row.idStored)
            writeProfileText(u"iniIdPass.ini"_s, u"NAME"_s, u"user"_s);
        if (row.passwordStored)
            writeStoredPassword(u"secret"_s);
        serverSettings().pop3Server = row.server;
        MainForm* main = use<MainForm>();
        mail.clearCalls();
        main->clockBox()->setText(u"12:00:00"_s);

        // The box comes before the notice.
        bool noticeWhileBoxOpen = false;
        f.fakes.boxes.whileOpen = [&](const platform::MessageBoxRequest&) { noticeWhileBoxOpen = existing<MsgForm>(); };

        checkMail();
        // The session closes on its own thread; the check does not wait for it.
        waitForSessionThreadsForTesting();

        QCOMPARE(mail.calls(), row.calls);
        QCOMPARE(main->clockBox()->text(), row.statusWritten ? u"メールのチェックをしています。"_s : u"12:00:00"_s);
        QCOMPARE(f.fakes.boxes.shown.size(), row.error.isNull() ? 0 : 1);
        for (const auto& box : f.fakes.boxes.shown) {
            QCOMPARE(box.title, u"エラー"_s);
            QCOMPARE(box.icon, platform::MessageIcon::None);
            QCOMPARE(box.buttons, platform::MessageButtons::Ok);
            QCOMPARE(box.text, row.error);
        }
        QVERIFY(!noticeWhileBoxOpen);
        QCOMPARE(existing<IdPassForm>() && existing<IdPassForm>()->isVisible(), row.idPassShown);
        QCOMPARE(existing<MsgForm>() && existing<MsgForm>()->isVisible(), row.notice);
        QCOMPARE(existing<MoguraForm>() != nullptr, !row.newMail.isEmpty());
        if (!row.newMail.isEmpty()) {
            QVERIFY(existing<MoguraForm>()->isVisible());
            QCOMPARE(existing<MoguraForm>()->newMailBox()->text(), row.newMail);
            QCOMPARE(processState().openedByMailCheck, qint16(1));
        } else {
            QCOMPARE(processState().openedByMailCheck, qint16(0));
        }
        if (row.connects && !row.server.isEmpty()) {
            // The boxes and Credentials hold what the ID file holds.
            QCOMPARE(existing<IdPassForm>()->idBox()->text(), row.idStored ? u"user"_s : QString());
            QCOMPARE(credentials().userId, row.idStored ? u"user"_s : QString());
            QCOMPARE(credentials().password, row.passwordStored ? u"secret"_s : QString());
        }
    }

    // The disconnect option ends every check, whatever came before.
    void disconnectEndsEveryCheck_data()
    {
        QTest::addColumn<DisconnectCase>("row");
        QTest::newRow("server name empty") << DisconnectCase { .server = {} };
        QTest::newRow("connection failed") << DisconnectCase { .connects = false };
        QTest::newRow("login skipped") << DisconnectCase { .stored = false };
        QTest::newRow("login failed") << DisconnectCase { .login = -1 };
        QTest::newRow("empty mailbox") << DisconnectCase {};
        QTest::newRow("new mail") << DisconnectCase { .login = 4 };
        QTest::newRow("option off") << DisconnectCase { .login = 4, .option = false, .hangUpRequests = 0 };
    }
    void disconnectEndsEveryCheck()
    {
        QFETCH(DisconnectCase, row);
        CheckFixture f;
        f.setResults(row.connects, row.login);
        if (row.stored)
            f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = row.server;
        // The strip exists before any check, as in the program: its start-up mirrors
        // the stored option into the check box first, so the option is set after it.
        use<MainForm>();
        // The option lives in the settings window's check box, hidden here.
        use<SetForm>()->disconnectBox()->setChecked(row.option);
        // The hang-up comes last: after the notice or the game window.
        int requestsWhileBoxOpen = -1;
        f.fakes.boxes.whileOpen
            = [&](const platform::MessageBoxRequest&) { requestsWhileBoxOpen = f.dialUps.hangUpRequests; };
        checkMail();
        QCOMPARE(f.dialUps.hangUpRequests, row.hangUpRequests);
        if (!f.fakes.boxes.shown.isEmpty())
            QCOMPARE(requestsWhileBoxOpen, 0);
    }

    // Writing the count creates the game window, whose load sees the flag as it
    // was before the check: the first check of a run that finds mail starts a
    // game at once; once a check has set the flag, a window it opens stays idle.
    void gameWindowAfterACheck_data()
    {
        QTest::addColumn<GameCase>("row");
        QTest::newRow("first check of the run: a game starts") << GameCase { .before = [] {} };
        const auto closedAfterACheck = [] {
            checkMail();
            existing<MoguraForm>()->close();
        };
        QTest::newRow("the window of an earlier check closed mid-game: idle")
            << GameCase { .before = closedAfterACheck, .gameRuns = false };
        QTest::newRow("a game in the open window goes on")
            << GameCase { .before = [] { showForm<MoguraForm>(); }, .sameWindow = true };
    }
    void gameWindowAfterACheck()
    {
        QFETCH(GameCase, row);
        CheckFixture f;
        f.setResults(true, 3);
        f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = u"h"_s;
        use<MainForm>();
        row.before();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QPointer<MoguraForm> open = existing<MoguraForm>();
        f.mail.count = 5;

        checkMail();

        MoguraForm* game = existing<MoguraForm>();
        QVERIFY(game && game->isVisible());
        QCOMPARE(game == open, row.sameWindow);
        QCOMPARE(game->newMailBox()->text(), u"5"_s);
        QCOMPARE(game->gameTimer()->isActive(), row.gameRuns);
        if (row.gameRuns)
            QCOMPARE(game->gameTimer()->interval(), 600);
        QCOMPARE(processState().openedByMailCheck, qint16(1));
    }

    void optionReadCreatesTheSettingsWindowFromTheFile()
    {
        CheckFixture f;
        // A stored option other than 0 and 1: start-up leaves the settings window uncreated.
        writeProfileText(u"ini.ini"_s, u"NUMBER"_s, u"2"_s);
        use<MainForm>();
        QVERIFY(!existing<SetForm>());
        writeProfileText(u"ini.ini"_s, u"NUMBER"_s, u"1"_s);
        checkMail();
        QVERIFY(existing<SetForm>());
        QVERIFY(!existing<SetForm>()->isVisible());
        QCOMPARE(f.dialUps.hangUpRequests, 1);
    }

    void apopSwitch_data()
    {
        QTest::addColumn<int>("useApop");
        QTest::addColumn<int>("expected");
        QTest::newRow("0 plain") << 0 << 0;
        QTest::newRow("1 APOP") << 1 << 1;
        QTest::newRow("2 APOP") << 2 << 1;
        QTest::newRow("-1 APOP") << -1 << 1;
    }
    void apopSwitch()
    {
        QFETCH(int, useApop);
        QFETCH(int, expected);
        CheckFixture f;
        f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = u"h"_s;
        serverSettings().useApop = qint16(useApop);
        checkMail();
        QVERIFY(f.mail.calls().contains(u"logIn(u,p,%1)"_s.arg(expected)));
    }

    // Which pair a check logs in with: the stored pair when both are stored, else
    // the pair confirmed with OK in the real dialog (save box unticked), else none
    // and the dialog asks. A stored value and a typed one are never combined. A
    // pair whose save failed (no key could be made) goes ahead of the stored one.
    void credentialsChosen_data()
    {
        QTest::addColumn<CredentialsCase>("row");
        const QString sid = u"stored"_s;
        const QString spw = u"storedpw"_s;
        const QString tid = u"typed"_s;
        const QString tpw = u"typedpw"_s;
        const QString storedLogIn = u"logIn(stored,storedpw,0)"_s;
        const QString typedLogIn = u"logIn(typed,typedpw,0)"_s;
        QTest::newRow("stored pair") << CredentialsCase {
            .storedId = sid, .storedPassword = spw, .logIn = storedLogIn
        };
        QTest::newRow("stored pair beats the typed one") << CredentialsCase { .storedId = sid,
            .storedPassword = spw,
            .typed = true,
            .typedId = tid,
            .typedPassword = tpw,
            .logIn = storedLogIn };
        QTest::newRow("nothing stored, typed pair")
            << CredentialsCase { .typed = true, .typedId = tid, .typedPassword = tpw, .logIn = typedLogIn };
        QTest::newRow("stored ID only, typed pair") << CredentialsCase {
            .storedId = sid, .typed = true, .typedId = tid, .typedPassword = tpw, .logIn = typedLogIn
        };
        QTest::newRow("stored password only, typed pair") << CredentialsCase {
            .storedPassword = spw, .typed = true, .typedId = tid, .typedPassword = tpw, .logIn = typedLogIn
        };
        QTest::newRow("stored ID only, nothing typed") << CredentialsCase { .storedId = sid };
        QTest::newRow("nothing stored, OK with empty boxes") << CredentialsCase { .typed = true };
        QTest::newRow("stored ID, typed password only")
            << CredentialsCase { .storedId = sid, .typed = true, .typedPassword = tpw };
        QTest::newRow("stored password, typed ID only")
            << CredentialsCase { .storedPassword = spw, .typed = true, .typedId = tid };
        QTest::newRow("stored pair, a typed pair whose save failed") << CredentialsCase { .storedId = sid,
            .storedPassword = spw,
            .typed = true,
            .typedId = tid,
            .typedPassword = tpw,
            .failedSave = true,
            .logIn = typedLogIn };
        QTest::newRow("stored pair, an empty ID whose save failed") << CredentialsCase {
            .storedId = sid, .storedPassword = spw, .typed = true, .typedPassword = tpw, .failedSave = true
        };
    }
    void credentialsChosen()
    {
        QFETCH(CredentialsCase, row);
        CheckFixture f;
        if (!row.storedId.isNull())
            writeProfileText(u"iniIdPass.ini"_s, u"NAME"_s, row.storedId);
        if (!row.storedPassword.isNull() && row.failedSave)
            writeProfileText(u"iniIdPass.ini"_s, u"NAME2"_s, row.storedPassword);
        else if (!row.storedPassword.isNull())
            writeStoredPassword(row.storedPassword);
        if (row.failedSave) {
            // No key can be made below a plain file.
            QVERIFY(f.folders.write(u"plain-file"_s, "x"));
            settings::setProtectionKeyFolderForTesting(f.folders.root() + u"/plain-file/keys"_s);
        }
        serverSettings().pop3Server = u"h"_s;
        use<MainForm>();
        if (row.typed) {
            IdPassForm* dialog = showForm<IdPassForm>();
            QVERIFY(!dialog->saveBox()->isChecked());
            dialog->idBox()->setText(row.typedId);
            dialog->passwordBox()->setText(row.typedPassword);
            dialog->saveBox()->setChecked(row.failedSave);
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
            QVERIFY(!existing<IdPassForm>());
        }
        // Twice: a check leaves the pair it did not use as it was.
        for (int check = 0; check < 2; ++check) {
            f.mail.clearCalls();
            checkMail();
            const QStringList logins = f.mail.calls().filter(u"logIn("_s);
            QCOMPARE(logins, row.logIn.isEmpty() ? QStringList() : QStringList { row.logIn });
            IdPassForm* dialog = existing<IdPassForm>();
            QVERIFY(dialog);
            QCOMPARE(dialog->isVisible(), row.logIn.isEmpty());
            // The dialog's boxes hold what is stored, whatever was used.
            QCOMPARE(dialog->idBox()->text(), row.storedId);
            QCOMPARE(dialog->passwordBox()->text(), row.storedPassword);
            QVERIFY(existing<MsgForm>() && existing<MsgForm>()->isVisible());
            dialog->hide();
        }
        // Nothing typed reached the file.
        QCOMPARE(readProfileText(u"iniIdPass.ini"_s, u"NAME"_s), row.storedId);
        QCOMPARE(readStoredPassword(), row.storedPassword);
    }

    // While the session waits for the server, while the stored password waits
    // for the keyring and while NetworkManager hangs up, the windows' thread
    // runs its event loop: the strip paints, with the status text in the clock
    // box. The waits are on other threads.
    void windowsPaintWhileTheCheckWaits_data()
    {
        QTest::addColumn<HeldStep>("holdStep");
        QTest::newRow("connecting") << HeldStep(
            [](CheckFixture& f, MemoryKeyring&, Hold& hold) { f.mail.whenConnecting = [&hold] { hold.wait(); }; });
        QTest::newRow("reading the stored password")
            << HeldStep([](CheckFixture&, MemoryKeyring& keyring, Hold& hold) { keyring.holdLoads = &hold; });
        QTest::newRow("logging in") << HeldStep(
            [](CheckFixture& f, MemoryKeyring&, Hold& hold) { f.mail.whenLoggingIn = [&hold] { hold.wait(); }; });
        // The dial-ups hold every hang-up; the option makes the check ask for one.
        QTest::newRow("hanging up the dial-ups") << HeldStep(
            [](CheckFixture&, MemoryKeyring&, Hold&) { use<SetForm>()->disconnectBox()->setChecked(true); });
    }
    void windowsPaintWhileTheCheckWaits()
    {
        QFETCH(HeldStep, holdStep);
        CheckFixture f;
        MemoryKeyring keyring;
        const platform::ScopedSeam<platform::Keyring> keyringInUse(keyring);
        f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = u"h"_s;
        MainForm* strip = shownStrip();
        Paints paints(strip, strip->clockBox());

        Hold hold;
        HeldDialUps dialUps(hold);
        const platform::ScopedSeam<platform::DialUps> dialUpsInUse(dialUps);
        use<SetForm>()->disconnectBox()->setChecked(false);
        holdStep(f, keyring, hold);
        int paintsMeanwhile = 0;
        QString paintedMeanwhile;
        const WhileHeld meanwhile(hold, [&] {
            const int before = paints.count;
            strip->update();
            (void)QTest::qWaitFor([&] { return paints.count > before; }, 3000);
            paintsMeanwhile = paints.count - before;
            paintedMeanwhile = paints.lastText;
        });

        checkMail();

        QVERIFY2(hold.releasedInTime(), "the windows' thread was held");
        QVERIFY(hold.thread() != QCoreApplication::instance()->thread());
        QVERIFY(paintsMeanwhile > 0);
        QCOMPARE(paintedMeanwhile, statusText);
        // The check went on as usual.
        waitForSessionThreadsForTesting();
        QCOMPARE(f.mail.calls(), (QStringList { u"connect(h)"_s, u"logIn(u,p,0)"_s, u"close"_s }));
    }

    // No click, key or pointer movement reaches a window during a check, and
    // none waits for its end; a window still closes.
    void inputIsDroppedDuringACheck()
    {
        CheckFixture f;
        f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = u"h"_s;
        MainForm* strip = shownStrip();
        strip->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(strip));
        MoguraForm* game = showForm<MoguraForm>();
        QVERIFY(QTest::qWaitForWindowExposed(game));
        const QString caption = strip->windowTitle();

        Hold hold;
        f.mail.whenConnecting = [&] { hold.wait(); };
        bool gameClosed = false;
        const WhileHeld meanwhile(hold, [&] {
            QTest::mouseClick(strip->settingsIcon(), Qt::LeftButton, {}, QPoint(10, 10));
            QTest::mouseClick(strip->checkMailIcon(), Qt::LeftButton, {}, QPoint(10, 10));
            QTest::mouseMove(strip->authorPageIcon(), QPoint(5, 5));
            QTest::mouseMove(strip->authorPageIcon(), QPoint(10, 10));
            strip->disconnectButton()->setFocus();
            QTest::keyClick(strip->disconnectButton(), Qt::Key_Space);
            QTest::keyClicks(strip->clockBox(), u"typed"_s);
            QTest::mouseClick(game->cell(4), Qt::LeftButton);
            game->windowHandle()->close();
            QCoreApplication::processEvents();
            gameClosed = !existing<MoguraForm>();
        });

        checkMail();
        QVERIFY(hold.releasedInTime());
        QCoreApplication::processEvents();

        QVERIFY(gameClosed);
        QVERIFY(!existing<SetForm>() || !existing<SetForm>()->isVisible());
        QCOMPARE(f.mail.sessionsOpened(), 1);
        QCOMPARE(f.dialUps.hangUpRequests, 0);
        QCOMPARE(strip->windowTitle(), caption);
        QCOMPARE(strip->clockBox()->text(), statusText);
        QVERIFY(f.fakes.boxes.shown.isEmpty());
        // After the check the strip takes input again.
        QTest::mouseClick(strip->settingsIcon(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(existing<SetForm>() && existing<SetForm>()->isVisible());
    }

    // During a check the clock leaves the status text in its box, and the
    // game's tick waits: with the shipped 1 s and 600 ms timers and a check of
    // 1.5 s, neither changes anything until the check ends. Then the game's
    // tick that fell in the check comes at once, the next a whole interval
    // later, and the clock's next tick shows the time again.
    void timersPauseDuringACheck()
    {
        CheckFixture f;
        f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = u"h"_s;
        MainForm* strip = shownStrip();
        MoguraForm* game = showForm<MoguraForm>();
        QCOMPARE(game->game().tickInterval(), qint16(600));
        QVERIFY(game->gameTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(game->game().tickCount() >= 1, 2000);
        QCOMPARE(strip->clockTimer()->interval(), 1000);

        Hold hold;
        f.mail.whenConnecting = [&] { hold.wait(); };
        qint16 ticksAtStart = -1;
        qint16 ticksMeanwhile = -1;
        QString clockMeanwhile;
        const WhileHeld meanwhile(hold, [&] {
            ticksAtStart = game->game().tickCount();
            QTest::qWait(1500);
            ticksMeanwhile = game->game().tickCount();
            clockMeanwhile = strip->clockBox()->text();
        });
        checkMail();
        QElapsedTimer sinceCheck;
        sinceCheck.start();
        QVERIFY(hold.releasedInTime());
        QCOMPARE(ticksMeanwhile, ticksAtStart);
        QCOMPARE(clockMeanwhile, statusText);

        QTRY_COMPARE_WITH_TIMEOUT(game->game().tickCount(), qint16(ticksAtStart + 1), 300);
        const qint64 caughtUp = sinceCheck.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(game->game().tickCount(), qint16(ticksAtStart + 2), 1500);
        QVERIFY2(sinceCheck.elapsed() - caughtUp >= 450, qPrintable(QString::number(sinceCheck.elapsed() - caughtUp)));
        QTRY_COMPARE_WITH_TIMEOUT(strip->clockBox()->text(), u"12:34:56"_s, 1500);
    }

    // The check reads the stored password once. When its write creates the ID
    // and password dialog, the dialog's Load shares that read: one keyring
    // request, so a locked keyring prompts once.
    void onePasswordReadPerCheck_data()
    {
        QTest::addColumn<bool>("dialogBefore");
        QTest::newRow("ID dialog closed since start-up") << false;
        QTest::newRow("ID dialog there") << true;
    }
    void onePasswordReadPerCheck()
    {
        QFETCH(bool, dialogBefore);
        CheckFixture f;
        MemoryKeyring keyring;
        const platform::ScopedSeam<platform::Keyring> keyringInUse(keyring);
        f.storeCredentials(u"user"_s, u"secret"_s);
        serverSettings().pop3Server = u"h"_s;
        // Start-up creates the dialog hidden and reads the pair into it; OK,
        // Cancel or its close box destroy it.
        use<MainForm>();
        QCOMPARE(existing<IdPassForm>()->passwordBox()->text(), u"secret"_s);
        if (!dialogBefore)
            existing<IdPassForm>()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(existing<IdPassForm>() != nullptr, dialogBefore);
        const int loadsBefore = keyring.loads();

        checkMail();

        QCOMPARE(keyring.loads() - loadsBefore, 1);
        QVERIFY(existing<IdPassForm>());
        QCOMPARE(existing<IdPassForm>()->idBox()->text(), u"user"_s);
        QCOMPARE(existing<IdPassForm>()->passwordBox()->text(), u"secret"_s);
        QVERIFY(!existing<IdPassForm>()->isVisible());
        waitForSessionThreadsForTesting();
        QVERIFY(f.mail.calls().contains(u"logIn(user,secret,0)"_s));
        // Outside a check the dialog's Load reads the file itself.
        delete existing<IdPassForm>();
        QCOMPARE(use<IdPassForm>()->passwordBox()->text(), u"secret"_s);
        QCOMPARE(keyring.loads() - loadsBefore, 2);
    }

    void aSecondCheckCannotBeginWhileOneRuns()
    {
        CheckFixture f;
        f.mail.logInResult = mail::Status::failure(u"-ERR"_s);
        f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = u"h"_s;
        // The error box is the one place where events are delivered during a check.
        f.fakes.boxes.whileOpen = [](const platform::MessageBoxRequest&) { checkMail(); };
        checkMail();
        QCOMPARE(f.mail.calls().filter(u"connect("_s).size(), 1);
        QCOMPARE(f.fakes.boxes.shown.size(), 1);
    }
};

QTEST_MAIN(TestCheckMail)
#include "tst_checkmail.moc"
