// The game window on a real X server: what it shows in mid-game, pixel by
// pixel, and the rounded font of its caption line. Leaves a screenshot in
// the build folder (screenshots/mogura.png).
#include "game/MoguraArt.h"
#include "game/MoguraCell.h"
#include "game/MoguraForm.h"
#include "settings/ProcessState.h"
#include "tests/support/FakeServices.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QCursor>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QProcess>
#include <QScreen>
#include <QTest>

namespace {

double fractionFor(int cell) { return cell == 8 ? 0.97 : cell / 8.0; }

// The share of pixels of a cell that show the picture exactly as drawn.
double matching(const QImage& shot, QPoint at, const QImage& picture, int rows)
{
    int same = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < picture.width(); ++x)
            same += shot.pixelColor(at + QPoint(x, y)).rgb() == picture.pixelColor(x, y).rgb();
    return double(same) / (rows * picture.width());
}

} // namespace

class TestMoguraFormX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installFontSubstitutes(); }

    void captionLineUsesARoundedJapaneseFont()
    {
        FakeServices fakes;
        processState().openedByMailCheck = 1;
        MoguraForm* form = use<MoguraForm>();
        const QFont font = form->nameLabel()->font();
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("MotoyaLMaru"));
        const QFontMetrics metrics(font);
        for (char32_t c : form->nameLabel()->text().toUcs4())
            QVERIFY2(metrics.inFontUcs4(c), qPrintable(QString::number(uint(c), 16)));
        delete form;
    }

    void midGame()
    {
        FakeServices fakes;
        fakes.random.fractions = { fractionFor(4), fractionFor(6) };
        processState().openedByMailCheck = 0;
        MoguraForm* form = showForm<MoguraForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->gameTimer()->stop();
        form->scoreBox()->setText(QStringLiteral("20"));
        form->newMailBox()->setText(QStringLiteral("3"));
        QVERIFY(QMetaObject::invokeMethod(form->gameTimer(), "timeout"));
        QVERIFY(QMetaObject::invokeMethod(form->gameTimer(), "timeout"));
        // A real pointer click through the X server, as a user gives it.
        // "mousemove --sync" waits for ever when the pointer is there already: wait here, bounded.
        const QPoint target = form->cell(4)->mapToGlobal(QPoint(40, 36));
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                     { QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y()) }),
            0);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), target, 10000);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("click"), QStringLiteral("1") }), 0);
        QTRY_COMPARE(form->scoreBox()->text(), QStringLiteral("30"));
        QCOMPARE(fakes.beeper.beeps, 1);
        // Moved off the window, so no pointer hovers in the screenshot.
        QProcess::execute(
            QStringLiteral("xdotool"), { QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0") });
        QCOMPARE(form->scoreBar()->value(), 30);
        form->scoreBox()->clearFocus();
        QTest::qWait(300);

        QScreen* screen = form->screen();
        const QImage client = screen->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(client.size(), twips::size(3855, 4890));

        // Each cell shows its picture at its own size from the top left, cut at 73 rows.
        const int rows = twips::px(1095);
        QVERIFY(matching(client, form->cell(4)->pos(), moguraart::hit(), rows) > 0.99);
        QVERIFY(matching(client, form->cell(6)->pos(), moguraart::mole(), rows) > 0.99);
        QVERIFY(matching(client, form->cell(0)->pos(), moguraart::emptyHole(), rows) > 0.99);
        // The green between the cells and the yellow line.
        const QColor green(0, 128, 0);
        QCOMPARE(client.pixelColor(twips::px(1215) + 3, 20), green);
        QCOMPARE(client.pixelColor(20, twips::px(1095) + 3), green);
        QCOMPARE(client.pixelColor(100, twips::px(3720)), QColor(255, 255, 0));
        QCOMPARE(client.pixelColor(client.width() - 1, twips::px(3720) + 2), QColor(255, 255, 0));

        // The screenshot with the window frame.
        const QRect frame = form->frameGeometry();
        const QImage shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        const QString dir
            = qEnvironmentVariable("PEMTAK_BINARY_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(shot.save(dir + QStringLiteral("/mogura.png")));
        delete form;
    }
};

QTEST_MAIN(TestMoguraFormX11)
#include "tst_moguraform_x11.moc"
