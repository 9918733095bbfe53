// The clock's text: the locale's long time format without its time zone, or its
// short one with seconds where the long one does not fit the room the strip leaves.
#include "app/Wiring.h"
#include "platform/Clock.h"
#include "strip/MainForm.h"
#include "tests/support/FakeServices.h"
#include "tests/support/RecordingMailClient.h"
#include "tests/support/TempDir.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QFontMetrics>
#include <QtTest>

#include <memory>

class TestClockFormat : public QObject {
    Q_OBJECT

private slots:
    // The program's wiring of windows to commands.
    void initTestCase() { wireWindows(); }
    void zoneRemoved_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zone after a blank") << "h:mm:ss AP t"
                                            << "h:mm:ss AP";
        QTest::newRow("zone in front") << "t HH:mm:ss"
                                       << "HH:mm:ss";
        QTest::newRow("zone in front, no blank") << "tHH:mm:ss"
                                                 << "HH:mm:ss";
        QTest::newRow("zone in brackets") << "H:mm:ss (t)"
                                          << "H:mm:ss";
        QTest::newRow("zone in square brackets") << "Bh:mm:ss [t]"
                                                 << "Bh:mm:ss";
        QTest::newRow("zone in full-width brackets") << "H:mm:ss（t）"
                                                     << "H:mm:ss";
        QTest::newRow("long zone name") << "HH:mm:ss tttt"
                                        << "HH:mm:ss";
        QTest::newRow("Japanese units") << "H時mm分ss秒 t"
                                        << "H時mm分ss秒";
        QTest::newRow("quoted unit kept") << "H:mm:ss 'ч'. t"
                                          << "H:mm:ss 'ч'.";
        QTest::newRow("quoted t is text") << "'at' h:mm:ss"
                                          << "'at' h:mm:ss";
        QTest::newRow("quoted quote") << "HH 'o''clock' mm:ss t"
                                      << "HH 'o''clock' mm:ss";
        QTest::newRow("no zone") << "HH:mm:ss"
                                 << "HH:mm:ss";
        QTest::newRow("brackets around more than the zone") << "HH:mm:ss (t ss)"
                                                            << "HH:mm:ss (ss)";
    }
    void zoneRemoved()
    {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(platform::timeFormatWithoutZone(format), expected);
    }

    // Every locale Qt knows: seconds and no zone.
    void everyLocaleShowsSecondsWithoutZone()
    {
        const QTime t(23, 59, 58);
        const QList<QLocale> all
            = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        QVERIFY(all.size() > 100);
        for (const QLocale& l : all) {
            const QString format = platform::longTimeFormatWithoutZone(l);
            const QString text = l.toString(t, format);
            const QString where = l.name() + QStringLiteral(": ") + format + QStringLiteral(" -> ") + text;
            QVERIFY2(!text.contains(QStringLiteral("UTC")) && !text.contains(QStringLiteral("GMT")), qPrintable(where));
            QVERIFY2(text.contains(l.toString(58)), qPrintable(where));
            QVERIFY2(text == text.trimmed(), qPrintable(where));
        }
    }

    // The real clock of the process, in the C locale of the tests: no zone even with one set.
    void systemClockText()
    {
        QCOMPARE(platform::systemClock().formatTimeOfDay(QTime(23, 59, 58)), QStringLiteral("23:59:58"));
        QCOMPARE(platform::systemClock().formatTimeOfDay(QTime(0, 0, 1)), QStringLiteral("00:00:01"));
    }

    void shortFormatGetsSeconds_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ja_JP") << "ja_JP"
                               << "H:mm:ss";
        QTest::newRow("ko_KR") << "ko_KR"
                               << "AP h:mm:ss";
        QTest::newRow("en_US") << "en_US"
                               << "h:mm:ss AP";
        QTest::newRow("de_DE") << "de_DE"
                               << "HH:mm:ss";
        QTest::newRow("fi_FI, dots") << "fi_FI"
                                     << "H.mm.ss";
        QTest::newRow("fr_CA, a letter between hours and minutes") << "fr_CA"
                                                                   << "HH 'h' mm:ss";
    }
    void shortFormatGetsSeconds()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(platform::shortTimeFormatWithSeconds(QLocale(locale)), expected);
    }

    // Every locale's short format with seconds shows the seconds, once, without zone.
    void everyShortFormatShowsSeconds()
    {
        const QTime t(23, 59, 58);
        for (const QLocale& l :
            QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
            const QString format = platform::shortTimeFormatWithSeconds(l);
            const QString text = l.toString(t, format);
            const QString where = l.name() + QStringLiteral(": ") + format + QStringLiteral(" -> ") + text;
            QVERIFY2(text.count(l.toString(58)) == 1, qPrintable(where));
            QVERIFY2(!text.contains(QStringLiteral("UTC")) && !text.contains(QStringLiteral("GMT")), qPrintable(where));
        }
    }

    // The format the strip picks: the long one where it fits, else the short one with seconds.
    void formatChosen_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US keeps its long format") << "en_US"
                                                     << "h:mm:ss AP";
        QTest::newRow("de_DE keeps its long format") << "de_DE"
                                                     << "HH:mm:ss";
        QTest::newRow("ja_JP: units too wide") << "ja_JP"
                                               << "H:mm:ss";
        QTest::newRow("ko_KR: the day-period name leaves no room for seconds") << "ko_KR"
                                                                               << "HH:mm:ss";
    }
    void formatChosen()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        MainForm* m = shownStrip();
        const QLocale l(locale);
        const platform::ClockFormat chosen = platform::clockFormat(l, m->clockRoom());
        QCOMPARE(chosen.format, expected);
        QCOMPARE(chosen.locale, l);
        if (expected == platform::longTimeFormatWithoutZone(l))
            return;
        // It was chosen because the long one does not fit.
        QVERIFY(platform::widestTimeOfDay(l, platform::longTimeFormatWithoutZone(l), m->clockRoom())
            > m->clockRoom().pixels);
    }

    // Every locale Qt knows gets a format whose widest time fits the clock.
    void everyLocaleFits()
    {
        MainForm* m = shownStrip();
        const platform::TextRoom room = m->clockRoom();
        QVERIFY(room.pixels > 100);
        for (const QLocale& l :
            QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
            const platform::ClockFormat chosen = platform::clockFormat(l, room);
            const int widest = platform::widestTimeOfDay(chosen.locale, chosen.format, room);
            QVERIFY2(widest <= room.pixels,
                qPrintable(l.name() + QStringLiteral(": ") + chosen.format + QStringLiteral(" %1 px").arg(widest)));
        }
    }

    // The widest time of the day, in the format the strip picks, lies in the clock's
    // visible 1935 twips, measured where the box really places its text.
    void fitsTheVisiblePart_data()
    {
        QTest::addColumn<QString>("locale");
        for (const char* name : { "C", "en_US", "en_GB", "de_DE", "fr_FR", "es_ES", "ru_RU", "zh_CN", "pt_BR", "ja_JP",
                 "ko_KR", "zh_TW", "ar_EG", "hi_IN", "th_TH", "vi_VN", "fa_IR", "my_MM", "as_IN", "bn_BD" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void fitsTheVisiblePart()
    {
        QFETCH(QString, locale);
        MainForm* m = shownStrip();
        const QLocale l(locale);
        const platform::ClockFormat chosen = platform::clockFormat(l, m->clockRoom());
        for (QTime t : { QTime(23, 59, 58), QTime(12, 58, 58), QTime(10, 0, 0), QTime(0, 0, 0), QTime(20, 48, 48) }) {
            QLineEdit* box = m->clockBox();
            box->setText(chosen.toString(t));
            // The text's left end, where the cursor stands before its first character; the
            // box places its text when it paints.
            box->setCursorPosition(0);
            box->grab();
            const int left = box->mapTo(m, box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()).x();
            box->setCursorPosition(box->text().size());
            box->grab();
            const int right = box->mapTo(m, box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()).x();
            // Right to left, the first character stands at the right.
            const int start = qMin(left, right);
            const int end = qMax(left, right);
            QVERIFY2(start >= 0, qPrintable(box->text() + QStringLiteral(" starts at %1").arg(start)));
            QVERIFY2(end < twips::px(1935), qPrintable(box->text() + QStringLiteral(" ends at %1").arg(end)));
        }
    }

    // The strip's clock writes its tick in the chosen format (the process runs in the C locale).
    void tickUsesTheChosenFormat()
    {
        MainForm* m = shownStrip();
        QCOMPARE(platform::systemClock().formatTimeOfDayToFit(QTime(23, 59, 58), m->clockRoom()),
            QStringLiteral("23:59:58"));
        // A room too small for anything: the last resort, 24-hour ASCII digits.
        platform::TextRoom none = m->clockRoom();
        none.pixels = 1;
        const platform::ClockFormat lastResort = platform::clockFormat(QLocale(QStringLiteral("bn_BD")), none);
        QCOMPARE(lastResort.format, QStringLiteral("HH:mm:ss"));
        QCOMPARE(lastResort.toString(QTime(23, 59, 58)), QStringLiteral("23:59:58"));
    }

    void cleanup()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Form*>(w))
                delete w;
        m_scope.reset();
        m_mail.reset();
        m_fakes.reset();
        m_folders.reset();
    }

private:
    MainForm* shownStrip()
    {
        m_folders = std::make_unique<TestFolders>();
        m_fakes = std::make_unique<FakeServices>();
        m_mail = std::make_unique<RecordingMailClient>();
        m_scope = std::make_unique<platform::ScopedSeam<mail::MailClient>>(*m_mail);
        MainForm* m = use<MainForm>();
        m->show();
        if (!QTest::qWaitForWindowExposed(m))
            qFatal("the strip was not shown");
        return m;
    }

    std::unique_ptr<TestFolders> m_folders;
    std::unique_ptr<FakeServices> m_fakes;
    std::unique_ptr<RecordingMailClient> m_mail;
    std::unique_ptr<platform::ScopedSeam<mail::MailClient>> m_scope;
};

int main(int argc, char** argv)
{
    // The tests' own locale and a time zone that has a name.
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    installFontSubstitutes();
    TestClockFormat t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_clockformat.moc"
