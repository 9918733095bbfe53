/*
 * Checks numericValue, which turns text into a double, and numberText, which turns a double into
 * plain decimal text. A _data method lists the rows, and QTest runs the test of the same name once
 * per row, fetching the columns by their names. The first two tests take one direction each
 * against fixed results; the last sends a number through numberText and back through numericValue,
 * so it needs both to agree.
 */
#include "settings/NumericValue.h"

#include <QTest>

#include <cfloat>

class TestNumericValue : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void writtenTextReadsBack_data();
    void writtenTextReadsBack();
};

void TestNumericValue::reads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    // Reading ends at the first character that does not fit and keeps the value so far, so 12abc
    // gives 12. With no digit before that point, as in abc, the result is 0.
    QTest::newRow("letters after digits") << "12abc" << 12.0;
    QTest::newRow("one") << "1" << 1.0;
    QTest::newRow("leading zeros") << "007" << 7.0;
    QTest::newRow("plus sign") << "+5" << 5.0;
    QTest::newRow("minus sign") << "-5" << -5.0;
    QTest::newRow("two signs") << "+-5" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("decimal fraction") << "1.5" << 1.5;
    QTest::newRow("point first") << ".5" << 0.5;
    QTest::newRow("minus point first") << "-.25" << -0.25;
    QTest::newRow("point last") << "5." << 5.0;
    QTest::newRow("lone point") << "." << 0.0;
    QTest::newRow("point then letter") << ".x" << 0.0;
    QTest::newRow("second point stops") << "1.2.3" << 1.2;
    QTest::newRow("comma stops") << "1,000" << 1.0;
    QTest::newRow("exponent E") << "1E3" << 1000.0;
    QTest::newRow("exponent e") << "1e3" << 1000.0;
    // D marks an exponent just as E does: 25D-1 is 25 times 10 to the power -1, so 2.5.
    QTest::newRow("exponent D") << "25D-1" << 2.5;
    QTest::newRow("exponent d") << "2d2" << 200.0;
    QTest::newRow("exponent plus") << "1.5E+2" << 150.0;
    QTest::newRow("exponent without digits") << "7E" << 7.0;
    QTest::newRow("exponent sign without digits") << "7E-" << 7.0;
    QTest::newRow("other letter is no exponent") << "7F2" << 7.0;
    QTest::newRow("exponent then point") << "1E2.5" << 100.0;
    // Blanks, tabs and line feeds are skipped even between digits, while a carriage return or a
    // no-break space ends the number.
    QTest::newRow("blanks between digits") << " 1 2 3 " << 123.0;
    QTest::newRow("blank after sign") << "- 5" << -5.0;
    QTest::newRow("tabs and line feeds") << "\t1\n2\t" << 12.0;
    QTest::newRow("blank inside exponent") << "1 E 2" << 100.0;
    QTest::newRow("carriage return stops") << "1\r2" << 1.0;
    QTest::newRow("no-break space stops") << QStringLiteral("1\u00A02") << 1.0;
    QTest::newRow("full-width digit is no digit") << QStringLiteral("\uFF11") << 0.0;
    QTest::newRow("hex") << "&H1F" << 31.0;
    QTest::newRow("hex lower case") << "&hff" << 255.0;
    QTest::newRow("hex with blank") << "& H 10" << 16.0;
    // Hex digits are not taken as a signed 16-bit value, which would make FFFF -1.
    QTest::newRow("hex FFFF is not negative") << "&HFFFF" << 65535.0;
    QTest::newRow("hex stops at non-digit") << "&H1G" << 1.0;
    QTest::newRow("hex without digits") << "&H" << 0.0;
    QTest::newRow("hex has no fraction") << "&H1.8" << 1.0;
    QTest::newRow("octal") << "&O17" << 15.0;
    QTest::newRow("octal lower case") << "&o10" << 8.0;
    QTest::newRow("octal stops at 8") << "&O78" << 7.0;
    QTest::newRow("ampersand alone") << "&" << 0.0;
    QTest::newRow("ampersand digits") << "&12" << 0.0;
    QTest::newRow("sign before hex") << "-&H10" << 0.0;
    QTest::newRow("sign after hex prefix") << "&H-10" << 0.0;
    // Values beyond the range of a double are held at the largest finite one, so no infinity comes
    // out.
    QTest::newRow("overflow saturates") << "1E400" << DBL_MAX;
    QTest::newRow("negative overflow saturates") << "-1E400" << -DBL_MAX;
    QTest::newRow("underflow is zero") << "1E-400" << 0.0;
    QTest::newRow("huge exponent digits") << "1E99999999999999999999" << DBL_MAX;
    QTest::newRow("negative zero") << "-0" << 0.0;
}

void TestNumericValue::reads()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    const double value = numericValue(text);
    QCOMPARE(value, expected);
    // -0.0 equals 0.0 in the comparison above, so only the sign bit shows a negative zero. Text
    // such as -0 has to give the plain one.
    QVERIFY(!std::signbit(value) || expected < 0);
}

void TestNumericValue::writes_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("ten") << 10.0 << "10";
    QTest::newRow("hundred") << 100.0 << "100";
    QTest::newRow("negative") << -30.0 << "-30";
    QTest::newRow("fraction") << 0.5 << "0.5";
    QTest::newRow("large whole number") << 1e20 << "100000000000000000000";
    QTest::newRow("small fraction") << 1e-7 << "0.0000001";
    // NaN has no decimal digits, so it is written as 0.
    QTest::newRow("not a number") << std::nan("") << "0";
}

void TestNumericValue::writes()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(numberText(value), expected);
}

void TestNumericValue::writtenTextReadsBack_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("score") << 1230.0;
    QTest::newRow("fraction") << 0.1;
    QTest::newRow("negative fraction") << -2.75;
    // The two ends of the range give the longest texts: 309 digits before the point here, and 324
    // places after it for 5e-324.
    QTest::newRow("largest") << DBL_MAX;
    QTest::newRow("tiny") << 5e-324;
}

void TestNumericValue::writtenTextReadsBack()
{
    QFETCH(double, value);
    const QString text = numberText(value);
    // numericValue accepts exponents, so the round trip alone would not notice one in the text.
    QVERIFY(!text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('E')));
    QCOMPARE(numericValue(text), value);
}

QTEST_GUILESS_MAIN(TestNumericValue)
#include "tst_numericvalue.moc"
