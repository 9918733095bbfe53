// The clock's text: the locale's long time format without its time zone, and
// the room the strip leaves for it.
#include "app/Fonts.h"
#include "app/MainForm.h"
#include "app/Twips.h"
#include "platform/Clock.h"
#include "tests/support/FakeServices.h"
#include "tests/support/RecordingMailLibrary.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QFontMetrics>
#include <QtTest>

class TestClockFormat : public QObject {
    Q_OBJECT

private slots:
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

    // The widest time of the day fits the clock's visible 1935 twips.
    void fitsTheVisiblePart_data()
    {
        QTest::addColumn<QString>("locale");
        for (const char* name : { "C", "en_US", "en_GB", "de_DE", "fr_FR", "es_ES", "ru_RU", "zh_CN", "pt_BR" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void fitsTheVisiblePart()
    {
        QFETCH(QString, locale);
        TestFolders folders;
        FakeServices fakes;
        RecordingMailLibrary mail;
        platform::Services s;
        s.mail = &mail;
        platform::ScopedServices scope(s);
        MainForm* m = use<MainForm>();
        m->show();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        const QLocale l(locale);
        for (QTime t : { QTime(23, 59, 58), QTime(12, 58, 58), QTime(10, 0, 0), QTime(0, 0, 0) }) {
            QLineEdit* box = m->text1();
            box->setText(l.toString(t, platform::longTimeFormatWithoutZone(l)));
            // The text's left end, where the cursor stands before its first character; the
            // box places its text when it paints.
            box->setCursorPosition(0);
            box->grab();
            const int left = box->mapTo(m, box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()).x();
            QVERIFY2(left >= 0, qPrintable(box->text() + QStringLiteral(" starts at %1").arg(left)));
            box->setCursorPosition(box->text().size());
            box->grab();
            const int right = box->mapTo(m, box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()).x();
            QVERIFY2(right < twips::px(1935), qPrintable(box->text() + QStringLiteral(" ends at %1").arg(right)));
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Form*>(w))
                delete w;
    }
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
