// The window owner: creation on first use, one window of a kind, every close
// destroying the window, and the main window's shutdown.
#include "app/Lifecycle.h"
#include "app/Wiring.h"
#include "strip/MainForm.h"
#include "tests/support/FakeServices.h"
#include "tests/support/RecordingMailClient.h"
#include "tests/support/TempDir.h"
#include "ui/Busy.h"
#include "ui/Form.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// Counted outside the form, so the numbers can still be read once the window is destroyed. init()
// sets both to zero before each test and each data row.
int loads = 0;
int unloads = 0;

// A window with OK and Cancel, as the dialogs have them.
class ProbeForm : public Form {
public:
    ProbeForm()
        : Form(QStringLiteral("probe"), QSize(200, 100), TitleButtons::CloseOnly)
    {
        edit = new QLineEdit(this);
        ok = new QPushButton(QStringLiteral("OK"), this);
        ok->move(0, 40);
        cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->move(100, 40);
        // Both buttons do nothing but close, so the ways to end the window differ only in how they
        // reach close(), and each has to give the same single unload.
        connect(ok, &QPushButton::clicked, this, &QWidget::close);
        connect(cancel, &QPushButton::clicked, this, &QWidget::close);
        // These two roles link the keyboard to the buttons: Enter in the text box presses ok, and
        // Esc presses cancel.
        setDefaultButton(ok);
        setCancelButton(cancel);
    }
    QLineEdit* edit;
    QPushButton* ok;
    QPushButton* cancel;

protected:
    void load() override
    {
        ++loads;
        // Records whether the owner already knew the window while load() ran. If it did not, load
        // code asking for its own form could create a second one.
        loadSawItself = existing<ProbeForm>() == this;
    }
    void unload() override { ++unloads; }

public:
    bool loadSawItself = false;
};

// A window without a cancel button.
class PlainForm : public Form {
public:
    PlainForm()
        : Form(QStringLiteral("plain"), QSize(100, 50), TitleButtons::MinimizeAndClose)
    {
    }
};

// Delivers the deletions queued with deleteLater() now, for all objects. The tests mostly run
// outside an event loop, so the queued windows would otherwise still be alive at the next check.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// What the user does to a shown window.
using FormAction = std::function<void(ProbeForm*)>;

} // namespace

// Lets a QVariant hold the function, which addColumn and QFETCH need. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(FormAction)

class TestForms : public QObject {
    Q_OBJECT

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    void init() { loads = unloads = 0; }
    void cleanup()
    {
        // Removes what a test left open, so the next one starts without windows. Deleting null
        // does nothing, and the flush then destroys windows that were closed but still wait for
        // their deletion.
        delete existing<ProbeForm>();
        delete existing<PlainForm>();
        flushDeletes();
    }

    void firstUseCreatesHiddenAndLoads()
    {
        QVERIFY(!existing<ProbeForm>());
        ProbeForm* f = use<ProbeForm>();
        QVERIFY(f);
        QCOMPARE(loads, 1);
        QVERIFY(f->loadSawItself);
        QVERIFY(!f->isVisible());
        QVERIFY(f->isWindow());
        QVERIFY(!f->parent());
        // A second use returns the same window and does not load again. Showing it later adds no
        // load either, so the count stays at 1 throughout.
        QCOMPARE(use<ProbeForm>(), f);
        QCOMPARE(loads, 1);
        showForm<ProbeForm>();
        QCOMPARE(use<ProbeForm>(), f);
        QVERIFY(f->isVisible());
        QCOMPARE(loads, 1);
    }

    void closePaths_data()
    {
        QTest::addColumn<FormAction>("action");
        QTest::addColumn<bool>("closes");
        QTest::newRow("close box") << FormAction([](ProbeForm* f) { f->close(); }) << true;
        QTest::newRow("Esc") << FormAction([](ProbeForm* f) { QTest::keyClick(f->edit, Qt::Key_Escape); }) << true;
        QTest::newRow("OK") << FormAction([](ProbeForm* f) { f->ok->click(); }) << true;
        QTest::newRow("Cancel") << FormAction([](ProbeForm* f) { f->cancel->click(); }) << true;
        QTest::newRow("Enter in the text box presses OK")
            << FormAction([](ProbeForm* f) { QTest::keyClick(f->edit, Qt::Key_Return); }) << true;
        // The only row that leaves the window open: the modifier makes it a different key, so
        // neither unload nor destruction may follow.
        QTest::newRow("Alt+Esc is not Esc")
            << FormAction([](ProbeForm* f) { QTest::keyClick(f->edit, Qt::Key_Escape, Qt::AltModifier); }) << false;
    }
    void closePaths()
    {
        QFETCH(FormAction, action);
        QFETCH(bool, closes);

        ProbeForm* f = showForm<ProbeForm>();
        // Becomes null when the object is destroyed, which separates a window that is really gone
        // from one the owner has merely forgotten.
        QPointer<ProbeForm> first(f);
        f->edit->setText(QStringLiteral("typed"));
        action(f);

        // Checked before the flush: unload() has run and the owner has dropped the window by the
        // time the action returns, even if the object itself lives until flushDeletes().
        QCOMPARE(unloads, closes ? 1 : 0);
        QCOMPARE(existing<ProbeForm>() == nullptr, closes);
        flushDeletes();
        QCOMPARE(first.isNull(), closes);

        // The next use: a fresh window with a fresh Load when it was closed.
        ProbeForm* again = showForm<ProbeForm>();
        // After a close this is a second window: two loads and an empty text box. After Alt+Esc
        // showForm() returns the first one, with one load and "typed" still in it.
        QCOMPARE(loads, closes ? 2 : 1);
        QCOMPARE(again->edit->text(), closes ? QString() : QStringLiteral("typed"));
        QCOMPARE(again->isVisible(), true);
    }

    void escDoesNothingWithoutCancelButton()
    {
        PlainForm* f = showForm<PlainForm>();
        QTest::keyClick(f, Qt::Key_Escape);
        QCOMPARE(existing<PlainForm>(), f);
        QVERIFY(f->isVisible());
    }

    void closingOneWindowLeavesTheOthers()
    {
        ProbeForm* probe = showForm<ProbeForm>();
        PlainForm* plain = showForm<PlainForm>();
        plain->close();
        flushDeletes();
        QVERIFY(!existing<PlainForm>());
        QCOMPARE(existing<ProbeForm>(), probe);
        QVERIFY(probe->isVisible());
    }

    // While busy, a click, a key or a wheel reaches no window, but a modal box
    // shown meanwhile takes its keys and a window still closes; busy scopes
    // nest, and the windows hear when busy begins and ends.
    void busyDropsInputButNotTheModalBox()
    {
        ProbeForm* probe = showForm<ProbeForm>();
        QVERIFY(QTest::qWaitForWindowExposed(probe));
        QSignalSpy clicks(probe->ok, &QPushButton::clicked);
        // Created before the first scope, so it also catches the signal that busy begins.
        QSignalSpy changes(&ui::busyNotifier(), &ui::BusyNotifier::busyChanged);
        {
            const ui::BusyScope outer;
            {
                const ui::BusyScope inner;
                QVERIFY(ui::busy());
                QTest::mouseClick(probe->ok, Qt::LeftButton);
                QTest::keyClicks(probe->edit, QStringLiteral("typed"));
                QCOMPARE(clicks.count(), 0);
                QCOMPARE(probe->edit->text(), QString());
                QVERIFY(!ui::acceptsInput(probe->ok));

                QMessageBox box(QMessageBox::NoIcon, QStringLiteral("box"), QStringLiteral("text"),
                    QMessageBox::Yes | QMessageBox::No);
                // With No as default, the answer Yes can come only from Shift+Tab moving the focus
                // and Space pressing the button, so it proves that both keys got through.
                box.setDefaultButton(QMessageBox::No);
                // exec() blocks until the box is closed, so the keys are scheduled beforehand and
                // sent from the box's own event loop.
                QTimer::singleShot(0, &box, [&box] {
                    QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, Qt::Key_Tab, Qt::ShiftModifier);
                    QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, Qt::Key_Space);
                });
                QCOMPARE(box.exec(), int(QMessageBox::Yes));
            }
            QVERIFY(ui::busy());
            // Leaving the inner scope changes nothing. Two scopes give one signal at the outer
            // start and one at the outer end, two in all and not four.
            QCOMPARE(changes.count(), 1);
            probe->close();
            QVERIFY(!existing<ProbeForm>());
        }
        QVERIFY(!ui::busy());
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QCOMPARE(changes.at(1).at(0).toBool(), false);

        ProbeForm* again = showForm<ProbeForm>();
        QTest::keyClicks(again->edit, QStringLiteral("typed"));
        QCOMPARE(again->edit->text(), QStringLiteral("typed"));
    }

    void mainFormLoadRunsStartupAndCloseShutsDown()
    {
        TestFolders folders;
        FakeServices fakes;
        RecordingMailClient mail;
        platform::ScopedSeam<mail::MailClient> scope(mail);
        int ended = 0;
        // Replaces the real end of the process with a counter; otherwise closing the main window
        // would end the test program as well.
        lifecycle::setProcessEnderForTesting([&] { ++ended; });

        MainForm* m = use<MainForm>();
        // Start-up asks nothing of the mail client.
        QVERIFY(mail.calls().isEmpty());
        QCOMPARE(mail.sessionsOpened(), 0);
        m->show();
        ProbeForm* probe = showForm<ProbeForm>();
        QCOMPARE(unloads, 0);

        m->close();
        QCOMPARE(mail.calls().last(), QStringLiteral("end"));
        QCOMPARE(ended, 1);
        // No other window was asked to close: its Unload did not run.
        QCOMPARE(unloads, 0);
        QCOMPARE(existing<ProbeForm>(), probe);
        // The function refers to the local counter, so it must be taken out before this test
        // returns. The flush after it runs while the fakes and folders still exist.
        lifecycle::setProcessEnderForTesting(nullptr);
        flushDeletes();
    }
};

QTEST_MAIN(TestForms)
#include "tst_forms.moc"
