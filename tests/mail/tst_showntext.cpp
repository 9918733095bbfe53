/*
 * Checks that mail::shownText drops control and bidirectional formatting characters from a text
 * and leaves the rest in place, one data row per group of characters.
 */
#include "mail/ShownText.h"

#include <QTest>

class TestShownText : public QObject {
    Q_OBJECT
private slots:
    void removes_data();
    void removes();
};

void TestShownText::removes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain text unchanged") << "-ERR [AUTH] Authentication failed."
                                          << "-ERR [AUTH] Authentication failed.";
    QTest::newRow("Japanese, Arabic and Hebrew letters kept")
        << QStringLiteral("認証失敗 خطأ שגיאה") << QStringLiteral("認証失敗 خطأ שגיאה");
    QTest::newRow("line feed and tab kept") << "a\nb\tc"
                                            << "a\nb\tc";
    // Shown with the override in force, the end would read backwards, as "invoiceexe.pdf"; without
    // it the real order "fdp.exe" shows.
    QTest::newRow("right-to-left override") << QStringLiteral("-ERR invoice\u202Efdp.exe") << "-ERR invoicefdp.exe";
    QTest::newRow("embeddings, overrides and their end")
        << QStringLiteral("\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee") << "abcde";
    QTest::newRow("isolates") << QStringLiteral("\u2066a\u2067b\u2068c\u2069") << "abc";
    QTest::newRow("marks") << QStringLiteral("x\u200Ey\u200Fz\u061C") << "xyz";
    // Only the escape character itself goes, so "[31m" stays as plain text. The carriage return
    // goes too, unlike line feed and tab. QStringLiteral keeps the text after the embedded NUL.
    QTest::newRow("C0 controls, escape and DEL") << QStringLiteral("a\u0000b\u001B[31mc\rd\u007F") << "ab[31mcd";
    QTest::newRow("C1 controls") << QStringLiteral("a\u0085b\u009Bc\u0080") << "abc";
    // U+200D is kept although its neighbours U+200E and U+200F are removed, so the removed range
    // must not start earlier.
    QTest::newRow("zero-width joiner and no-break space kept")
        << QStringLiteral("a\u200Db\u00A0c") << QStringLiteral("a\u200Db\u00A0c");
}

void TestShownText::removes()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(mail::shownText(text), shown);
}

QTEST_GUILESS_MAIN(TestShownText)

#include "tst_showntext.moc"
