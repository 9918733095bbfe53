// The mail check as a user sees it: what it asks of the mail client, in which
// order, what it shows and what it writes where.
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "mailcheck/CheckMail.h"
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

#include <QTest>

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

    // connect -1 fails the connection; login below 0 fails the login, else it is the count.
    void setResults(int connect, int login)
    {
        if (connect == -1)
            mail.connectResult = mail::Status::failure(u"no connection"_s);
        if (login < 0)
            mail.logInResult = mail::Status::failure(u"no login"_s);
        mail.count = qMax(login, 0);
    }

    void storeCredentials(const QString& id, const QString& password)
    {
        WriteProfileText(u"iniIdPass.ini"_s, u"NAME"_s, id);
        WriteStoredPassword(password);
    }
};

// The text a line edit held when it was last painted.
class PaintedText : public QObject {
public:
    explicit PaintedText(QLineEdit* box)
        : m_box(box)
    {
        box->installEventFilter(this);
    }
    QString last;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            last = m_box->text();
        return false;
    }

private:
    QLineEdit* m_box;
};

} // namespace

class TestCheckMail : public QObject {
    Q_OBJECT

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    void init() { resetProcessState(); }
    void cleanup() { destroyAllWindows(); }

    void trimAtNul_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("NUL inside") << u"ab\0cd"_s << u"ab"_s;
        QTest::newRow("NUL first") << u"\0cd"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("no NUL") << u"abc"_s << u"abc"_s;
    }
    void trimAtNul()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TrimAtNul(text), expected);
    }

    // One row per situation of a check.
    void situations_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("idStored");
        QTest::addColumn<bool>("passStored");
        QTest::addColumn<int>("connect");
        QTest::addColumn<int>("login");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("statusWritten");
        QTest::addColumn<QString>("error"); // the one "エラー" box's text; null for none
        QTest::addColumn<bool>("idPassShown");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("newMail");

        const QString c = u"connect(pop.example)"_s;
        const QString a = u"logIn(user,secret,0)"_s;
        const QString close = u"close"_s;
        const QString failed = u"-ERR [AUTH] Authentication failed."_s;
        const QString none;
        QTest::newRow("server name empty") << QString() << true << true << 1 << 0 << QStringList() << false
                                           << u"POP3サーバーが設定されていません。"_s << false << true << QString();
        QTest::newRow("connection failed") << u"pop.example"_s << true << true << -1 << 0 << QStringList { c } << true
                                           << failed << false << true << QString();
        QTest::newRow("password missing") << u"pop.example"_s << true << false << 7 << 0 << QStringList { c, close }
                                          << true << none << true << true << QString();
        QTest::newRow("user ID missing") << u"pop.example"_s << false << true << 7 << 0 << QStringList { c, close }
                                         << true << none << true << true << QString();
        QTest::newRow("empty mailbox") << u"pop.example"_s << true << true << 7 << 0 << QStringList { c, a, close }
                                       << true << none << false << true << QString();
        QTest::newRow("login failed") << u"pop.example"_s << true << true << 7 << -1 << QStringList { c, a, close }
                                      << true << failed << false << true << QString();
        QStringList three { c, a };
        for (int n = 1; n <= 3; ++n)
            three << u"fetch(%1)"_s.arg(n);
        three << close;
        QTest::newRow("three messages") << u"pop.example"_s << true << true << 7 << 3 << three << true << none << false
                                        << false << u"3"_s;
        QTest::newRow("a name of blanks is a name")
            << u" "_s << true << true << -1 << 0 << QStringList { u"connect( )"_s } << true << failed << false << true
            << QString();
    }
    void situations()
    {
        QFETCH(QString, server);
        QFETCH(bool, idStored);
        QFETCH(bool, passStored);
        QFETCH(int, connect);
        QFETCH(int, login);
        QFETCH(QStringList, calls);
        QFETCH(bool, statusWritten);
        QFETCH(QString, error);
        QFETCH(bool, idPassShown);
        QFETCH(bool, notice);
        QFETCH(QString, newMail);

        CheckFixture f;
        RecordingMailClient& mail = f.mail;
        // The box shows the text up to a NUL (a server name can carry one into it).
        const mail::Status failed = mail::Status::failure(u"-ERR [AUTH] Authentication failed.\0after"_s);
        if (connect == -1)
            mail.connectResult = failed;
        if (login < 0)
            mail.logInResult = failed;
        mail.count = qMax(login, 0);
        if (idStored)
            WriteProfileText(u"iniIdPass.ini"_s, u"NAME"_s, u"user"_s);
        if (passStored)
            WriteStoredPassword(u"secret"_s);
        serverSettings().pop3Server = server;
        MainForm* main = use<MainForm>();
        mail.calls.clear();
        main->clockBox()->setText(u"12:00:00"_s);

        // The box comes before the notice.
        bool noticeWhileBoxOpen = false;
        f.fakes.boxes.whileOpen = [&](const platform::MessageBoxRequest&) { noticeWhileBoxOpen = existing<MsgForm>(); };

        CheckMail();

        QCOMPARE(mail.calls, calls);
        QCOMPARE(main->clockBox()->text(), statusWritten ? u"メールのチェックをしています。"_s : u"12:00:00"_s);
        QCOMPARE(f.fakes.boxes.shown.size(), error.isNull() ? 0 : 1);
        for (const auto& box : f.fakes.boxes.shown) {
            QCOMPARE(box.title, u"エラー"_s);
            QCOMPARE(box.icon, platform::MessageIcon::None);
            QCOMPARE(box.buttons, platform::MessageButtons::Ok);
            QCOMPARE(box.text, error);
        }
        QVERIFY(!noticeWhileBoxOpen);
        QCOMPARE(existing<IdPassForm>() && existing<IdPassForm>()->isVisible(), idPassShown);
        QCOMPARE(existing<MsgForm>() && existing<MsgForm>()->isVisible(), notice);
        QCOMPARE(existing<MoguraForm>() != nullptr, !newMail.isEmpty());
        if (!newMail.isEmpty()) {
            QVERIFY(existing<MoguraForm>()->isVisible());
            QCOMPARE(existing<MoguraForm>()->newMailBox()->text(), newMail);
            QCOMPARE(processState().openedByMailCheck, qint16(1));
        } else {
            QCOMPARE(processState().openedByMailCheck, qint16(0));
        }
        if (connect != -1 && !server.isEmpty()) {
            // The boxes and Credentials hold what the ID file holds.
            QCOMPARE(existing<IdPassForm>()->idBox()->text(), idStored ? u"user"_s : QString());
            QCOMPARE(credentials().userId, idStored ? u"user"_s : QString());
            QCOMPARE(credentials().password, passStored ? u"secret"_s : QString());
        }
    }

    // The disconnect option ends every check, whatever came before.
    void disconnectEndsEveryCheck_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("connect");
        QTest::addColumn<int>("login");
        QTest::addColumn<bool>("option");
        QTest::addColumn<int>("hangUpRequests");
        QTest::newRow("server name empty") << QString() << true << 1 << 0 << true << 1;
        QTest::newRow("connection failed") << u"h"_s << true << -1 << 0 << true << 1;
        QTest::newRow("login skipped") << u"h"_s << false << 1 << 0 << true << 1;
        QTest::newRow("login failed") << u"h"_s << true << 1 << -1 << true << 1;
        QTest::newRow("empty mailbox") << u"h"_s << true << 1 << 0 << true << 1;
        QTest::newRow("new mail") << u"h"_s << true << 1 << 4 << true << 1;
        QTest::newRow("option off") << u"h"_s << true << 1 << 4 << false << 0;
    }
    void disconnectEndsEveryCheck()
    {
        QFETCH(QString, server);
        QFETCH(bool, stored);
        QFETCH(int, connect);
        QFETCH(int, login);
        QFETCH(bool, option);
        QFETCH(int, hangUpRequests);
        CheckFixture f;
        f.setResults(connect, login);
        if (stored)
            f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = server;
        // The strip exists before any check, as in the program: its start-up mirrors
        // the stored option into the check box first, so the option is set after it.
        use<MainForm>();
        // The option lives in the settings window's check box, hidden here.
        use<SetForm>()->disconnectBox()->setChecked(option);
        // The hang-up comes last: after the notice or the game window.
        int requestsWhileBoxOpen = -1;
        f.fakes.boxes.whileOpen
            = [&](const platform::MessageBoxRequest&) { requestsWhileBoxOpen = f.dialUps.hangUpRequests; };
        CheckMail();
        QCOMPARE(f.dialUps.hangUpRequests, hangUpRequests);
        if (!f.fakes.boxes.shown.isEmpty())
            QCOMPARE(requestsWhileBoxOpen, 0);
    }

    void optionReadCreatesTheSettingsWindowFromTheFile()
    {
        CheckFixture f;
        // A stored option other than 0 and 1: start-up leaves the settings window uncreated.
        WriteProfileText(u"ini.ini"_s, u"NUMBER"_s, u"2"_s);
        use<MainForm>();
        QVERIFY(!existing<SetForm>());
        WriteProfileText(u"ini.ini"_s, u"NUMBER"_s, u"1"_s);
        CheckMail();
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
        CheckMail();
        QVERIFY(f.mail.calls.contains(u"logIn(u,p,%1)"_s.arg(expected)));
    }

    // Which pair a check logs in with: the stored pair when both are stored, else
    // the pair confirmed with OK in the real dialog (save box unticked), else none
    // and the dialog asks. A stored value and a typed one are never combined. A
    // pair whose save failed (no key could be made) goes ahead of the stored one.
    void credentialsChosen_data()
    {
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<bool>("typed"); // OK pressed with the typed values below
        QTest::addColumn<QString>("typedId");
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<QString>("logIn"); // empty: no login, the dialog opens
        QTest::addColumn<bool>("failedSave"); // OK ticked, no key; the stored password is in clear
        const QString none;
        const QString sid = u"stored"_s;
        const QString spw = u"storedpw"_s;
        const QString tid = u"typed"_s;
        const QString tpw = u"typedpw"_s;
        QTest::newRow("stored pair") << sid << spw << false << none << none << u"logIn(stored,storedpw,0)"_s << false;
        QTest::newRow("stored pair beats the typed one")
            << sid << spw << true << tid << tpw << u"logIn(stored,storedpw,0)"_s << false;
        QTest::newRow("nothing stored, typed pair")
            << none << none << true << tid << tpw << u"logIn(typed,typedpw,0)"_s << false;
        QTest::newRow("stored ID only, typed pair")
            << sid << none << true << tid << tpw << u"logIn(typed,typedpw,0)"_s << false;
        QTest::newRow("stored password only, typed pair")
            << none << spw << true << tid << tpw << u"logIn(typed,typedpw,0)"_s << false;
        QTest::newRow("stored ID only, nothing typed") << sid << none << false << none << none << none << false;
        QTest::newRow("nothing stored, OK with empty boxes") << none << none << true << none << none << none << false;
        QTest::newRow("stored ID, typed password only") << sid << none << true << none << tpw << none << false;
        QTest::newRow("stored password, typed ID only") << none << spw << true << tid << none << none << false;
        QTest::newRow("stored pair, a typed pair whose save failed")
            << sid << spw << true << tid << tpw << u"logIn(typed,typedpw,0)"_s << true;
        QTest::newRow("stored pair, an empty ID whose save failed")
            << sid << spw << true << none << tpw << none << true;
    }
    void credentialsChosen()
    {
        QFETCH(QString, storedId);
        QFETCH(QString, storedPassword);
        QFETCH(bool, typed);
        QFETCH(QString, typedId);
        QFETCH(QString, typedPassword);
        QFETCH(QString, logIn);
        QFETCH(bool, failedSave);
        CheckFixture f;
        if (!storedId.isNull())
            WriteProfileText(u"iniIdPass.ini"_s, u"NAME"_s, storedId);
        if (!storedPassword.isNull() && failedSave)
            WriteProfileText(u"iniIdPass.ini"_s, u"NAME2"_s, storedPassword);
        else if (!storedPassword.isNull())
            WriteStoredPassword(storedPassword);
        if (failedSave) {
            // No key can be made below a plain file.
            QVERIFY(f.folders.write(u"plain-file"_s, "x"));
            settings::setProtectionKeyFolderForTesting(f.folders.root() + u"/plain-file/keys"_s);
        }
        serverSettings().pop3Server = u"h"_s;
        use<MainForm>();
        if (typed) {
            IdPassForm* dialog = showForm<IdPassForm>();
            QVERIFY(!dialog->saveBox()->isChecked());
            dialog->idBox()->setText(typedId);
            dialog->passwordBox()->setText(typedPassword);
            dialog->saveBox()->setChecked(failedSave);
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
            QVERIFY(!existing<IdPassForm>());
        }
        // Twice: a check leaves the pair it did not use as it was.
        for (int check = 0; check < 2; ++check) {
            f.mail.calls.clear();
            CheckMail();
            const QStringList logins = f.mail.calls.filter(u"logIn("_s);
            QCOMPARE(logins, logIn.isEmpty() ? QStringList() : QStringList { logIn });
            IdPassForm* dialog = existing<IdPassForm>();
            QVERIFY(dialog);
            QCOMPARE(dialog->isVisible(), logIn.isEmpty());
            // The dialog's boxes hold what is stored, whatever was used.
            QCOMPARE(dialog->idBox()->text(), storedId);
            QCOMPARE(dialog->passwordBox()->text(), storedPassword);
            QVERIFY(existing<MsgForm>() && existing<MsgForm>()->isVisible());
            dialog->hide();
        }
        // Nothing typed reached the file.
        QCOMPARE(ReadProfileText(u"iniIdPass.ini"_s, u"NAME"_s), storedId);
        QCOMPARE(ReadStoredPassword(), storedPassword);
    }

    // The status text is on the screen before the connection is tried: the
    // connection can hold the thread for long.
    void statusPaintedBeforeConnecting()
    {
        CheckFixture f;
        f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = u"h"_s;
        MainForm* main = use<MainForm>();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        main->clockBox()->setText(u"12:00:00"_s);
        PaintedText painted(main->clockBox());
        QCoreApplication::processEvents();
        QString paintedWhenConnecting;
        f.mail.whenConnecting = [&] { paintedWhenConnecting = painted.last; };
        CheckMail();
        QCOMPARE(paintedWhenConnecting, u"メールのチェックをしています。"_s);
    }

    // A message that cannot be retrieved is neither reported nor the end of the check.
    void aFailedMessageNeitherStopsNorShows()
    {
        CheckFixture f;
        f.mail.count = 3;
        f.mail.fetchFailures.insert(2, mail::Status::failure(u"-ERR no such message"_s));
        f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = u"h"_s;
        CheckMail();
        QCOMPARE(f.mail.calls,
            QStringList(
                { u"connect(h)"_s, u"logIn(u,p,0)"_s, u"fetch(1)"_s, u"fetch(2)"_s, u"fetch(3)"_s, u"close"_s }));
        QVERIFY(f.fakes.boxes.shown.isEmpty());
        QVERIFY(existing<MoguraForm>() && existing<MoguraForm>()->isVisible());
        QCOMPARE(existing<MoguraForm>()->newMailBox()->text(), u"3"_s);
    }

    void aSecondCheckCannotBeginWhileOneRuns()
    {
        CheckFixture f;
        f.mail.logInResult = mail::Status::failure(u"-ERR"_s);
        f.storeCredentials(u"u"_s, u"p"_s);
        serverSettings().pop3Server = u"h"_s;
        // The error box is the one place where events are delivered during a check.
        f.fakes.boxes.whileOpen = [](const platform::MessageBoxRequest&) { CheckMail(); };
        CheckMail();
        QCOMPARE(f.mail.calls.filter(u"connect("_s).size(), 1);
        QCOMPARE(f.fakes.boxes.shown.size(), 1);
    }
};

QTEST_MAIN(TestCheckMail)
#include "tst_checkmail.moc"
