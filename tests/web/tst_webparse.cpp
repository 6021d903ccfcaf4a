/*
 * Checks three static converters of TvlmWebForm that turn text into plain ints: ParseResultFormat,
 * ParseGender and ParseAge. Each test has a _data partner that Qt Test runs first to fill a table,
 * and the test body then runs once per row and fetches the columns by name. The names and types in
 * QFETCH must therefore match those given to addColumn. No form object or service is needed, and
 * no state passes from row to row.
 */
#include "TestSupport.h"

#include "web/vlmWeb.h"

// The conversions that the result, record and personal-best tests share.
class TestWebParse : public QObject
{
    Q_OBJECT
  private slots:
    void parseResultFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("value");
        // Time formats give milliseconds, so 12.34 seconds becomes 12340.
        QTest::newRow("seconds hundredths") << "12.34"
                                            << "ss.ss" << 12340;
        QTest::newRow("seconds tenths") << "12.3"
                                        << "ss.ss" << 12300;
        // Fractions are decimal: three digits are thousandths.
        QTest::newRow("seconds thousandths") << "12.345"
                                             << "ss.ms" << 12345;
        // Digits after the third are cut, not rounded: rounding would give 12346 here.
        QTest::newRow("fraction beyond thousandths") << "12.3456"
                                                     << "ss.ms" << 12345;
        QTest::newRow("minutes seconds tenths") << "1:02.5"
                                                << "m.ss.ss" << 62500;
        QTest::newRow("minutes seconds") << "10:15.25"
                                         << "mm.ss.ss" << 615250;
        QTest::newRow("hours") << "1:02:03.45"
                               << "hh.mm.ss.ss" << 3723450;
        QTest::newRow("three groups no fraction") << "1:02:03"
                                                  << "hh.mm.ss.ms" << 3723000;
        // Without a decimal point the groups count down from hours, whatever the format names: 7 *
        // 3600000 + 30 * 60000 = 27000000.
        QTest::newRow("two groups without point are hours and minutes") << "07:30"
                                                                        << "hh.mm.ss.ss" << 27000000;
        QTest::newRow("single group is hours") << "12"
                                               << "ss.ss" << 43200000;
        QTest::newRow("any separator") << "1-02.5"
                                       << "m.ss.ms" << 62500;
        QTest::newRow("no digits") << "abc"
                                   << "ss.ss" << 0;
        QTest::newRow("empty") << ""
                               << "ss.ss" << 0;
        // Metre formats give centimetres. A single decimal is tenths, so 5.6 and 5.60 both give
        // 560 while 5.06 gives 506.
        QTest::newRow("metres centimetres") << "5.60"
                                            << "m.cm" << 560;
        QTest::newRow("metres tenths") << "5.6"
                                       << "m.cm" << 560;
        QTest::newRow("metres single centimetres") << "5.06"
                                                   << "mm.mm" << 506;
        QTest::newRow("metres beyond centimetres") << "12.345"
                                                   << "mm.cm" << 1234;
        QTest::newRow("metres only") << "7"
                                     << "m.mm" << 700;
        // An unknown format gives 0, the same value as text without digits, so a caller cannot
        // tell either from a real zero.
        QTest::newRow("unknown format") << "12.34"
                                        << "points" << 0;
        QTest::newRow("format letter case counts") << "12.34"
                                                   << "SS.SS" << 0;
        // Long digit runs from a download cannot overflow.
        QTest::newRow("huge") << "99999999999999999999:00:00"
                              << "hh.mm.ss.ss" << std::numeric_limits<int>::max();
    }
    // The "huge" row has an hours group too big even for 64 bits, and the result must stop at the
    // largest int instead of wrapping round.
    void parseResultFormat()
    {
        QFETCH(QString, text);
        QFETCH(QString, format);
        QFETCH(int, value);
        QCOMPARE(TvlmWebForm::ParseResultFormat(text, format), value);
    }

    void parseGender_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::newRow("M") << "M" << 0;
        QTest::newRow("Male") << "Male" << 0;
        QTest::newRow("Boys") << "Boys" << 0;
        QTest::newRow("F") << "F" << 1;
        QTest::newRow("Female") << "Female" << 1;
        QTest::newRow("Girls") << "Girls" << 1;
        QTest::newRow("Mixed") << "Mixed" << 2;
        // Matching is case-sensitive. Code 3 is the fallback for unmatched text and stays distinct
        // from 2, which is Mixed.
        QTest::newRow("lower case") << "male" << 3;
        QTest::newRow("empty") << "" << 3;
        QTest::newRow("other") << "X" << 3;
    }
    void parseGender()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        QCOMPARE(TvlmWebForm::ParseGender(text), code);
    }

    void parseAge_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("age");
        QTest::newRow("number") << "12" << 12;
        QTest::newRow("negative") << "-4" << -4;
        QTest::newRow("zero") << "0" << 0;
        // 105 is the fallback for text that is not a whole number: U12 is not read as 12, and 12.5
        // is not cut to 12. Zero and negative numbers pass through unchanged.
        QTest::newRow("age group") << "U12" << 105;
        QTest::newRow("empty") << "" << 105;
        QTest::newRow("fraction") << "12.5" << 105;
    }
    void parseAge()
    {
        QFETCH(QString, text);
        QFETCH(int, age);
        QCOMPARE(TvlmWebForm::ParseAge(text), age);
    }
};

VELMORA_TEST_MAIN(TestWebParse)
#include "tst_webparse.moc"
