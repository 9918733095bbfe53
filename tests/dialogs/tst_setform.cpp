// The settings window: layout, the disconnect option loaded and stored, the
// three buttons, keyboard and every close path.
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraForm.h"
#include "settings/Profile.h"
#include "tests/dialogs/DialogTesting.h"

#include "ui/Twips.h"

using namespace dialogtest;

namespace {
// The path from the fixture's root, used to write and read the raw bytes. The profile functions
// are given the bare name "ini.ini" instead, so closeStoresOption reaches the same file by both
// routes.
const QString optionFile = QStringLiteral("program/★MailData/ini.ini");

// What the settings window shows after a press; false when it did not happen.
using Pressed = std::function<bool(SetForm*)>;
} // namespace

// Lets a Pressed value travel through a QTest data table. It stands outside the unnamed namespace
// because it specialises a Qt template.
Q_DECLARE_METATYPE(Pressed)

class TestSetForm : public QObject {
    Q_OBJECT

    std::unique_ptr<DialogFixture> m_fx;

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    // QTest calls init and cleanup around every data row, not just every test function, so no row
    // sees the files or windows of the one before.
    void init() { m_fx = std::make_unique<DialogFixture>(); }
    // Destroys the old fixture before the next init builds another, so two never exist at once.
    void cleanup() { m_fx.reset(); }

    void windowFrame()
    {
        // A pixel is 15 twips here, so the expected size of 3135 by 1530 twips is 209 by 102
        // pixels.
        SetForm* f = use<SetForm>();
        verifyFrame(f, QStringLiteral("設定"), twips::size(3135, 1530), false);
        QVERIFY(f->autoFillBackground());
        QCOMPARE(f->palette().color(QPalette::Window), QColor(192, 192, 192));
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("where");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("colour");
        // The name column must match the widget's object name, since controls() looks it up that
        // way. At 15 twips to the pixel, this rectangle is x 8, y 8, 97 wide and 25 high.
        QTest::newRow("Command1") << "Command1" << twips::rect(120, 120, 1455, 375) << "ID/PASS" << QColor(255, 128, 0);
        QTest::newRow("Command2") << "Command2" << twips::rect(1560, 120, 1455, 375) << "POPサーバー"
                                  << QColor(128, 128, 255);
        QTest::newRow("Check1") << "Check1" << twips::rect(120, 600, 255, 255) << "" << QColor(192, 192, 192);
        QTest::newRow("Label1") << "Label1" << twips::rect(480, 645, 2535, 255) << "新着がなければ接続を切断する。"
                                << QColor(0, 0, 255);
        // 2900 is not a multiple of 15, so this row, unlike the others, also depends on how
        // twips::rect rounds.
        QTest::newRow("Command4") << "Command4" << twips::rect(120, 1200, 2900, 255) << "ツバリコ叩き"
                                  << QColor(255, 128, 255);
        // 2 pixels wide, centred on y 960 twips, from x 0 to 3120 twips.
        QTest::newRow("Line1") << "Line1" << QRect(0, 63, 208, 2) << "" << QColor(0, 0, 255);
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, where);
        QFETCH(QString, caption);
        QFETCH(QColor, colour);
        SetForm* f = use<SetForm>();
        // Searched as a plain QWidget so that one lookup serves every kind of control; the casts
        // below then pick the checks that fit.
        auto* w = f->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), where);
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            QCOMPARE(b->text(), caption);
            QCOMPARE(b->palette().color(QPalette::Button), colour);
            QVERIFY(!b->isDefault());
            // In a QDialog, an auto-default button with the focus would take Enter, which
            // escAndEnterDoNothing rules out.
            QVERIFY(!b->autoDefault());
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            QCOMPARE(c->text(), caption);
            // A third state would have no place in the option file, which stores only "1" or "0".
            QVERIFY(!c->isTristate());
            QCOMPARE(c->palette().color(QPalette::Window), colour);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            QCOMPARE(l->text(), caption);
            QCOMPARE(l->palette().color(QPalette::WindowText), colour);
            // An unfilled label lets the window's grey show through, so only its text colour
            // matters.
            QVERIFY(!l->autoFillBackground());
            QVERIFY(!l->buddy());
        } else {
            // Reached by Line1, a plain widget whose colour shows only because its background is
            // filled. Its caption column is not compared.
            QVERIFY(w->autoFillBackground());
            QCOMPARE(w->palette().color(QPalette::Window), colour);
        }
    }

    // Load sets the box from "NUMBER": 1 checked, 0 unchecked, anything else as created.
    void loadFromOptionFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("checked");
        QTest::newRow("1") << QByteArray("[EXEINI]\r\nNUMBER=1\r\n") << true;
        QTest::newRow("0") << QByteArray("[EXEINI]\r\nNUMBER=0\r\n") << false;
        // Non-zero is not enough to tick the box: this row and "-1" would fail if the number were
        // simply turned into a bool.
        QTest::newRow("2") << QByteArray("[EXEINI]\r\nNUMBER=2\r\n") << false;
        QTest::newRow("-1") << QByteArray("[EXEINI]\r\nNUMBER=-1\r\n") << false;
        QTest::newRow("no key") << QByteArray("[EXEINI]\r\nOTHER=1\r\n") << false;
        // An empty array stands for a file that is never written, not for an empty file.
        QTest::newRow("no file") << QByteArray() << false;
    }
    void loadFromOptionFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, checked);
        if (!file.isEmpty())
            QVERIFY(m_fx->folders.write(optionFile, file));
        // The option is read when the window is created, so the file must be in place before this
        // call.
        SetForm* f = use<SetForm>();
        QVERIFY(!f->isVisible());
        QCOMPARE(f->disconnectBox()->isChecked(), checked);
        // isChecked() is also true for a partially checked box; checkState() tells the two apart.
        QCOMPARE(f->disconnectBox()->checkState(), checked ? Qt::Checked : Qt::Unchecked);
    }

    // The close box (or the system menu, the same close) stores the box as "1" or "0".
    void closeStoresOption_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<QString>("stored");
        QTest::newRow("1 kept") << QByteArray("[EXEINI]\r\nNUMBER=1\r\n") << false << "1";
        QTest::newRow("1 cleared") << QByteArray("[EXEINI]\r\nNUMBER=1\r\n") << true << "0";
        QTest::newRow("0 ticked") << QByteArray("[EXEINI]\r\nNUMBER=0\r\n") << true << "1";
        // The box loads unchecked from 2, and closing writes the state of the box, so the 2 is
        // replaced even though nobody touched it.
        QTest::newRow("2 becomes 0") << QByteArray("[EXEINI]\r\nNUMBER=2\r\n") << false << "0";
        QTest::newRow("no file, creates it") << QByteArray() << false << "0";
        QTest::newRow("no file, ticked") << QByteArray() << true << "1";
    }
    void closeStoresOption()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, toggle);
        QFETCH(QString, stored);
        if (!before.isEmpty())
            QVERIFY(m_fx->folders.write(optionFile, before));
        SetForm* f = showForm<SetForm>();
        // Taken before the close because closing destroys the window; f must not be used after
        // that, while the guard turns null.
        QPointer<SetForm> guard(f);
        if (toggle)
            QTest::mouseClick(f->disconnectBox(), Qt::LeftButton, {}, f->disconnectBox()->rect().center());
        QVERIFY(f->close());
        QVERIFY(destroyedAfterClose(guard));
        // The text comparison pins the exact spelling, which the number alone would not: "01" also
        // reads as 1.
        QCOMPARE(readProfileText(QStringLiteral("ini.ini"), QStringLiteral("NUMBER")), stored);
        QCOMPARE(readProfileNumber(QStringLiteral("ini.ini"), QStringLiteral("NUMBER")), stored.toInt());
        // With no earlier file the whole content is known, so section, key and line ends are
        // compared byte for byte.
        if (before.isEmpty())
            QCOMPARE(m_fx->folders.read(optionFile), QByteArray("[EXEINI]\r\nNUMBER=") + stored.toLatin1() + "\r\n");
        // The next use reads the stored option afresh.
        QCOMPARE(use<SetForm>()->disconnectBox()->isChecked(), stored == QLatin1String("1"));
    }

    void noDataFolderWritesNothing()
    {
        // Unlike the "no file" rows, the folder itself is gone. Closing must neither bring it back
        // nor keep the window open.
        QVERIFY(QDir(m_fx->folders.dataDir()).removeRecursively());
        SetForm* f = showForm<SetForm>();
        f->disconnectBox()->setChecked(true);
        f->close();
        QVERIFY(!QDir(m_fx->folders.dataDir()).exists());
        QVERIFY(!existing<SetForm>());
    }

    void labelClickChangesNothing()
    {
        SetForm* f = showActive<SetForm>();
        QCOMPARE(focusName(), QStringLiteral("Command2"));
        // The label has no buddy, so a click on it neither ticks the box nor moves the focus.
        QTest::mouseClick(f->disconnectLabel(), Qt::LeftButton, {}, f->disconnectLabel()->rect().center());
        QVERIFY(!f->disconnectBox()->isChecked());
        QCOMPARE(focusName(), QStringLiteral("Command2"));
    }

    void buttonsShowOneWindowEach()
    {
        SetForm* f = showForm<SetForm>();

        f->idPassButton()->click();
        IdPassForm* idPass = existing<IdPassForm>();
        QVERIFY(idPass && idPass->isVisible());
        // The typed text is a marker: a window that was rebuilt or reloaded by the second press
        // would lose it.
        idPass->idBox()->setText(QStringLiteral("typed"));
        f->idPassButton()->click();
        QCOMPARE(existing<IdPassForm>(), idPass);
        QCOMPARE(idPass->idBox()->text(), QStringLiteral("typed"));

        f->serverButton()->click();
        OptionForm* option = existing<OptionForm>();
        QVERIFY(option && option->isVisible());
        option->smtpBox()->setText(QStringLiteral("edited"));
        f->serverButton()->click();
        QCOMPARE(existing<OptionForm>(), option);
        QCOMPARE(option->smtpBox()->text(), QStringLiteral("edited"));
        QCOMPARE(m_fx->fakes.placement.calls.size(), 1); // one Load

        f->gameButton()->click();
        MoguraForm* game = existing<MoguraForm>();
        QVERIFY(game && game->isVisible());
        f->gameButton()->click();
        QCOMPARE(existing<MoguraForm>(), game);

        // A parent would destroy these windows along with the settings window, which is deleted
        // when it closes.
        for (QWidget* w : std::initializer_list<QWidget*> { idPass, option, game }) {
            QVERIFY(!w->parentWidget());
            QVERIFY(w->isWindow());
        }
        QVERIFY(f->isVisible());
    }

    void buttonShowsHiddenDialogUnchanged()
    {
        // Created hidden, as start-up does when it reads the boxes.
        IdPassForm* idPass = use<IdPassForm>();
        // Set while the window is hidden, so the press must show this same object without loading
        // its boxes again.
        idPass->idBox()->setText(QStringLiteral("stored-user"));
        QVERIFY(!idPass->isVisible());
        showForm<SetForm>()->idPassButton()->click();
        QCOMPARE(existing<IdPassForm>(), idPass);
        QVERIFY(idPass->isVisible());
        QCOMPARE(idPass->idBox()->text(), QStringLiteral("stored-user"));
    }

    void focusOrder()
    {
        showActive<SetForm>();
        QCOMPARE(focusName(), QStringLiteral("Command2"));
        const QStringList order { "Command1", "Check1", "Command4", "Command2" };
        // Four steps go once round the ring and end on Command2, so the backward walk starts from
        // the same place.
        QCOMPARE(tabWalk(4), order);
        QCOMPARE(tabWalk(4, true), (QStringList { "Command4", "Check1", "Command1", "Command2" }));
    }

    // No default and no cancel button: Esc and Enter do nothing.
    void escAndEnterDoNothing_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        for (const char* name : { "Command2", "Command1", "Check1", "Command4" }) {
            QTest::addRow("Esc on %s", name) << name << int(Qt::Key_Escape);
            QTest::addRow("Enter on %s", name) << name << int(Qt::Key_Return);
        }
    }
    void escAndEnterDoNothing()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        SetForm* f = showActive<SetForm>();
        auto* w = f->findChild<QWidget*>(focus);
        w->setFocus();
        // A key the control ignores passes on to its parent, so this also covers what the window
        // itself does with it.
        QTest::keyClick(w, Qt::Key(key));
        QCOMPARE(existing<SetForm>(), f);
        QVERIFY(f->isVisible());
        QVERIFY(!existing<IdPassForm>());
        QVERIFY(!existing<OptionForm>());
        QVERIFY(!existing<MoguraForm>());
        QVERIFY(!f->disconnectBox()->isChecked());
    }

    // Space presses the focused control, as everywhere.
    void spaceOnFocusedControl_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<Pressed>("pressed");
        QTest::newRow("Command1") << "Command1" << Pressed([](SetForm*) { return existing<IdPassForm>() != nullptr; });
        QTest::newRow("Command2") << "Command2" << Pressed([](SetForm*) { return existing<OptionForm>() != nullptr; });
        QTest::newRow("Check1") << "Check1" << Pressed([](SetForm* f) { return f->disconnectBox()->isChecked(); });
    }
    void spaceOnFocusedControl()
    {
        QFETCH(QString, focus);
        QFETCH(Pressed, pressed);
        SetForm* f = showActive<SetForm>();
        auto* w = f->findChild<QWidget*>(focus);
        w->setFocus();
        // keyClick sends press and release; a button acts on the release.
        QTest::keyClick(w, Qt::Key_Space);
        QVERIFY(pressed(f));
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestSetForm)
#include "tst_setform.moc"
