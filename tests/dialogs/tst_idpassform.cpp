// The ID and password dialog: layout, filled from the ID file, OK storing the
// values or only the save flag, keyboard and every close path.
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "settings/DataProtection.h"
#include "settings/ProcessState.h"
#include "settings/Profile.h"
#include "tests/dialogs/DialogTesting.h"
#include "ui/Twips.h"

using namespace dialogtest;

namespace {

// Path below the fixture's root folder, for tests that read or write the raw bytes. The profile
// functions reach the same file by its bare name, as stored() does.
const QString idFile = QStringLiteral("program/★MailData/iniIdPass.ini");

// Reads through the program's own profile reader, so the value arrives decoded. Checks on exact
// bytes use folders.read(idFile) instead.
QString stored(const char* key) { return readProfileText(QStringLiteral("iniIdPass.ini"), QLatin1String(key)); }

} // namespace

// QTest::addColumn and QFETCH carry values by meta type, so an action can be a table column only
// once declared here. The declaration has to stay at global scope, outside the unnamed namespace,
// and ahead of the first use.
Q_DECLARE_METATYPE(FormAction<IdPassForm>)

class TestIdPassForm : public QObject {
    Q_OBJECT

    std::unique_ptr<DialogFixture> m_fx;

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    // Qt Test runs init() and cleanup() around every data row, not just every function, so each
    // row starts with its own folders and fakes.
    void init()
    {
        m_fx = std::make_unique<DialogFixture>();
        // Credentials belong to the process, not to the fixture. okStores leaves texts in them,
        // while loadFromIdFile and closeWithoutChange expect them empty.
        resetProcessState();
    }
    // Dropping the fixture here means the old one is gone before init() builds the next;
    // make_unique alone would construct the new one while the old still lived.
    void cleanup() { m_fx.reset(); }

    void windowFrame()
    {
        IdPassForm* f = use<IdPassForm>();
        // Sizes are given in twips, 15 to a pixel, so 2880 by 1785 is 192 by 119 pixels.
        verifyFrame(f, QStringLiteral("ID,PASS"), twips::size(2880, 1785), false);
        // An ordinary window.
        QVERIFY(!f->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The fake records each placement request. An empty list shows that loading this dialog
        // asks for no topmost placement, unlike the notice and the server settings dialog.
        QVERIFY(m_fx->fakes.placement.calls.isEmpty());
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("where");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("textColour"); // invalid: the style's
        // A default-constructed QColor is invalid, which makes controls() skip the colour check
        // for that row.
        const QColor styles;
        QTest::newRow("Label1") << "Label1" << twips::rect(120, 180, 675, 255) << "ID" << styles;
        QTest::newRow("IdText") << "IdText" << twips::rect(960, 120, 1632, 264) << "" << styles;
        // The first string only labels the row in the test report. The second is the object name
        // that findChild looks up, so it has to match the form exactly.
        QTest::newRow("Label2(0)") << "Label2_0" << twips::rect(120, 600, 795, 255) << "Password" << styles;
        QTest::newRow("PassText") << "PassText" << twips::rect(960, 600, 1632, 264) << "" << styles;
        QTest::newRow("Check1") << "Check1" << twips::rect(420, 1020, 255, 255) << "" << styles;
        // The only row with a valid colour. This label also carries the words for Check1, whose
        // own caption is empty.
        QTest::newRow("Label2(1)") << "Label2_1" << twips::rect(780, 1020, 1875, 255) << "IDパスワードを保存する"
                                   << QColor(0, 0, 255);
        QTest::newRow("OKCommand") << "OKCommand" << twips::rect(900, 1380, 852, 312) << "OK" << styles;
        QTest::newRow("CancelCommand") << "CancelCommand" << twips::rect(1860, 1380, 852, 312) << "Cancel" << styles;
    }
    // Each row finds one control by object name, and the casts then pick the checks that suit its
    // type. A row whose name is not found stops at QVERIFY(w).
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, where);
        QFETCH(QString, caption);
        QFETCH(QColor, textColour);
        IdPassForm* f = use<IdPassForm>();
        auto* w = f->findChild<QWidget*>(name);
        QVERIFY(w);
        // Geometry is in pixels relative to the parent: Label1's 120, 180, 675, 255 twips become
        // 8, 12, 45, 17.
        QCOMPARE(w->geometry(), where);
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            QCOMPARE(b->text(), caption);
        if (auto* l = qobject_cast<QLabel*>(w)) {
            QCOMPARE(l->text(), caption);
            // Without a buddy a label cannot pass the focus on to another control.
            QVERIFY(!l->buddy());
        }
        if (auto* t = qobject_cast<QLineEdit*>(w)) {
            // QLineEdit cuts text at 32767 characters by default, so 40000 characters survive only
            // if the form raises the limit.
            const QString longText(40000, QLatin1Char('x'));
            t->setText(longText);
            QCOMPARE(t->text(), longText);
        }
        if (textColour.isValid())
            QCOMPARE(w->palette().color(QPalette::WindowText), textColour);
    }

    void passwordShowsAsterisks()
    {
        IdPassForm* f = use<IdPassForm>();
        f->passwordBox()->setText(QStringLiteral("pässwörd"));
        // One asterisk per character, not per byte: the text has 8 characters but takes 10 bytes
        // in UTF-8. The mask is compared as "*" because Qt's password mode uses the style's mask
        // character, which may be a bullet.
        QCOMPARE(f->passwordBox()->displayText(), QStringLiteral("********"));
        QCOMPARE(f->passwordBox()->text(), QStringLiteral("pässwörd"));
        QCOMPARE(f->idBox()->echoMode(), QLineEdit::Normal);
    }

    // Load fills the boxes from the ID file; the save box starts unchecked whatever "NAME3" holds.
    void loadFromIdFile_data()
    {
        // Raw bytes rather than text, so that a row can hold the file's own encoding.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // A password stored in clear is read as it stands, and "NAME3=1" does not tick the save
        // box.
        QTest::newRow("clear password, NAME3 1")
            << QByteArray("[EXEINI]\r\nNAME=user01\r\nNAME2=secret\r\nNAME3=1\r\n") << "user01"
            << "secret";
        // The user ID is in Shift_JIS, two bytes to a character: 93 FA for the first and 96 7B for
        // the second.
        QTest::newRow("Japanese user ID") << QByteArray("[EXEINI]\r\nNAME=\x93\xfa\x96\x7b\r\nNAME2=pw\r\n") << "日本"
                                          << "pw";
        QTest::newRow("no password") << QByteArray("[EXEINI]\r\nNAME=user01\r\n") << "user01"
                                     << "";
        QTest::newRow("no file") << QByteArray() << ""
                                 << "";
    }
    void loadFromIdFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, user);
        QFETCH(QString, password);
        // An empty array stands for a missing file, not for an empty one, so nothing is written
        // and both boxes are expected empty.
        if (!file.isEmpty())
            QVERIFY(m_fx->folders.write(idFile, file));
        IdPassForm* f = use<IdPassForm>();
        // use() creates and loads the form without showing it, so the filling is checked as the
        // work of Load alone.
        QVERIFY(!f->isVisible());
        QCOMPARE(f->idBox()->text(), user);
        QCOMPARE(f->passwordBox()->text(), password);
        QCOMPARE(f->passwordBox()->displayText(), QString(password.size(), QLatin1Char('*')));
        QVERIFY(!f->saveBox()->isChecked());
        // Load fills only the boxes. Credentials stay empty until OK is pressed.
        QVERIFY(credentials().userId.isEmpty() && credentials().password.isEmpty());
    }

    void protectedPasswordReadsBack()
    {
        // The user ID and the password are stored by the program's own functions, so this covers
        // the way from storing to the dialog and not just one hand-written file.
        writeProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME"), QStringLiteral("user01"));
        writeStoredPassword(QStringLiteral("p@ss word"));
        // A missing file would pass this check too; the comparison that follows rules that out,
        // since the box must show the password again.
        QVERIFY(!m_fx->folders.read(idFile).contains("p@ss word"));
        QCOMPARE(use<IdPassForm>()->passwordBox()->text(), QStringLiteral("p@ss word"));
    }

    // OK: the texts go into Credentials; ticked, they are stored with "NAME3" 1,
    // unticked only "NAME3" becomes 0. Ticked while the password cannot be
    // protected, nothing is written at all.
    void okStores_data()
    {
        using Action = FormAction<IdPassForm>;
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Action>("ok");
        // False makes okStores() block the key folder, so that protecting the password fails.
        QTest::addColumn<bool>("protects");
        // The actions are typed as Action, not auto, because a value streamed into a row must have
        // exactly the type of its column.
        const Action click = [](IdPassForm* f) { f->okButton()->click(); };
        // The keypad key is Key_Enter and the main one Key_Return. Both are covered because Qt
        // reports them as different keys.
        const Action enterInId = [](IdPassForm* f) { QTest::keyClick(f->idBox(), Qt::Key_Enter, Qt::KeypadModifier); };
        const Action enterInPassword = [](IdPassForm* f) { QTest::keyClick(f->passwordBox(), Qt::Key_Return); };
        const Action enterOnSaveBox = [](IdPassForm* f) { QTest::keyClick(f->saveBox(), Qt::Key_Return); };
        QTest::newRow("ticked, OK clicked") << true << "newuser"
                                            << "newpass" << click << true;
        QTest::newRow("ticked, Enter in IdText") << true << "newuser"
                                                 << "newpass" << enterInId << true;
        QTest::newRow("ticked, Enter in PassText") << true << "newuser"
                                                   << "newpass" << enterInPassword << true;
        QTest::newRow("ticked, Enter on the save box") << true << "newuser"
                                                       << "newpass" << enterOnSaveBox << true;
        // An empty user ID is a valid value: it replaces "olduser" instead of leaving it in place.
        QTest::newRow("ticked, empty user ID") << true << ""
                                               << "newpass" << click << true;
        QTest::newRow("ticked, Japanese user ID") << true << "日本語ユーザー"
                                                  << "pw" << click << true;
        QTest::newRow("unticked, OK clicked") << false << "newuser"
                                              << "newpass" << click << true;
        // With empty boxes and no tick, Credentials become empty while the file keeps its old user
        // ID and password.
        QTest::newRow("unticked, keypad Enter") << false << ""
                                                << "" << enterInId << true;
        QTest::newRow("ticked, password cannot be protected") << true << "newuser"
                                                              << "newpass" << click << false;
    }
    void okStores()
    {
        QFETCH(bool, save);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(FormAction<IdPassForm>, ok);
        QFETCH(bool, protects);
        // "NAME3" starts as 1 so that an unticked OK has something to change, and the old values
        // differ from everything typed, so a wrong write shows.
        const QByteArray before("[EXEINI]\r\nNAME=olduser\r\nNAME2=oldpass\r\nNAME3=1\r\n");
        QVERIFY(m_fx->folders.write(idFile, before));
        // Set up before the dialog opens, so that protection already fails when OK asks for it.
        if (!protects) {
            // No key can be made below a plain file.
            QVERIFY(m_fx->folders.write(QStringLiteral("plain-file"), "x"));
            settings::setProtectionKeyFolderForTesting(m_fx->folders.root() + QStringLiteral("/plain-file/keys"));
        }
        IdPassForm* f = showActive<IdPassForm>();
        // The dialog is destroyed after closing, so f must not be used once ok(f) has run. The
        // QPointer turns null at that moment, which is what the check waits for.
        QPointer<IdPassForm> guard(f);
        f->idBox()->setText(user);
        f->passwordBox()->setText(password);
        f->saveBox()->setChecked(save);
        ok(f);
        QVERIFY(destroyedAfterClose(guard));
        // Credentials take the typed texts in every row, whether or not anything is saved and even
        // when protection fails.
        QCOMPARE(credentials().userId, user);
        QCOMPARE(credentials().password, password);
        if (!protects) {
            // The file must be the same byte for byte. A new user ID beside the old password would
            // be a mixed pair, so the user ID is not written either.
            QCOMPARE(m_fx->folders.read(idFile), before);
            // Credentials now hold "newuser", yet the new dialog shows "olduser": it fills from
            // the file, not from Credentials.
            QCOMPARE(use<IdPassForm>()->idBox()->text(), QStringLiteral("olduser"));
            return;
        }
        if (save) {
            QCOMPARE(stored("NAME"), user);
            // Reads back through the protection, so it gives the clear password that the raw file
            // must not contain.
            QCOMPARE(readStoredPassword(), password);
            QCOMPARE(stored("NAME3"), QStringLiteral("1"));
            // The password is kept in protected form only.
            QVERIFY(!m_fx->folders.read(idFile).contains(("NAME2=" + password).toUtf8() + "\r\n"));
        } else {
            QCOMPARE(stored("NAME"), QStringLiteral("olduser"));
            // "oldpass" lies in the file in clear, so this also shows that the reader accepts a
            // password stored without protection.
            QCOMPARE(readStoredPassword(), QStringLiteral("oldpass"));
            // Comparing the whole file proves that only the last value went from 1 to 0 and that
            // the old clear password was not rewritten in protected form.
            QCOMPARE(
                m_fx->folders.read(idFile), QByteArray("[EXEINI]\r\nNAME=olduser\r\nNAME2=oldpass\r\nNAME3=0\r\n"));
        }
        // Created again, the dialog shows the file, with the save box unchecked.
        IdPassForm* again = use<IdPassForm>();
        // After a ticked OK with "newuser" this is "newuser"; after an unticked one it is still
        // "olduser".
        QCOMPARE(again->idBox()->text(), save ? user : QStringLiteral("olduser"));
        QVERIFY(!again->saveBox()->isChecked());
    }

    void okWithoutDataFolderWritesNothing()
    {
        // The folder goes before the dialog is created, so Load has to cope without it as well as
        // OK.
        QVERIFY(QDir(m_fx->folders.dataDir()).removeRecursively());
        IdPassForm* f = showForm<IdPassForm>();
        f->idBox()->setText(QStringLiteral("u"));
        f->passwordBox()->setText(QStringLiteral("p"));
        f->saveBox()->setChecked(true);
        f->okButton()->click();
        // The missing folder stops only the storing: the values still reach Credentials, the
        // folder is not made again and the dialog still closes.
        QCOMPARE(credentials().userId, QStringLiteral("u"));
        QVERIFY(!QDir(m_fx->folders.dataDir()).exists());
        QVERIFY(!existing<IdPassForm>());
    }

    // Cancel, Esc and the close box change nothing.
    void closeWithoutChange_data()
    {
        using Action = FormAction<IdPassForm>;
        QTest::addColumn<Action>("close");
        QTest::newRow("Cancel clicked") << Action([](IdPassForm* f) { f->cancelButton()->click(); });
        // Enter in the text boxes acts as OK, so this row checks that a focused Cancel takes the
        // key for itself.
        QTest::newRow("Enter on the focused Cancel") << Action([](IdPassForm* f) {
            f->cancelButton()->setFocus();
            QTest::keyClick(f->cancelButton(), Qt::Key_Return);
        });
        QTest::newRow("Esc in IdText") << Action([](IdPassForm* f) { QTest::keyClick(f->idBox(), Qt::Key_Escape); });
        QTest::newRow("Esc in PassText") << Action(
            [](IdPassForm* f) { QTest::keyClick(f->passwordBox(), Qt::Key_Escape); });
        QTest::newRow("Esc on OK") << Action([](IdPassForm* f) { QTest::keyClick(f->okButton(), Qt::Key_Escape); });
        // QVERIFY inside a lambda returns only from the lambda. A failure is still recorded, but
        // closeWithoutChange() runs on to its own checks.
        QTest::newRow("close box") << Action([](IdPassForm* f) { QVERIFY(f->close()); });
    }
    void closeWithoutChange()
    {
        QFETCH(FormAction<IdPassForm>, close);
        const QByteArray before("[EXEINI]\r\nNAME=olduser\r\nNAME2=oldpass\r\nNAME3=1\r\n");
        QVERIFY(m_fx->folders.write(idFile, before));
        IdPassForm* f = showActive<IdPassForm>();
        QPointer<IdPassForm> guard(f);
        f->idBox()->setText(QStringLiteral("typed"));
        f->passwordBox()->setText(QStringLiteral("typed"));
        // Ticked along with typed texts, so that a close path that wrongly ran the OK code would
        // change the file as well as Credentials.
        f->saveBox()->setChecked(true);
        close(f);
        QVERIFY(destroyedAfterClose(guard));
        QVERIFY(credentials().userId.isEmpty());
        QVERIFY(credentials().password.isEmpty());
        QCOMPARE(m_fx->folders.read(idFile), before);
        QCOMPARE(use<IdPassForm>()->idBox()->text(), QStringLiteral("olduser"));
    }

    void labelClickChangesNothing()
    {
        IdPassForm* f = showActive<IdPassForm>();
        // The caption is a label of its own beside the check box and has no buddy, so a click on
        // it must neither tick the box nor move the focus.
        QTest::mouseClick(f->saveLabel(), Qt::LeftButton, {}, f->saveLabel()->rect().center());
        QVERIFY(!f->saveBox()->isChecked());
        QCOMPARE(focusName(), QStringLiteral("IdText"));
    }

    void focusOrder()
    {
        showActive<IdPassForm>();
        QCOMPARE(focusName(), QStringLiteral("IdText"));
        // Five steps visit every control that takes focus and end at IdText again. The backward
        // walk relies on that, since it starts where this one stops.
        QCOMPARE(tabWalk(5), (QStringList { "PassText", "OKCommand", "CancelCommand", "Check1", "IdText" }));
        QCOMPARE(tabWalk(5, true), (QStringList { "Check1", "CancelCommand", "OKCommand", "PassText", "IdText" }));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestIdPassForm)
#include "tst_idpassform.moc"
