// What a screen reader sees of the windows and what it may do with them,
// through Qt's accessibility on real widgets: every control named, the clock
// and the game cells named by what they show, buttons and check boxes as Qt
// shows them, no new focus stops, and no action while the windows are busy.
// The same seen from outside, over AT-SPI, is tests/e2e/e2e_accessibility.py.
#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/SetForm.h"
#include "game/MoguraCell.h"
#include "game/MoguraForm.h"
#include "settings/ProcessState.h"
#include "strip/MainForm.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TempDir.h"
#include "ui/Accessible.h"
#include "ui/Busy.h"
#include "ui/PictureBox.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>
#include <tuple>

namespace {

QAccessibleInterface* face(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

QString nameOf(QObject* object) { return face(object)->text(QAccessible::Name); }

// The bits of a state, for comparing and for a readable failure.
quint64 bitsOf(const QAccessible::State& state)
{
    quint64 bits = 0;
    static_assert(sizeof(state) == sizeof(bits));
    std::memcpy(&bits, &state, sizeof(bits));
    return bits;
}

// Creates (on first use) and gives one of the program's windows.
using WindowUse = std::function<QWidget*()>;
template <class T> WindowUse windowUse()
{
    return []() -> QWidget* { return use<T>(); };
}

// A control that a screen reader acts on, with a spy on what its action does.
struct ActedControl {
    QWidget* widget = nullptr;
    std::unique_ptr<QSignalSpy> spy;
};
using ControlUse = std::function<ActedControl()>;

// Every interface below root, depth first.
void collect(QAccessibleInterface* root, QList<QAccessibleInterface*>& into)
{
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        into.append(child);
        collect(child, into);
    }
}

enum class Busy { Idle, Before, Meanwhile };

using ButtonSetUp = std::function<void(QAbstractButton*)>;

} // namespace

Q_DECLARE_METATYPE(Busy)
Q_DECLARE_METATYPE(ButtonSetUp)
Q_DECLARE_METATYPE(WindowUse)
Q_DECLARE_METATYPE(ControlUse)

class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolders> m_folders;
    std::unique_ptr<FakeServices> m_fakes;

    // Widgets whose interfaces Qt made before ours were installed.
    QWidget m_qtHost;
    QPushButton* m_qtButton = nullptr;
    QCheckBox* m_qtCheckBox = nullptr;

private slots:
    void initTestCase()
    {
        m_qtHost.setGeometry(100, 100, 300, 100);
        m_qtButton = new QPushButton(&m_qtHost);
        m_qtCheckBox = new QCheckBox(&m_qtHost);
        QVERIFY(face(m_qtButton) && face(m_qtCheckBox));
        ui::installAccessibility();
    }
    void init()
    {
        m_folders = std::make_unique<TestFolders>();
        m_fakes = std::make_unique<FakeServices>();
        processState().openedByMailCheck = 1;
    }
    void cleanup()
    {
        destroyAllWindows();
        m_fakes.reset();
        m_folders.reset();
    }

    // Each control of a window has a role and a name, in the window's own
    // words; lines are separators, with nothing to say.
    void everyControlIsNamed_data()
    {
        QTest::addColumn<WindowUse>("windowUse");
        QTest::addColumn<QString>("title");
        QTest::newRow("strip") << windowUse<MainForm>() << QStringLiteral("ツバリコなチェッカー");
        QTest::newRow("settings") << windowUse<SetForm>() << QStringLiteral("設定");
        QTest::newRow("server settings") << windowUse<OptionForm>() << QStringLiteral("サーバー設定");
        QTest::newRow("ID and password") << windowUse<IdPassForm>() << QStringLiteral("ID,PASS");
        QTest::newRow("notice, whose title bar is blank")
            << windowUse<MsgForm>() << QStringLiteral("新着メールはありませんでした。");
        QTest::newRow("game") << windowUse<MoguraForm>() << QStringLiteral("一匹はダミーだよ！");
    }
    void everyControlIsNamed()
    {
        QFETCH(WindowUse, windowUse);
        QFETCH(QString, title);
        QWidget* window = windowUse();
        QAccessibleInterface* root = face(window);
        QCOMPARE(root->role(), QAccessible::Window);
        QCOMPARE(root->text(QAccessible::Name), title);

        QList<QAccessibleInterface*> all;
        collect(root, all);
        QCOMPARE(all.size(), window->findChildren<QWidget*>().size());
        QStringList faults;
        for (QAccessibleInterface* i : all) {
            const QString what = i->object()->objectName();
            if (i->role() == QAccessible::Client || i->role() == QAccessible::NoRole)
                faults << what + QStringLiteral(": no role");
            else if (i->role() != QAccessible::Separator && i->text(QAccessible::Name).isEmpty())
                faults << what + QStringLiteral(": no name");
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    void accessKeysLeaveTheName_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::newRow("key in brackets") << QStringLiteral("SMTPサーバー名(&S)") << QStringLiteral("SMTPサーバー名");
        QTest::newRow("key in brackets after a blank") << "Save (&S)"
                                                       << "Save";
        QTest::newRow("key in the word") << "&Save"
                                         << "Save";
        QTest::newRow("key inside the word") << "Sa&ve"
                                             << "Save";
        QTest::newRow("doubled ampersand") << "Salt && pepper"
                                           << "Salt & pepper";
        QTest::newRow("doubled ampersand before a key") << "A && &B"
                                                        << "A & B";
        QTest::newRow("ampersand at the end") << "A&"
                                              << "A&";
        QTest::newRow("brackets without a key") << "(S)"
                                                << "(S)";
        QTest::newRow("no key") << QStringLiteral("ID") << QStringLiteral("ID");
    }
    void accessKeysLeaveTheName()
    {
        QFETCH(QString, caption);
        QFETCH(QString, name);
        QCOMPARE(ui::withoutAccessKey(caption), name);
    }

    // The clock box is the clock; while the windows are busy with a check, it
    // is the status text it shows.
    void clockIsTheClockOrTheCheck()
    {
        const QString clock = QStringLiteral("時計");
        const QString status = QStringLiteral("メールのチェックをしています。");
        MainForm* m = use<MainForm>();
        QLineEdit* box = m->clockBox();
        QCOMPARE(nameOf(box), clock);
        m->updateClock();
        QCOMPARE(box->text(), QStringLiteral("12:34:56"));
        QCOMPARE(nameOf(box), clock);
        {
            const ui::BusyScope busy;
            // Busy with something else, while the clock shows the time.
            QCOMPARE(nameOf(box), clock);
            box->setText(status);
            QCOMPARE(nameOf(box), status);
            // The time comes back while still busy.
            m_fakes->clock.now = QTime(12, 34, 57);
            m->updateClock();
            QCOMPARE(nameOf(box), clock);
            box->setText(status);
            QCOMPARE(nameOf(box), status);
        }
        // The check is over; its text stays until the next tick, but not as the name.
        QCOMPARE(box->text(), status);
        QCOMPARE(nameOf(box), clock);
        // Typed into the box: still the clock.
        box->setText(QStringLiteral("typed"));
        QCOMPARE(nameOf(box), clock);
    }

    // A cell says where it is and what it shows; the live mole and the dummy
    // sound alike, and the hidden marks give nothing away.
    void cellsTellTheirPlaceAndPicture()
    {
        static const QStringList places { QStringLiteral("左上"), QStringLiteral("上"), QStringLiteral("右上"),
            QStringLiteral("左"), QStringLiteral("中央"), QStringLiteral("右"), QStringLiteral("左下"),
            QStringLiteral("下"), QStringLiteral("右下") };
        MoguraForm* game = use<MoguraForm>();
        for (int i = 0; i < MoguraBoard::cellCount; ++i) {
            QCOMPARE(face(game->cell(i))->role(), QAccessible::Button);
            QCOMPARE(nameOf(game->cell(i)), places[i] + QStringLiteral("、穴"));
        }

        // The live mole in the centre (0.5 draws cell 4), the dummy top left.
        m_fakes->random.fractions = { 0.5, 0.0 };
        game->game().startGame();
        game->game().gameTick();
        game->game().gameTick();
        QCOMPARE(game->markHolder(4)->text(), QStringLiteral("○"));
        QCOMPARE(nameOf(game->cell(4)), QStringLiteral("中央、モグラ"));
        QCOMPARE(nameOf(game->cell(0)), QStringLiteral("左上、モグラ"));
        QCOMPARE(nameOf(game->cell(8)), QStringLiteral("右下、穴"));
        for (int i = 0; i < MoguraBoard::cellCount; ++i)
            QCOMPARE(nameOf(game->markHolder(i)), QStringLiteral("印"));

        game->game().hitCell(4);
        QCOMPARE(nameOf(game->cell(4)), QStringLiteral("中央、当たり"));
        game->game().gameTick();
        QCOMPARE(nameOf(game->cell(4)), QStringLiteral("中央、穴"));
    }

    // Our interface of a push button or check box shows what Qt's own shows,
    // in every state that matters, and its actions do what Qt's do.
    void buttonsShowAsQtShowsThem_data()
    {
        QTest::addColumn<bool>("checkBox");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("accessibleName");
        QTest::addColumn<ButtonSetUp>("setUp");
        const auto nothing = [](QAbstractButton*) {};
        const auto asDefault = [](QAbstractButton* b) { static_cast<QPushButton*>(b)->setDefault(true); };
        QTest::newRow("button") << false << "OK" << QString() << ButtonSetUp(nothing);
        QTest::newRow("button with an access key") << false << "&Start" << QString() << ButtonSetUp(nothing);
        QTest::newRow("default button") << false << "OK" << QString() << ButtonSetUp(asDefault);
        QTest::newRow("named button") << false << "x" << QStringLiteral("切断") << ButtonSetUp(nothing);
        QTest::newRow("disabled button") << false << "OK" << QString()
                                         << ButtonSetUp([](QAbstractButton* b) { b->setEnabled(false); });
        QTest::newRow("button held down")
            << false << "OK" << QString() << ButtonSetUp([](QAbstractButton* b) { b->setDown(true); });
        QTest::newRow("button with a shortcut")
            << false << "OK" << QString()
            << ButtonSetUp([](QAbstractButton* b) { b->setShortcut(QKeySequence(QStringLiteral("Ctrl+K"))); });
        QTest::newRow("check box with a key in brackets")
            << true << QStringLiteral("APOP を使用する(&A)") << QString() << ButtonSetUp(nothing);
        QTest::newRow("check box without a caption, named")
            << true << QString() << QStringLiteral("IDパスワードを保存する") << ButtonSetUp(nothing);
        QTest::newRow("checked check box")
            << true << "box" << QString() << ButtonSetUp([](QAbstractButton* b) { b->setChecked(true); });
        QTest::newRow("partly checked check box") << true << "box" << QString() << ButtonSetUp([](QAbstractButton* b) {
            static_cast<QCheckBox*>(b)->setTristate(true);
            static_cast<QCheckBox*>(b)->setCheckState(Qt::PartiallyChecked);
        });
        QTest::newRow("disabled check box")
            << true << "box" << QString() << ButtonSetUp([](QAbstractButton* b) { b->setEnabled(false); });
    }
    void buttonsShowAsQtShowsThem()
    {
        QFETCH(bool, checkBox);
        QFETCH(QString, caption);
        QFETCH(QString, accessibleName);
        QFETCH(ButtonSetUp, setUp);

        // Qt's widget back to as created, then both alike and in one place.
        QAbstractButton* theirs = checkBox ? static_cast<QAbstractButton*>(m_qtCheckBox) : m_qtButton;
        m_qtButton->setDefault(false);
        m_qtButton->setShortcut(QKeySequence());
        m_qtCheckBox->setTristate(false);
        theirs->setEnabled(true);
        theirs->setDown(false);
        theirs->setChecked(false);
        QWidget host;
        host.setGeometry(m_qtHost.geometry());
        QAbstractButton* ours = checkBox ? static_cast<QAbstractButton*>(new QCheckBox(&host)) : new QPushButton(&host);
        for (QAbstractButton* b : { theirs, ours }) {
            b->setText(caption);
            b->setAccessibleName(accessibleName);
            b->setGeometry(20, 30, 200, 25);
        }
        m_qtHost.show();
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_COMPARE(host.mapToGlobal(QPoint()), m_qtHost.mapToGlobal(QPoint()));
        // Only one of the two windows can hold the focus.
        theirs->clearFocus();
        ours->clearFocus();
        setUp(theirs);
        setUp(ours);

        QAccessibleInterface* qt = face(theirs);
        QAccessibleInterface* mine = face(ours);
        QVERIFY(qt != mine);
        QCOMPARE(mine->role(), qt->role());
        QCOMPARE(QString::number(bitsOf(mine->state()), 16), QString::number(bitsOf(qt->state()), 16));
        for (QAccessible::Text t : { QAccessible::Name, QAccessible::Description, QAccessible::Accelerator })
            QCOMPARE(mine->text(t), qt->text(t));
        QCOMPARE(mine->rect(), qt->rect());
        const QStringList actions = qt->actionInterface()->actionNames();
        QCOMPARE(mine->actionInterface()->actionNames(), actions);
        for (const QString& action : actions)
            QCOMPARE(mine->actionInterface()->keyBindingsForAction(action),
                qt->actionInterface()->keyBindingsForAction(action));

        // The first action, Press or Toggle, lands alike.
        theirs->setDown(false);
        ours->setDown(false);
        QSignalSpy theirClicks(theirs, &QAbstractButton::clicked);
        QSignalSpy ourClicks(ours, &QAbstractButton::clicked);
        const bool wasChecked = ours->isChecked();
        if (!actions.isEmpty()) {
            qt->actionInterface()->doAction(actions.first());
            mine->actionInterface()->doAction(actions.first());
            QCOMPARE(ours->isDown(), theirs->isDown());
        }
        const int clicks = actions.value(0) == QAccessibleActionInterface::pressAction() ? 1 : 0;
        QTRY_COMPARE(theirClicks.count(), clicks);
        QTRY_COMPARE(ourClicks.count(), clicks);
        QCOMPARE(ours->isDown(), theirs->isDown());
        QCOMPARE(ours->isChecked(), theirs->isChecked());
        QCOMPARE(ours->isChecked(), wasChecked != (actions.value(0) == QAccessibleActionInterface::toggleAction()));
        m_qtHost.hide();
    }

    // A screen reader's action, like a click, does nothing while the windows
    // are busy: not when asked then, nor when the windows became busy before
    // it landed, nor later; otherwise it does what a click does.
    void actionsWaitLikeClicks_data()
    {
        QTest::addColumn<ControlUse>("controlUse");
        QTest::addColumn<QString>("action");
        QTest::addColumn<Busy>("busy");
        const ControlUse checkMailIcon = [] {
            MainForm* m = use<MainForm>();
            return ActedControl { m->checkMailIcon(), std::make_unique<QSignalSpy>(m, &MainForm::checkMailRequested) };
        };
        const ControlUse gameCell = [] {
            MoguraCell* cell = use<MoguraForm>()->cell(7);
            return ActedControl { cell, std::make_unique<QSignalSpy>(cell, &PictureBox::clicked) };
        };
        const ControlUse serverButton = [] {
            SetForm* s = use<SetForm>();
            return ActedControl { s->findChild<QWidget*>(QStringLiteral("Command2")),
                std::make_unique<QSignalSpy>(s, &SetForm::serverSettingsRequested) };
        };
        const ControlUse disconnectOption = [] {
            QCheckBox* box = use<SetForm>()->disconnectBox();
            return ActedControl { box, std::make_unique<QSignalSpy>(box, &QCheckBox::toggled) };
        };
        const QList<std::tuple<QString, ControlUse, QString>> controls {
            { "check-mail icon", checkMailIcon, QAccessibleActionInterface::pressAction() },
            { "game cell", gameCell, QAccessibleActionInterface::pressAction() },
            { "game cell", gameCell, QAccessibleActionInterface::setFocusAction() },
            { "server button of the settings window", serverButton, QAccessibleActionInterface::pressAction() },
            { "disconnect option", disconnectOption, QAccessibleActionInterface::toggleAction() },
        };
        for (const auto& [control, controlUse, action] : controls) {
            const QString row = control + QStringLiteral(", ") + action;
            QTest::newRow(qPrintable(row + QStringLiteral(", idle"))) << controlUse << action << Busy::Idle;
            QTest::newRow(qPrintable(row + QStringLiteral(", busy"))) << controlUse << action << Busy::Before;
            // A press lands a moment after it was asked for.
            if (action == QAccessibleActionInterface::pressAction())
                QTest::newRow(qPrintable(row + QStringLiteral(", busy before it lands")))
                    << controlUse << action << Busy::Meanwhile;
        }
    }
    void actionsWaitLikeClicks()
    {
        QFETCH(ControlUse, controlUse);
        QFETCH(QString, action);
        QFETCH(Busy, busy);

        const ActedControl acted = controlUse();
        QWidget* target = acted.widget;
        std::function<int()> done;
        QVERIFY(target);
        if (action == QAccessibleActionInterface::setFocusAction())
            done = [target] { return target->window()->focusWidget() == target ? 1 : 0; };
        else
            done = [&acted] { return int(acted.spy->count()); };
        target->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(target->window()));
        QAccessibleActionInterface* actions = face(target)->actionInterface();
        QVERIFY(actions->actionNames().contains(action));
        QCOMPARE(done(), 0);

        if (busy == Busy::Idle) {
            actions->doAction(action);
            QTRY_COMPARE(done(), 1);
            QTest::qWait(50);
            QCOMPARE(done(), 1);
            return;
        }
        {
            std::unique_ptr<ui::BusyScope> scope;
            if (busy == Busy::Before)
                scope = std::make_unique<ui::BusyScope>();
            actions->doAction(action);
            if (busy == Busy::Meanwhile)
                scope = std::make_unique<ui::BusyScope>();
            // Longer than a press takes to land; the others act at once.
            if (action == QAccessibleActionInterface::pressAction())
                QTest::qWait(150);
            QCOMPARE(done(), 0);
        }
        // Dropped, not held back.
        QTest::qWait(150);
        QCOMPARE(done(), 0);
    }

    // While busy, the box the busy task shows still answers a screen reader.
    void theModalBoxStillAnswers()
    {
        MainForm* m = use<MainForm>();
        m->show();
        QSignalSpy checks(m, &MainForm::checkMailRequested);
        const ui::BusyScope busy;
        QMessageBox box(
            QMessageBox::NoIcon, QStringLiteral("Pemtak"), QStringLiteral("text"), QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        QTimer::singleShot(0, &box, [&box, m] {
            face(m->checkMailIcon())->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            face(box.button(QMessageBox::Yes))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        });
        QTimer::singleShot(5000, &box, &QMessageBox::reject);
        QCOMPARE(box.exec(), int(QMessageBox::Yes));
        QCOMPARE(checks.count(), 0);
    }

    // Accessibility adds no focus stop: Tab visits what it visited before,
    // and only the game's cells, which take the focus, offer to take it.
    void noNewFocusStops_data()
    {
        QTest::addColumn<WindowUse>("windowUse");
        QTest::addColumn<QStringList>("tabStops");
        QTest::addColumn<bool>("picturesOfferFocus");
        QTest::newRow("strip") << windowUse<MainForm>() << QStringList { "Text1", "Command5" } << false;
        QTest::newRow("settings") << windowUse<SetForm>()
                                  << QStringList { "Command2", "Command1", "Check1", "Command4" } << false;
        QTest::newRow("server settings") << windowUse<OptionForm>()
                                         << QStringList { "SmtpText", "Pop3Text", "ApopCheck", "OkCommand",
                                                "CancelCommand", "MailText" }
                                         << false;
        QTest::newRow("ID and password") << windowUse<IdPassForm>()
                                         << QStringList { "IdText", "PassText", "OKCommand", "CancelCommand", "Check1" }
                                         << false;
        QTest::newRow("notice") << windowUse<MsgForm>() << QStringList { "Text1" } << false;
        QStringList game;
        for (int i = 0; i < MoguraBoard::cellCount; ++i)
            game << QStringLiteral("Picture4_%1").arg(i);
        game << "Text1"
             << "Text2"
             << "Command2";
        QTest::newRow("game") << windowUse<MoguraForm>() << game << true;
    }
    void noNewFocusStops()
    {
        QFETCH(WindowUse, windowUse);
        QFETCH(QStringList, tabStops);
        QFETCH(bool, picturesOfferFocus);
        QWidget* window = windowUse();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QList<QAccessibleInterface*> all;
        collect(face(window), all);
        QStringList offers;
        for (QAccessibleInterface* i : all) {
            auto* w = qobject_cast<QWidget*>(i->object());
            const bool offersFocus = i->actionInterface()
                && i->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction());
            QCOMPARE(offersFocus, w->isEnabled() && w->focusPolicy() != Qt::NoFocus);
            if (qobject_cast<PictureBox*>(w) && offersFocus)
                offers << w->objectName();
        }
        QCOMPARE(!offers.isEmpty(), picturesOfferFocus);

        // The focus chain from the first stop, once round.
        auto* first = window->findChild<QWidget*>(tabStops.first());
        QVERIFY(first);
        QStringList visited;
        QWidget* w = first;
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window) && w != window)
                visited << w->objectName();
            w = w->nextInFocusChain();
        } while (w != first && visited.size() <= tabStops.size());
        QCOMPARE(visited, tabStops);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
