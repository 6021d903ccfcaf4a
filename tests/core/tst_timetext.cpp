/*
 * Pins the exact text and numbers that the time, date, race title and ordinal functions give. Most
 * checks are Qt Test pairs: a `_data` method fills a table of rows and the method it is named
 * after runs once for each row. Formatting and parsing are also tied to each other by feeding
 * formatted text back to the parser. Checks that depend on the current moment set PlatformClock
 * first, and `cleanup` gives the system clock back. Times are quint32 milliseconds, so the range
 * ends at 4294967295, written 1193:02:47.295.
 */
#include "TestSupport.h"

#include "core/TimeText.h"
#include "platform/PlatformClock.h"
#include "radio/vlmSharedRace.h"

#include <array>

class TestTimeText : public QObject
{
    Q_OBJECT

    static QByteArray fieldBytes(const std::array<char, RaceTitleSize> &field)
    {
        // The length is given so that NUL bytes inside the field are kept; without it the copy
        // would end at the first NUL and the padding could not be compared.
        return QByteArray(field.data(), RaceTitleSize);
    }

  private slots:
    // Qt Test calls this after each data row too, so a check needing a fixed time has to set it in
    // its own body, as `raceTitles` does, and not in its `_data` method.
    void cleanup() { PlatformClock::useSystem(); }

    void raceTime_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<bool>("thousandths");
        QTest::addColumn<QString>("text");
        QTest::newRow("hours form") << qint64(3723450) << false << "01:02:03.45";
        QTest::newRow("one hour") << qint64(3600000) << false << "01:00:00.00";
        // Digits past the hundredths are cut, not rounded: rounding 59:59.999 would carry it into
        // the hours form.
        QTest::newRow("just under an hour") << qint64(3599999) << false << "59:59.99";
        QTest::newRow("minutes form") << qint64(754320) << false << "12:34.32";
        QTest::newRow("just over ten minutes") << qint64(600001) << false << "10:00.00";
        QTest::newRow("ten minutes") << qint64(600000) << false << "10:00.00";
        QTest::newRow("short minutes form") << qint64(83450) << false << "1:23.45";
        // The minutes form starts above 60000 ms, not at it: 60001 gives "1:00.00", while exactly
        // 60000 stays in seconds as "60.00". The limits at ten minutes and one hour differ, as
        // 600000 and 3600000 already take the longer form.
        QTest::newRow("just over a minute") << qint64(60001) << false << "1:00.00";
        QTest::newRow("a minute in seconds") << qint64(60000) << false << "60.00";
        QTest::newRow("seconds") << qint64(5120) << false << "05.12";
        QTest::newRow("zero") << qint64(0) << false << "00.00";
        QTest::newRow("thousandths") << qint64(83456) << true << "1:23.456";
        QTest::newRow("thousandths hours") << qint64(3723456) << true << "01:02:03.456";
        QTest::newRow("thousandths seconds") << qint64(5007) << true << "05.007";
        // As quint32, -1 becomes 4294967295 ms: 1193 hours are 4294800000, and the 167295 left
        // over are 2 minutes and 47.295 seconds.
        QTest::newRow("minus one is unsigned") << qint64(-1) << false << "1193:02:47.29";
    }
    void raceTime()
    {
        QFETCH(qint64, ms);
        QFETCH(bool, thousandths);
        QFETCH(QString, text);
        QCOMPARE(FormatRaceTime(quint32(ms), thousandths), text);
        // The short function takes no thousandths flag, so it is held to the rows in hundredths,
        // where both must give the same text.
        if (!thousandths)
            QCOMPARE(FormatRaceTimeShort(quint32(ms)), text);
    }

    void fixedForms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("HMS 60 hours") << "HMS" << qint64(216000000) << "60:00:00.00";
        QTest::newRow("HMS 100 hours") << "HMS" << qint64(360000000) << "100:00:00.00";
        QTest::newRow("HMS small") << "HMS" << qint64(5120) << "00:00:05.12";
        QTest::newRow("HMS thousandths small") << "HMSms" << qint64(5007) << "00:00:05.007";
        QTest::newRow("HMS thousandths 1000 hours") << "HMSms" << qint64(3600000000) << "1000:00:00.000";
        QTest::newRow("HMS thousandths largest") << "HMSms" << qint64(4294967295) << "1193:02:47.295";
        // The hours are dropped here, 1:02:03.45 becoming "02:03.45", whereas the SS form two rows
        // below keeps the whole time as seconds, 754.32.
        QTest::newRow("MMSS wraps hours") << "MMSS" << qint64(3723450) << "02:03.45";
        QTest::newRow("MSS") << "MSS" << qint64(5120) << "0:05.12";
        QTest::newRow("SS not wrapped") << "SS" << qint64(754320) << "754.32";
        // With 999 ms over, both this form and the tenths form must cut: rounding would give 04
        // seconds instead of "03" and "03.9".
        QTest::newRow("Whole") << "Whole" << qint64(3723999) << "01:02:03";
        QTest::newRow("Tenths") << "Tenths" << qint64(3723999) << "01:02:03.9";
        QTest::newRow("Trimmed zero") << "Trimmed" << qint64(0) << "0.00";
        QTest::newRow("Trimmed seconds") << "Trimmed" << qint64(5120) << "5.12";
        QTest::newRow("Trimmed minutes") << "Trimmed" << qint64(83450) << "1:23.45";
        QTest::newRow("Trimmed hours") << "Trimmed" << qint64(3723450) << "1:02:03.45";
        QTest::newRow("Trimmed ten seconds") << "Trimmed" << qint64(10000) << "10.00";
        QTest::newRow("Trimmed under a second") << "Trimmed" << qint64(500) << "0.50";
    }
    void fixedForms()
    {
        QFETCH(QString, form);
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        const quint32 t = quint32(ms);
        QString got;
        // A form name that matches no branch leaves `got` empty, so a mistyped row fails the
        // comparison instead of passing unnoticed.
        if (form == "HMS")
            got = FormatTimeHMSCentis(t);
        else if (form == "HMSms")
            got = FormatTimeHMS(t, true);
        else if (form == "MMSS")
            got = FormatTimeMMSSCentis(t);
        else if (form == "MSS")
            got = FormatTimeMSSCentis(t);
        else if (form == "SS")
            got = FormatTimeSSCentis(t);
        else if (form == "Whole")
            got = FormatTimeHMSWhole(t);
        else if (form == "Tenths")
            got = FormatTimeHMSTenths(t);
        else if (form == "Trimmed")
            got = FormatTimeTrimmedCentis(t);
        QCOMPARE(got, text);
    }

    void trimmedThousandths() { QCOMPARE(FormatTimeTrimmed(83456, true), QStringLiteral("1:23.456")); }

    void parseTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("s");
        QTest::addColumn<int>("ms");
        QTest::newRow("full") << "1:02:03.45" << 1 << 2 << 3 << 450;
        QTest::newRow("hundredths") << "12.34" << 0 << 0 << 12 << 340;
        QTest::newRow("tenths") << "12.5" << 0 << 0 << 12 << 500;
        QTest::newRow("thousandths") << "12.345" << 0 << 0 << 12 << 345;
        QTest::newRow("more digits cut") << "12.3456" << 0 << 0 << 12 << 345;
        // Fraction digits count by their place, so "05" is 50 ms and not 5, just as "5" in the
        // tenths row is 500.
        QTest::newRow("leading zero fraction") << "12.05" << 0 << 0 << 12 << 50;
        QTest::newRow("minutes and seconds") << "1:30" << 0 << 1 << 30 << 0;
        QTest::newRow("seconds only") << "5" << 0 << 0 << 5 << 0;
        QTest::newRow("empty") << "" << 0 << 0 << 0 << 0;
        // Of five numbers the second, third and fourth are expected as hours, minutes and seconds;
        // the first and the last have no effect.
        QTest::newRow("five numbers") << "1:2:3:4:5" << 2 << 3 << 4 << 0;
        QTest::newRow("not a number") << "ab:12" << 0 << 0 << 12 << 0;
        QTest::newRow("dot at the end") << "12." << 0 << 0 << 12 << 0;
        // The parts stay as typed: 90 seconds are not turned into 1 minute 30, though the total is
        // the same 90500 ms.
        QTest::newRow("no carrying over") << "0:90.5" << 0 << 0 << 90 << 500;
    }
    void parseTime()
    {
        QFETCH(QString, text);
        QFETCH(int, h);
        QFETCH(int, m);
        QFETCH(int, s);
        QFETCH(int, ms);
        // Starting from -1 shows that the parser writes all four parts, including those that come
        // out as zero.
        qint32 gh = -1, gm = -1, gs = -1, gms = -1;
        ParseTimeTextParts(text, gh, gm, gs, gms);
        QCOMPARE(gh, h);
        QCOMPARE(gm, m);
        QCOMPARE(gs, s);
        QCOMPARE(gms, ms);
        // The total is worked out in int before the cast, which holds for these small rows; the
        // largest is 3723450. A row near the top of the quint32 range would overflow it.
        QCOMPARE(ParseTimeTextMs(text), quint32(h * 3600000 + m * 60000 + s * 1000 + ms));
    }

    // Negative parts and totals past the millisecond range are no time, never
    // a wrapped one.
    void parseTimeRefusesOutOfRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("negative seconds") << "-5" << 0LL;
        QTest::newRow("negative minutes") << "1:-2:03" << 0LL;
        QTest::newRow("hours beyond range") << "99999:00:00" << 0LL;
        // This is 4294967296 ms, one more than quint32 holds, and would wrap to 0.
        QTest::newRow("just beyond range") << "1193:02:47.296" << 0LL;
        QTest::newRow("last in range") << "1193:02:47.295" << 4294967295LL;
    }
    void parseTimeRefusesOutOfRange()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        QCOMPARE(ParseTimeTextMs(text), quint32(ms));
        // In this table 0 marks a refused text. The number alone can't tell a refusal from a real
        // zero, but the normalised text can: it is empty for a refusal, while an empty input gives
        // "00:00:00.00".
        if (ms == 0)
            QCOMPARE(NormaliseTimeText(text), QString());
        else
            QVERIFY(!NormaliseTimeText(text).isEmpty());
    }

    void parseTimeRoundTripsFormatted_data()
    {
        QTest::addColumn<qint64>("ms");
        // These are multiples of 10 because the hundredths form loses the last digit; 5125 would
        // come back as 5120.
        for (qint64 ms : {0LL, 5120LL, 83450LL, 754320LL, 3723450LL, 216000000LL})
            QTest::newRow(qPrintable(QString::number(ms))) << ms;
    }
    void parseTimeRoundTripsFormatted()
    {
        QFETCH(qint64, ms);
        QCOMPARE(ParseTimeTextMs(FormatRaceTime(quint32(ms), false)), quint32(ms));
        // The added 7 puts a digit in the thousandths place, so 5120 becomes 5127 and has to
        // survive in the longer form.
        QCOMPARE(ParseTimeTextMs(FormatRaceTime(quint32(ms) + 7, true)), quint32(ms) + 7);
    }

    void normalise_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal");
        QTest::newRow("short") << "1:23.45"
                               << "00:01:23.45";
        QTest::newRow("seconds kept") << "90"
                                      << "00:00:90.00";
        QTest::newRow("thousandths shown as hundredths") << "3.456"
                                                         << "00:00:03.45";
        QTest::newRow("empty") << ""
                               << "00:00:00.00";
    }
    void normalise()
    {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QCOMPARE(NormaliseTimeText(text), normal);
    }

    void partsToMs()
    {
        QCOMPARE(TimePartsToMs(1, 2, 3, 450), 3723450u);
        QCOMPARE(TimePartsToMs(0, 0, -1, 0), 0u);
        // 2000 hours are 7200000000 ms, past the quint32 range, so the result is 0 like that of
        // the negative part above.
        QCOMPARE(TimePartsToMs(2000, 0, 0, 0), 0u);
    }

    void folderDate()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 12, 10), QTime(14, 5, 30)));
        QCOMPARE(FormatFolderDate(QDateTime(QDate(2019, 5, 16), QTime(9, 0))), QStringLiteral("16-05-2019"));
        // An invalid date, and 30-12-1899 in the next check, both fall back to today, which is the
        // day set on the clock above.
        QCOMPARE(FormatFolderDate(QDateTime()), QStringLiteral("10-12-2026"));
        QCOMPARE(FormatFolderDate(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), QStringLiteral("10-12-2026"));
        QCOMPARE(GetTodayFolderDate(), QStringLiteral("10-12-2026"));
    }

    void parseDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("year");
        const QDate may16(2019, 5, 16);
        QTest::newRow("day first") << "16-05-2019" << may16 << 16 << 5 << 2019;
        QTest::newRow("slashes") << "16/05/2019" << may16 << 16 << 5 << 2019;
        QTest::newRow("year first") << "2019-05-16" << may16 << 16 << 5 << 2019;
        // 16 can't be a month, so the first two numbers are read the other way round.
        QTest::newRow("month first") << "05-16-2019" << may16 << 16 << 5 << 2019;
        QTest::newRow("no separators") << "16052019" << QDate() << 0 << 0 << 0;
        // The parts are filled in even when the date is refused. Day 13 with month 0 fits the
        // month-first reading: 13 is taken as the day, and 31 is no month.
        QTest::newRow("month 13") << "31-13-2019" << QDate() << 13 << 0 << 2019;
        QTest::newRow("no such day") << "31-02-2019" << QDate() << 31 << 2 << 2019;
        QTest::newRow("29 February leap year") << "29-02-2020" << QDate(2020, 2, 29) << 29 << 2 << 2020;
        // A year that is refused comes back as 0, while the day and month read before it are kept.
        QTest::newRow("year out of range") << "01-01-1800" << QDate() << 1 << 1 << 0;
        QTest::newRow("empty") << "" << QDate() << 0 << 0 << 0;
        QTest::newRow("words") << "a-b-c" << QDate() << 0 << 0 << 0;
    }
    void parseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(int, day);
        QFETCH(int, month);
        QFETCH(int, year);
        // 99 is expected in no row, so a part that the parser leaves unwritten shows up as a
        // failure.
        quint16 d = 99, m = 99, y = 99;
        const QDateTime got = ParseDateText(text, d, m, y);
        QCOMPARE(got.isValid(), date.isValid());
        if (date.isValid())
            QCOMPARE(got, QDateTime(date, QTime(0, 0)));
        QCOMPARE(int(d), day);
        QCOMPARE(int(m), month);
        QCOMPARE(int(y), year);
        QCOMPARE(DateFromText(text), got);
    }

    void raceTitles_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("gated");
        QTest::addColumn<QByteArray>("bytes");
        // The title takes 28 of the 30 bytes and the rest is NUL. The explicit length keeps those
        // NULs in the expected value. With a five-digit number the title takes all 30 bytes,
        // leaving no terminator, so the field must not be read as a C string.
        QTest::newRow("gated race 7") << 7 << true << QByteArray("Race-007 - 10-12-26 - 14-05G\0\0", 30);
        QTest::newRow("non-gated race 7") << 7 << false << QByteArray("Race-007 - 10-12-26 - 14-05N\0\0", 30);
        QTest::newRow("race 12345 fills the field") << 12345 << true << QByteArray("Race-12345 - 10-12-26 - 14-05G");
    }
    void raceTitles()
    {
        QFETCH(int, number);
        QFETCH(bool, gated);
        QFETCH(QByteArray, bytes);
        PlatformClock::setNow(QDateTime(QDate(2026, 12, 10), QTime(14, 5, 59)));
        std::array<char, RaceTitleSize> field;
        // The filler proves that the unused end of the field is overwritten with NULs and not left
        // as it was.
        field.fill('#');
        MakeRaceTitle(field.data(), quint16(number), gated);
        QCOMPARE(fieldBytes(field), bytes);
    }

    void refreshKeepsCreationTimeWhileNumberAndDateHold()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 12, 10), QTime(14, 5)));
        std::array<char, RaceTitleSize> field{};
        MakeRaceTitle(field.data(), 7, true);
        const QByteArray made = fieldBytes(field);

        PlatformClock::advance(3 * 3600 * 1000); // later the same day
        // Same number and same day, so the title stays whole, with its 14-05 and its G, although
        // the clock now says 17:05.
        RefreshRaceTitle(field.data(), 7);
        QCOMPARE(fieldBytes(field), made);

        RefreshRaceTitle(field.data(), 8); // a new number
        // A rebuilt title carries the current time and no G or N at its end, so it has 27
        // characters and three NULs.
        QCOMPARE(fieldBytes(field), QByteArray("Race-008 - 10-12-26 - 17-05\0\0\0", 30));

        PlatformClock::advance(24 * 3600 * 1000); // the next day
        RefreshRaceTitle(field.data(), 8);
        QCOMPARE(fieldBytes(field), QByteArray("Race-008 - 11-12-26 - 17-05\0\0\0", 30));

        // A blank field holds no number or date to match, so it gets a new title.
        std::array<char, RaceTitleSize> empty{};
        RefreshRaceTitle(empty.data(), 12345);
        QCOMPARE(fieldBytes(empty), QByteArray("Race-12345 - 11-12-26 - 17-05\0", 30));
    }

    void ordinals_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("suffix");
        // 11, 12 and 13 take "th" despite their last digit, also after a hundred (111, 112), while
        // 101 goes back to "st".
        const QList<QPair<int, QString>> rows = {{1, "st"},   {2, "nd"},   {3, "rd"},   {4, "th"},  {11, "th"},
                                                 {12, "th"},  {13, "th"},  {21, "st"},  {22, "nd"}, {23, "rd"},
                                                 {101, "st"}, {111, "th"}, {112, "th"}, {0, "th"},  {-1, "th"}};
        for (const auto &r : rows)
            QTest::newRow(qPrintable(QString::number(r.first))) << r.first << r.second;
    }
    void ordinals()
    {
        QFETCH(int, n);
        QFETCH(QString, suffix);
        QCOMPARE(GetOrdinalSuffix(n), suffix);
        QCOMPARE(TvlmSharedRaceForm::GetOrdinalSuffix(n), suffix);
    }

    void appendOrdinal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("place") << "21"
                               << "21st";
        // Stricter than the plain suffix function, which gives "th" for 0 and -1: here text that
        // is not a positive number is left alone.
        QTest::newRow("zero unchanged") << "0"
                                        << "0";
        QTest::newRow("not a number") << "DNF"
                                      << "DNF";
        QTest::newRow("negative unchanged") << "-3"
                                            << "-3";
    }
    void appendOrdinal()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        // The functions change the text in place, so the second one needs its own copy, taken
        // before the first runs.
        QString viaRaceServices = text;
        AppendOrdinalSuffix(text);
        QCOMPARE(text, result);
        TvlmSharedRaceForm::AppendOrdinalSuffix(viaRaceServices);
        QCOMPARE(viaRaceServices, result);
    }

    void dayOrdinal()
    {
        QCOMPARE(GetDayOrdinalSuffix(QDateTime(QDate(2019, 5, 16), QTime(0, 0))), QStringLiteral("th"));
        QCOMPARE(GetDayOrdinalSuffix(QDateTime(QDate(2019, 5, 22), QTime(0, 0))), QStringLiteral("nd"));
        QCOMPARE(TvlmSharedRaceForm::GetDayOrdinalSuffix(QDateTime(QDate(2019, 5, 1), QTime(0, 0))),
                 QStringLiteral("st"));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source and not in
// a header.
VELMORA_TEST_MAIN(TestTimeText)
#include "tst_timetext.moc"
