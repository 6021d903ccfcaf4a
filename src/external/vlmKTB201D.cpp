/*
 * Turns the race printouts of a timing box into gated race records and appends them to a race
 * file. Received bytes and timeout ticks go to the Reader, which answers through callbacks set in
 * the constructor: one shows that data is coming in, one restores the status after an abandoned
 * printout and one takes the finished printout. printoutReceived then builds the record, appends
 * it and shows the outcome.
 */
#include "external/vlmKTB201D.h"

#include "core/TimeText.h"
#include "external/ExternalSourceTexts.h"
#include "external/KTBTexts.h"
#include "platform/PlatformClock.h"
#include "racescreen/CSVGated.h"

#include <QLabel>
#include <QLineEdit>

TvlmKTB201DForm *vlmKTB201DForm = nullptr;

TvlmKTB201DForm::TvlmKTB201DForm(QWidget *owner) : TvlmKTBReaderForm(QStringLiteral("KTB201D"), 1200, owner)
{
    setObjectName(QStringLiteral("vlmKTB201DForm"));
    // The first window becomes the shared instance; a further one leaves it alone, and the
    // destructor clears it only for its own window.
    if (!vlmKTB201DForm)
        vlmKTB201DForm = this;
    Reader.OnStarted = [this] { LabelStatus->setText(QStringLiteral("Receiving data")); };
    Reader.OnAbandoned = [this] { RefreshStatus(); };
    Reader.OnPrintout = [this](const s_KTB201D_printout &printout) { printoutReceived(printout); };
}

TvlmKTB201DForm::~TvlmKTB201DForm()
{
    if (vlmKTB201DForm == this)
        vlmKTB201DForm = nullptr;
}

void TvlmKTB201DForm::ReceiveBytes(const QByteArray &bytes)
{
    Reader.Feed(bytes);
}

void TvlmKTB201DForm::ReceiveTimeoutTick()
{
    Reader.TimeoutTick();
}

bool TvlmKTB201DForm::ReceiveBusy() const
{
    return Reader.Reading();
}

void TvlmKTB201DForm::BuildRaceRecord(const s_KTB201D_printout &printout, const s_ktb_choices &choices,
                                      const QDateTime &received, s_csv_gated &record)
{
    // The test for a repeated lane below relies on the lane cells being empty after this call.
    ThvGatedFile::InitRaceRecord(record);
    record.line[1][1] = printout.race_number;
    record.line[2][1] = GatedRecordDate(received.date());
    record.line[3][1] = LongTimeText(received.time());

    QString age = QStringLiteral("Open");
    QString gender = QStringLiteral("Open");
    QString splitAge, splitGender;
    if (SplitBoxAgeGroup(printout.age_gender, splitAge, splitGender)) {
        age = splitAge;
        gender = MapBoxGender(splitGender);
    }
    record.line[6][1] = age;
    record.line[6][3] = gender;
    // An event chosen in the window wins over the printed one; a printed code without a known name
    // is kept as it came.
    if (!choices.event.isEmpty()) {
        record.line[6][5] = choices.event;
    } else {
        const QString name = KTB201DEventName(printout.event);
        record.line[6][5] = name.isEmpty() ? printout.event : name;
    }

    for (const s_KTB201D_result &r : printout.results) {
        // The lane picks the record line, so it must lie within 1 to GATED_LANE_LAST before it is
        // used as an index.
        if (r.lane <= 0 || r.place <= 0 || r.lane > GATED_LANE_LAST)
            continue;
        s_csv_gated_row &l = record.line[GATED_HEAD_LINE + r.lane];
        if (!l[GATED_LANE].isEmpty())
            continue; // the first result for a lane wins
        l[GATED_LANE] = QString::number(r.lane);
        // Hundredths go in as milliseconds: 37 becomes 370.
        l[GATED_TIME] = FormatTimeHMSCentis(TimePartsToMs(0, r.minutes, r.seconds, r.hundredths * 10));
        l[GATED_PLACE] = QString::number(r.place);
    }

    record.line[4][1] = choices.race_type.isEmpty() ? QStringLiteral("Heat") : choices.race_type;
    record.line[4][7] = choices.division;
    record.line[6][7] = choices.comments;
    record.line[7][1] = choices.age_chosen ? choices.age : QString();
    record.line[7][3] = choices.gender_chosen ? choices.gender : QString();
}

void TvlmKTB201DForm::printoutReceived(const s_KTB201D_printout &printout)
{
    s_csv_gated record;
    // The choices are read before the comment box is emptied.
    BuildRaceRecord(printout, Choices(), PlatformClock::now(), record);
    EditComments->clear();
    if (RaceFileName.isEmpty())
        RaceFileName = DayRaceFileName();
    ShowAppendedRace(hvGatedFile && hvGatedFile->AppendRaceToFile(record, RaceFileName));
    RefreshStatus();
}
