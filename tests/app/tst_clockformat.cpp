// The clock's text: the locale's long time format without its time zone, or its
// short one with seconds where the long one does not fit the room the strip leaves.
#include "app/Wiring.h"
#include "platform/ClockFormat.h"
#include "strip/MainForm.h"
#include "system/RealServices.h"
#include "tests/support/FakeServices.h"
#include "tests/support/RecordingMailClient.h"
#include "tests/support/TempDir.h"
#include "ui/Fonts.h"
#include "ui/PictureBox.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QFontMetrics>
#include <QSet>
#include <QTest>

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

    // The format the strip picks: the long one where it fits, else the short one with
    // seconds, else 24-hour time.
    void formatChosen_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US: \"12:59:59 PM\" runs under the icon") << "en_US"
                                                                    << "HH:mm:ss";
        QTest::newRow("en_GB keeps its long format") << "en_GB"
                                                     << "HH:mm:ss";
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

    // Every locale Qt knows gets a format whose every time of day fits the clock,
    // measured here: every hour with every minute (and the same second), and the
    // widest of these with every second.
    void everyLocaleFits()
    {
        MainForm* m = shownStrip();
        const platform::TextRoom room = m->clockRoom();
        QVERIFY(room.pixels > 100);
        QSet<QString> measured;
        QStringList faults;
        for (const QLocale& l :
            QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
            const platform::ClockFormat chosen = platform::clockFormat(l, room);
            // A time's text depends on the format, the digits and the day-period names
            // (where the format shows them) only.
            QString key = chosen.format + u'|' + chosen.locale.zeroDigit();
            if (chosen.format.contains(u'a', Qt::CaseInsensitive))
                key += u'|' + chosen.locale.amText() + u'|' + chosen.locale.pmText();
            if (measured.contains(key))
                continue;
            measured.insert(key);
            const Widest w = widestOverTheDay(chosen, room);
            if (w.pixels > room.pixels)
                faults << QStringLiteral("%1 \"%2\" %3 px").arg(l.name(), chosen.toString(w.time)).arg(w.pixels);
        }
        qInfo("%lld distinct clocks measured", qsizetype(measured.size()));
        QVERIFY(measured.size() >= 5);
        QVERIFY2(faults.isEmpty(),
            qPrintable(QStringLiteral("%1 texts wider than %2 px: ").arg(faults.size()).arg(room.pixels)
                + faults.mid(0, 8).join(QStringLiteral("; "))));
    }

    // A format whose widest time fills the room exactly is taken; one pixel less, it is not.
    void aFormatThatFillsTheRoomIsTaken_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US, with the day period") << "en_US";
        QTest::newRow("ja_JP, with units") << "ja_JP";
        QTest::newRow("ko_KR, the day period in front") << "ko_KR";
        QTest::newRow("ar_EG, Arabic digits") << "ar_EG";
        QTest::newRow("ms_MY, the afternoon's name wider than the morning's") << "ms_MY";
    }
    void aFormatThatFillsTheRoomIsTaken()
    {
        QFETCH(QString, locale);
        MainForm* m = shownStrip();
        const QLocale l(locale);
        const QString longFormat = platform::longTimeFormatWithoutZone(l);
        platform::TextRoom room = m->clockRoom();
        room.pixels = widestOverTheDay({ l, longFormat }, room).pixels;
        QCOMPARE(platform::clockFormat(l, room).format, longFormat);
        --room.pixels;
        QVERIFY(platform::clockFormat(l, room).format != longFormat);
    }

    // In every locale Qt knows, the widest times of the day, in the format the
    // strip picks and drawn by the real clock box in its real font, leave ink
    // only between the always-on-top icon and the check-mail icon.
    void everyLocaleDrawsBetweenTheIcons()
    {
        MainForm* m = shownStrip();
        QLineEdit* box = m->clockBox();
        const int from = m->alwaysOnTopIcon()->geometry().right() + 1;
        const int to = m->checkMailIcon()->geometry().left();
        QCOMPARE(from, twips::px(315));
        QCOMPARE(to, twips::px(2040));
        const QFontMetrics metrics(box->font());
        const platform::TextRoom room = m->clockRoom();
        QStringList faults;
        int drawn = 0;
        for (const QLocale& l :
            QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
            const platform::ClockFormat chosen = platform::clockFormat(l, room);
            // The widest minute in this locale's digits, for minutes and seconds.
            const auto twoDigits = [&](int n) { return l.toString(QTime(0, n), QStringLiteral("mm")); };
            int wide = 0;
            for (int n = 0; n < 60; ++n)
                if (metrics.horizontalAdvance(twoDigits(n)) > metrics.horizontalAdvance(twoDigits(wide)))
                    wide = n;
            // Every hour (two-digit hours, day-period names), plus the times the
            // strip is known to have drawn too wide.
            QList<QTime> times { QTime(10, 0, 0), QTime(12, 59, 59), QTime(12, 46, 19) };
            for (int h = 0; h < 24; ++h)
                times << QTime(h, wide, wide);
            for (QTime t : times) {
                box->setText(chosen.toString(t));
                const Ink ink = inkOf(box, m);
                ++drawn;
                if (ink.left < from || ink.right >= to)
                    faults << QStringLiteral("%1 \"%2\" ink %3..%4")
                                  .arg(l.name(), box->text())
                                  .arg(ink.left)
                                  .arg(ink.right);
            }
        }
        QVERIFY(drawn > 10000);
        QVERIFY2(faults.isEmpty(),
            qPrintable(QStringLiteral("%1 texts outside %2..%3, e.g. ").arg(faults.size()).arg(from).arg(to - 1)
                + faults.mid(0, 8).join(QStringLiteral("; "))));
    }

    // The pixel check itself sees a text that starts under the icon.
    void inkCheckSeesTheIcon()
    {
        MainForm* m = shownStrip();
        QLineEdit* box = m->clockBox();
        box->setText(QStringLiteral("12:46:19 PM 12:46:19 PM"));
        QVERIFY(inkOf(box, m).left < m->alwaysOnTopIcon()->geometry().right() + 1);
        box->setText(QStringLiteral("00:00:00"));
        const Ink ink = inkOf(box, m);
        QVERIFY(ink.left > m->alwaysOnTopIcon()->geometry().right());
        QVERIFY(ink.right < m->checkMailIcon()->geometry().left());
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
    // The widest text of a clock format over the whole day, in the room's font.
    struct Widest {
        int pixels = 0;
        QTime time;
    };
    static Widest widestOverTheDay(const platform::ClockFormat& format, const platform::TextRoom& room)
    {
        Widest widest;
        const auto measure = [&](QTime t) {
            if (const int w = room.width(format.toString(t)); w > widest.pixels)
                widest = { w, t };
        };
        for (int h = 0; h < 24; ++h)
            for (int m = 0; m < 60; ++m)
                measure(QTime(h, m, m));
        const QTime widestMinute = widest.time;
        for (int s = 0; s < 60; ++s)
            measure(QTime(widestMinute.hour(), widestMinute.minute(), s));
        return widest;
    }

    // The columns, in the strip's coordinates, where the clock box draws its text.
    struct Ink {
        int left = 0;
        int right = -1;
    };
    static Ink inkOf(QLineEdit* box, QWidget* strip)
    {
        const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal scale = image.devicePixelRatio();
        int left = image.width();
        int right = -1;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                // The text is green on the strip's dark red: any green is text.
                if (qGreen(line[x]) > 48) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
        }
        if (right < 0)
            return {};
        return { box->mapTo(strip, QPoint(int(left / scale), 0)).x(),
            box->mapTo(strip, QPoint(int(right / scale), 0)).x() };
    }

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
