// The start-up prompts: which windows exist and which are visible once the main
// window's Load has run, for the stored settings of each case, with the real
// settings files and the real settings windows.
#include "app/Lifecycle.h"
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "settings/DataProtection.h"
#include "settings/ProcessState.h"
#include "settings/Profile.h"
#include "settings/ServerSettings.h"
#include "strip/MainForm.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/RecordingMailClient.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QTest>

namespace {

// Expected result for the settings window. No value stands for a visible one, because the test
// requires the window to stay hidden whenever it exists. The checked or unchecked part refers to
// its disconnect box.
enum class SetState { NotCreated, HiddenUnchecked, HiddenChecked };
enum class Shown { NotCreated, Hidden, Visible };

// Looks the window up with existing() and not use(), since use() would create the very window
// whose absence is being checked.
template <class T> Shown stateOf()
{
    T* w = existing<T>();
    return !w ? Shown::NotCreated : w->isVisible() ? Shown::Visible : Shown::Hidden;
}

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace. It lets the enums travel through addColumn and QFETCH.
Q_DECLARE_METATYPE(SetState)
Q_DECLARE_METATYPE(Shown)

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    // Qt Test runs this after every data row, also when a failed check has left the test function
    // early, so no window or process state reaches the next row.
    void cleanup()
    {
        destroyAllWindows();
        resetProcessState();
        lifecycle::setProcessEnderForTesting(nullptr);
    }

    void windowsAfterStartup_data()
    {
        // A null text is a file or key that is not there.
        QTest::addColumn<QString>("number"); // "NUMBER" of the option file
        QTest::addColumn<QString>("pop3"); // POP3 line of the server settings file
        QTest::addColumn<QString>("userId"); // "NAME" of the ID file
        QTest::addColumn<QString>("password"); // "NAME2" of the ID file, stored protected
        QTest::addColumn<SetState>("setForm");
        QTest::addColumn<Shown>("optionForm");
        QTest::addColumn<Shown>("idPassForm");

        // Null, unlike the "" of the row with the empty POP3 line: null leaves the file or key
        // out, while "" still writes the file with nothing after "POP3=".
        const QString none;
        const QString server = QStringLiteral("pop.example.org");
        const QString id = QStringLiteral("yamada");
        const QString pass = QStringLiteral("secret");
        QTest::newRow("no files at all") << none << none << none << none << SetState::HiddenUnchecked << Shown::Visible
                                         << Shown::Visible;
        QTest::newRow("NUMBER 1") << "1" << server << id << pass << SetState::HiddenChecked << Shown::NotCreated
                                  << Shown::Hidden;
        QTest::newRow("NUMBER 0") << "0" << server << id << pass << SetState::HiddenUnchecked << Shown::NotCreated
                                  << Shown::Hidden;
        // A stored number other than 0 and 1 leaves the settings window uncreated, whereas a
        // missing number gives the same result as 0.
        QTest::newRow("NUMBER 2") << "2" << server << id << pass << SetState::NotCreated << Shown::NotCreated
                                  << Shown::Hidden;
        // A single blank counts as a server name: the server dialog is not created, and the blank
        // must come back untrimmed from serverSettings().
        QTest::newRow("POP3 name of one blank")
            << "0"
            << " " << id << pass << SetState::HiddenUnchecked << Shown::NotCreated << Shown::Hidden;
        QTest::newRow("POP3 line empty") << "0"
                                         << "" << id << pass << SetState::HiddenUnchecked << Shown::Visible
                                         << Shown::Hidden;
        QTest::newRow("user ID and password stored, main window alone")
            << none << server << id << pass << SetState::HiddenUnchecked << Shown::NotCreated << Shown::Hidden;
        // One missing half is enough to show the ID dialog. With both halves stored it is still
        // created, but stays hidden.
        QTest::newRow("user ID stored, no password")
            << "0" << server << id << none << SetState::HiddenUnchecked << Shown::NotCreated << Shown::Visible;
        QTest::newRow("password stored, no user ID")
            << "0" << server << none << pass << SetState::HiddenUnchecked << Shown::NotCreated << Shown::Visible;
        QTest::newRow("no server, credentials stored")
            << "0" << none << id << pass << SetState::HiddenUnchecked << Shown::Visible << Shown::Hidden;
    }
    void windowsAfterStartup()
    {
        QFETCH(QString, number);
        QFETCH(QString, pop3);
        QFETCH(QString, userId);
        QFETCH(QString, password);
        QFETCH(SetState, setForm);
        QFETCH(Shown, optionForm);
        QFETCH(Shown, idPassForm);

        TestFolders folders;
        settings::setProtectionKeyFolderForTesting(folders.root() + QStringLiteral("/keys"));
        FakeServices fakes;
        RecordingMailClient mail;
        // Declared after mail, so the seam is undone before the client it refers to is destroyed.
        platform::ScopedSeam<mail::MailClient> scope(mail);
        // With an ender that does nothing, a request to end the program cannot take the test
        // process down with it.
        lifecycle::setProcessEnderForTesting([] {});

        // Tests isNull() and not isEmpty(), so that an empty text is still written as a present
        // but empty value.
        if (!number.isNull())
            QVERIFY(folders.write(
                QStringLiteral("program/★MailData/ini.ini"), "[EXEINI]\r\nNUMBER=" + number.toLatin1() + "\r\n"));
        if (!pop3.isNull())
            QVERIFY(folders.write(QStringLiteral("work/zemlot.ini"),
                "SMTP=smtp.example.org\r\nPOP3=" + pop3.toLatin1() + "\r\nMAIL=a@example.org\r\nAPOP=0\r\n"));
        if (!userId.isNull())
            writeProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME"), userId);
        // Must follow the choice of key folder above, because the password is stored protected.
        if (!password.isNull())
            writeStoredPassword(password);

        // First use creates the window and runs its Load, which opens the prompts, so all settings
        // must be on disk by now.
        MainForm* m = use<MainForm>();
        // The prompts open before the main window is shown.
        QVERIFY(!m->isVisible());
        m->show();
        QVERIFY(m->isVisible());

        // Start-up opens no mail session.
        QVERIFY(mail.calls().isEmpty());
        QCOMPARE(mail.sessionsOpened(), 0);
        QCOMPARE(serverSettings().pop3Server, pop3.isNull() ? QString() : pop3);

        SetForm* set = existing<SetForm>();
        // Comparing two conditions checks both directions: for "NUMBER 2" the window must be
        // missing, for the other rows it must exist.
        QCOMPARE(set == nullptr, setForm == SetState::NotCreated);
        if (set) {
            QVERIFY(!set->isVisible());
            QCOMPARE(set->disconnectBox()->isChecked(), setForm == SetState::HiddenChecked);
        }
        QCOMPARE(stateOf<OptionForm>(), optionForm);
        // Also guards the box checks below, which use the ID dialog without a null check. No row
        // expects NotCreated here, so a missing dialog fails at this line first. A new row that
        // expects it would need those checks made conditional.
        QCOMPARE(stateOf<IdPassForm>(), idPassForm);
        QCOMPARE(stateOf<MsgForm>(), Shown::NotCreated);
        QCOMPARE(stateOf<MoguraForm>(), Shown::NotCreated);

        // The dialog's boxes hold what is stored; Credentials stay empty.
        QCOMPARE(existing<IdPassForm>()->idBox()->text(), userId.isNull() ? QString() : userId);
        QCOMPARE(existing<IdPassForm>()->passwordBox()->text(), password.isNull() ? QString() : password);
        // Even with both values stored, start-up fills only the dialog's boxes; the credentials in
        // memory stay empty.
        QCOMPARE(credentials().userId, QString());
        QCOMPARE(credentials().password, QString());

        // A settings window that start-up did not create loads unchecked when first used.
        if (!set)
            QVERIFY(!use<SetForm>()->disconnectBox()->isChecked());
        settings::setProtectionKeyFolderForTesting(QString());
    }
};

// Supplies a main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
