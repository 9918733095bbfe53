// The dialogs on a real X server with a window manager: the notice's blank
// title bar, topmost windows staying above an ordinary window moved over them,
// a notice shown again coming forward, and a screenshot of every window.
#include "app/Wiring.h"
#include "dialogs/IdPassForm.h"
#include "dialogs/MsgForm.h"
#include "dialogs/OptionForm.h"
#include "dialogs/SetForm.h"
#include "settings/Profile.h"
#include "settings/ServerSettings.h"
#include "system/RealServices.h"
#include "tests/dialogs/DialogTesting.h"
#include "tests/support/FakeServices.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11Tools.h"
#include "ui/Fonts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include <functional>

using namespace dialogtest;

namespace {

using x11test::hexId;
using x11test::run;

// The value of one text property as the window system holds it; null when unset.
QString textProperty(QWidget* w, const QString& name)
{
    const QString out = run(QStringLiteral("xprop"), { QStringLiteral("-id"), hexId(w), name });
    const QRegularExpressionMatch m
        = QRegularExpression(name + QStringLiteral("\\([A-Z0-9_]+\\) = \"(.*)\"")).match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool hasState(QWidget* w, const char* state)
{
    return run(QStringLiteral("xprop"), { QStringLiteral("-id"), hexId(w), QStringLiteral("_NET_WM_STATE") })
        .contains(QLatin1String(state));
}

// Client windows from bottom to top.
QStringList stacking()
{
    const QString out
        = run(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING") });
    QStringList ids;
    for (const auto& m : QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(out))
        ids << m.captured(0);
    return ids;
}

bool above(QWidget* upper, QWidget* lower)
{
    const QStringList s = stacking();
    const qsizetype u = s.indexOf(hexId(upper));
    const qsizetype l = s.indexOf(hexId(lower));
    return u >= 0 && l >= 0 && u > l;
}

// Counts the times a window is hidden.
class HideCounter : public QObject {
public:
    int hides = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

// The window with the frame the window manager put round it, from the frame
// extents it publishes; Qt's own frame margins can be read before they are set.
QRect framed(QWidget* w)
{
    const QString out
        = run(QStringLiteral("xprop"), { QStringLiteral("-id"), hexId(w), QStringLiteral("_NET_FRAME_EXTENTS") });
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(out);
    if (!m.hasMatch())
        return {};
    const QMargins extents(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
    return w->geometry().marginsAdded(extents);
}

// Waits until the window is on screen with its frame (generous deadlines: a
// loaded machine can take seconds to map a window).
bool waitFramed(QWidget* w)
{
    if (!QTest::qWaitForWindowExposed(w, 10000))
        return false;
    QDeadlineTimer deadline(10000);
    while (framed(w).isNull() && !deadline.hasExpired())
        QTest::qWait(20);
    return !framed(w).isNull();
}

// One of the program's windows: created (and loaded) on first use, and shown.
struct Window {
    std::function<QWidget*()> use;
    std::function<QWidget*()> show;
};

template <class T> Window windowOf()
{
    return { []() -> QWidget* { return ::use<T>(); }, []() -> QWidget* { return showForm<T>(); } };
}

} // namespace

Q_DECLARE_METATYPE(Window)

class TestDialogsX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolders> m_folders;
    std::unique_ptr<FakeServices> m_fakes;
    // The real thing under test: the window manager keeps the topmost dialogs on top.
    std::unique_ptr<platform::ScopedSeam<platform::WindowPlacement>> m_placement;
    std::unique_ptr<QWidget> m_ordinary;

    void closeAll()
    {
        m_ordinary.reset();
        destroyAllWindows();
    }

    // An ordinary window of another kind, put over the given one and activated.
    void coverWithOrdinaryWindow(QWidget* w)
    {
        m_ordinary = std::make_unique<QWidget>();
        m_ordinary->setWindowTitle(QStringLiteral("ordinary"));
        m_ordinary->resize(500, 400);
        m_ordinary->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_ordinary.get(), 10000));
        m_ordinary->move(framed(w).topLeft() - QPoint(20, 20));
        m_ordinary->raise();
        m_ordinary->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_ordinary.get(), 10000));
        QTRY_VERIFY(m_ordinary->geometry().intersects(w->geometry()));
    }

private slots:
    void initTestCase()
    {
        // The program's wiring of windows to commands.
        wireWindows();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_fakes = std::make_unique<FakeServices>();
        m_placement
            = std::make_unique<platform::ScopedSeam<platform::WindowPlacement>>(platform::systemWindowPlacement());
        installFontSubstitutes();
        m_folders = std::make_unique<TestFolders>();
    }
    void cleanup() { closeAll(); }
    void cleanupTestCase()
    {
        m_folders.reset();
        m_placement.reset();
        m_fakes.reset();
    }

    void noticeTitleIsBlank()
    {
        MsgForm* f = showForm<MsgForm>();
        QVERIFY(waitFramed(f));
        QVERIFY(f->windowTitle().isEmpty());
        // Openbox publishes the title it draws.
        QTRY_VERIFY(!textProperty(f, QStringLiteral("_NET_WM_VISIBLE_NAME")).isNull());
        for (const char* name : { "_NET_WM_NAME", "WM_NAME", "_NET_WM_VISIBLE_NAME" }) {
            const QString title = textProperty(f, QLatin1String(name));
            QVERIFY2(!title.isNull() && title.trimmed().isEmpty(),
                qPrintable(QLatin1String(name) + QLatin1String(" = ") + title));
        }
        // The other windows keep their captions.
        SetForm* s = showForm<SetForm>();
        QVERIFY(waitFramed(s));
        QTRY_COMPARE(textProperty(s, QStringLiteral("_NET_WM_VISIBLE_NAME")), QStringLiteral("設定"));
    }

    void topmostStaysAboveOrdinaryWindow_data()
    {
        QTest::addColumn<Window>("window");
        QTest::addColumn<bool>("topmost");
        QTest::newRow("OptionForm") << windowOf<OptionForm>() << true;
        QTest::newRow("MsgForm") << windowOf<MsgForm>() << true;
        QTest::newRow("IdPassForm is ordinary") << windowOf<IdPassForm>() << false;
        QTest::newRow("SetForm is ordinary") << windowOf<SetForm>() << false;
    }
    void topmostStaysAboveOrdinaryWindow()
    {
        QFETCH(Window, window);
        QFETCH(bool, topmost);
        HideCounter hides;
        // Created and loaded as the system does it; Load itself shows the topmost ones.
        QWidget* f = window.use();
        QCOMPARE(f->isVisible(), topmost);
        f->installEventFilter(&hides);
        const WId firstId = f->isVisible() ? f->winId() : 0;
        QCOMPARE(window.show(), f);
        QVERIFY(waitFramed(f));
        if (firstId)
            QCOMPARE(f->winId(), firstId);
        const QRect placed = framed(f);
        // The client area is centred on the screen (the frame is not known before the first show).
        const QPoint off = f->geometry().center() - f->screen()->availableGeometry().center();
        QVERIFY2(off.manhattanLength() <= 2, qPrintable(QStringLiteral("off by %1,%2").arg(off.x()).arg(off.y())));
        QTRY_COMPARE(hasState(f, "_NET_WM_STATE_ABOVE"), topmost);
        // Fixed size: the window manager offers neither resizing nor maximising.
        const QString actions = run(
            QStringLiteral("xprop"), { QStringLiteral("-id"), hexId(f), QStringLiteral("_NET_WM_ALLOWED_ACTIONS") });
        QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_CLOSE")), qPrintable(actions));
        QVERIFY2(
            !actions.contains(QLatin1String("MAXIMIZE")) && !actions.contains(QLatin1String("_NET_WM_ACTION_RESIZE")),
            qPrintable(actions));

        coverWithOrdinaryWindow(f);
        QTest::qWait(200);
        QTRY_COMPARE(above(f, m_ordinary.get()), topmost);
        QCOMPARE(above(m_ordinary.get(), f), !topmost);
        // Neither hidden nor moved on the way.
        QCOMPARE(hides.hides, 0);
        QCOMPARE(framed(f), placed);
        QVERIFY(f->isVisible());
    }

    void noticeShownAgainComesForward()
    {
        MsgForm* f = showForm<MsgForm>();
        QVERIFY(waitFramed(f));
        const WId id = f->winId();
        coverWithOrdinaryWindow(f);
        QVERIFY(!f->isActiveWindow());
        QCOMPARE(showForm<MsgForm>(), f);
        QVERIFY(QTest::qWaitForWindowActive(f, 10000));
        QCOMPARE(f->winId(), id);
        QTRY_VERIFY(above(f, m_ordinary.get()));
        QCOMPARE(stacking().count(hexId(f)), 1);
    }

    // Real key presses through the X server: starting focus, Tab and access keys.
    void keyboardThroughTheServer_data()
    {
        QTest::addColumn<Window>("window");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("focus");
        QTest::newRow("SetForm Tab") << windowOf<SetForm>() << "Command2" << QStringList { "Tab", "Tab", "Tab", "Tab" }
                                     << QStringList { "Command1", "Check1", "Command4", "Command2" };
        QTest::newRow("OptionForm Tab") << windowOf<OptionForm>() << "SmtpText"
                                        << QStringList { "Tab", "Tab", "Tab", "Tab", "Tab" }
                                        << QStringList { "Pop3Text", "ApopCheck", "OkCommand", "CancelCommand",
                                               "MailText" };
        QTest::newRow("OptionForm Alt+P, Alt+M, Alt+A, Alt+S")
            << windowOf<OptionForm>() << "SmtpText" << QStringList { "Tab", "alt+p", "Tab", "alt+m", "alt+a", "alt+s" }
            << QStringList { "Pop3Text", "SmtpText", "Pop3Text", "SmtpText", "ApopCheck", "SmtpText" };
        QTest::newRow("IdPassForm Tab") << windowOf<IdPassForm>() << "IdText"
                                        << QStringList { "Tab", "Tab", "Tab", "Tab", "Tab" }
                                        << QStringList { "PassText", "OKCommand", "CancelCommand", "Check1", "IdText" };
        QTest::newRow("MsgForm") << windowOf<MsgForm>() << "Text1" << QStringList { "Tab" } << QStringList { "Text1" };
    }
    void keyboardThroughTheServer()
    {
        QFETCH(Window, window);
        QFETCH(QString, start);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, focus);
        QWidget* f = window.show();
        QVERIFY(waitFramed(f));
        QVERIFY(QTest::qWaitForWindowActive(f, 10000));
        QTRY_COMPARE(focusName(), start);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys[i] });
            QTRY_COMPARE(focusName(), focus[i]);
        }
        QVERIFY(existing<SetForm>() || existing<OptionForm>() || existing<IdPassForm>() || existing<MsgForm>());
        QVERIFY(f->isVisible());
    }

    // The settings window's colours as the X server shows them: flat button
    // faces in their own colours with raised edges, the dotted focus mark on the
    // focused one, a sunken edge while pressed, and the tick box on the window's
    // grey without a light square round it.
    void settingsWindowColours_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QColor>("face");
        QTest::addColumn<bool>("focused");
        QTest::newRow("ID/PASS") << "Command1" << QColor(0xFF, 0x80, 0x00) << false;
        QTest::newRow("POPサーバー, focused") << "Command2" << QColor(0x80, 0x80, 0xFF) << true;
        QTest::newRow("ツバリコ叩き") << "Command4" << QColor(0xFF, 0x80, 0xFF) << false;
    }
    void settingsWindowColours()
    {
        QFETCH(QString, button);
        QFETCH(QColor, face);
        QFETCH(bool, focused);
        SetForm* f = showForm<SetForm>();
        QVERIFY(waitFramed(f));
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f, 10000));
        auto* b = f->findChild<QPushButton*>(button);
        QVERIFY(b);
        QTRY_COMPARE(b->hasFocus(), focused);
        const QRect r = b->geometry();
        auto shot = [f] {
            const QPoint origin = f->mapToGlobal(QPoint(0, 0));
            return f->screen()->grabWindow(0, origin.x(), origin.y(), f->width(), f->height()).toImage();
        };
        auto colour = [](const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); };
        QImage image;
        // Drawn now, with the focus where it is, before the screen is read.
        f->repaint();
        QTRY_VERIFY((image = shot(), colour(image, r.left() + 5, r.center().y()) == face));

        // A flat face: beside the caption, from top to bottom, and along the top and bottom.
        for (int y = r.top() + 2; y <= r.bottom() - 2; ++y)
            for (int x : { r.left() + 2, r.left() + 5, r.right() - 5, r.right() - 2 })
                if (y == r.top() + 3 || y == r.bottom() - 3 || x == r.left() + 3 || x == r.right() - 3)
                    continue;
                else
                    QVERIFY2(colour(image, x, y) == face,
                        qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(colour(image, x, y).name())));
        for (int x = r.left() + 2; x <= r.right() - 2; ++x)
            for (int y : { r.top() + 2, r.bottom() - 2 })
                QCOMPARE(colour(image, x, y), face);
        // Raised: light above and left, dark below and right.
        QCOMPARE(colour(image, r.left(), r.top() + 2), QColor(Qt::white));
        QCOMPARE(colour(image, r.left() + 2, r.top()), QColor(Qt::white));
        QCOMPARE(colour(image, r.left() + 2, r.bottom()), QColor(Qt::black));
        // The ID/PASS button's last column lies under the POPサーバー button.
        const bool rightEdgeShows = f->childAt(r.right(), r.center().y()) == b;
        if (rightEdgeShows)
            QCOMPARE(colour(image, r.right(), r.bottom() - 2), QColor(Qt::black));
        // The focus mark: dots along a frame inside the edge, only on the focused button.
        int dots = 0;
        for (int x = r.left() + 3; x <= r.right() - 3; ++x)
            dots += colour(image, x, r.top() + 3) == QColor(Qt::black) ? 1 : 0;
        QCOMPARE(dots > r.width() / 4, focused);

        // The tick box lies on the window's grey: nothing light round the box itself.
        const QRect tick = f->disconnectBox()->geometry();
        for (int y = tick.top() - 1; y <= tick.bottom() + 1; ++y)
            for (int x = tick.left() - 1; x <= tick.right() + 1; ++x)
                QVERIFY2(
                    colour(image, x, y) != QColor(0xEF, 0xEF, 0xEF), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        QCOMPARE(colour(image, tick.right(), tick.bottom()), QColor(192, 192, 192));
        QCOMPARE(colour(image, tick.right(), tick.top()), QColor(192, 192, 192));

        // Pressed: the edge sinks while the face keeps its colour. Released away
        // from the button, so nothing is clicked.
        const QPoint centre = b->mapToGlobal(b->rect().center());
        run(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()) });
        run(QStringLiteral("xdotool"), { QStringLiteral("mousedown"), QStringLiteral("1") });
        QTRY_VERIFY(b->isDown());
        QTRY_VERIFY((image = shot(), colour(image, r.left(), r.top() + 2) == QColor(Qt::black)));
        QCOMPARE(colour(image, r.left() + 2, r.top()), QColor(Qt::black));
        if (rightEdgeShows)
            QCOMPARE(colour(image, r.right(), r.bottom() - 2), QColor(Qt::white));
        QCOMPARE(colour(image, r.left() + 5, r.center().y()), face);
        const QPoint away = f->mapToGlobal(QPoint(f->width() / 2, f->disconnectBox()->geometry().bottom() + 8));
        run(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y()) });
        run(QStringLiteral("xdotool"), { QStringLiteral("mouseup"), QStringLiteral("1") });
        QTRY_VERIFY(!b->isDown());
        QTRY_VERIFY((image = shot(), colour(image, r.left(), r.top() + 2) == QColor(Qt::white)));
        QVERIFY(!existing<IdPassForm>() && !existing<OptionForm>());
    }

    void screenshots_data()
    {
        QTest::addColumn<Window>("window");
        QTest::addColumn<QString>("name"); // of the picture, as in docs/screenshots/
        QTest::newRow("setform") << windowOf<SetForm>() << "setform";
        QTest::newRow("optionform") << windowOf<OptionForm>() << "optionform";
        QTest::newRow("idpassform") << windowOf<IdPassForm>() << "idpassform";
        QTest::newRow("msgform") << windowOf<MsgForm>() << "msgform";
    }
    void screenshots()
    {
        QFETCH(Window, window);
        QFETCH(QString, name);
        serverSettings().smtpServer = QStringLiteral("smtp.example.jp");
        serverSettings().pop3Server = QStringLiteral("pop.example.jp");
        serverSettings().mailAddress = QStringLiteral("tanaka@example.jp");
        serverSettings().useApop = 1;
        writeProfileText(QStringLiteral("iniIdPass.ini"), QStringLiteral("NAME"), QStringLiteral("tanaka"));
        writeStoredPassword(QStringLiteral("himitsu"));
        writeProfileText(QStringLiteral("ini.ini"), QStringLiteral("NUMBER"), QStringLiteral("1"));

        QWidget* f = window.show();
        QVERIFY(waitFramed(f));
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f, 10000));
        // Grab the frame from the screen once the client area is drawn: its controls give it many colours.
        const QRect frame = framed(f);
        QPixmap shot;
        qsizetype colours = 0;
        QDeadlineTimer deadline(5000);
        do {
            QTest::qWait(100);
            shot = f->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            const QImage client = shot.toImage().copy(QRect(f->geometry().topLeft() - frame.topLeft(), f->size()));
            QSet<QRgb> seen;
            for (int y = 0; y < client.height(); ++y)
                for (int x = 0; x < client.width(); ++x)
                    seen.insert(client.pixel(x, y));
            colours = seen.size();
        } while (colours <= 8 && !deadline.hasExpired());
        QCOMPARE(shot.size(), frame.size());
        QVERIFY2(colours > 8, qPrintable(QString::number(colours)));
        const QString dir
            = qEnvironmentVariable("PEMTAK_BINARY_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};

QTEST_MAIN(TestDialogsX11)
#include "tst_dialogs_x11.moc"
