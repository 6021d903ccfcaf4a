/*
 * Feeds the bytes of a timing box to a record reader and has each race it delivers saved to a race
 * file. The reader works through callbacks set in the constructor, which supply the window's
 * choices, mark a line end, report a short record and hand over a race.
 */
#include "external/vlmKTB301D.h"

#include "platform/DialogGateway.h"
#include "racescreen/CSVGated.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

TvlmKTB301DForm *vlmKTB301DForm = nullptr;

TvlmKTB301DForm::TvlmKTB301DForm(QWidget *owner) : TvlmKTBReaderForm(QStringLiteral("KTB301D"), 57600, owner)
{
    setObjectName(QStringLiteral("vlmKTB301DForm"));
    if (!vlmKTB301DForm)
        vlmKTB301DForm = this;
    Reader.Choices = [this] { return Choices(); };
    Reader.OnLineEnd = [this] {
        LabelStatus->setText(QStringLiteral("Processing"));
        EditComments->clear();
    };
    Reader.OnShortRecord = [this] {
        DialogGateway::message(QStringLiteral("Wrong data stream format"), QString(), QMessageBox::Ok, QMessageBox::Ok,
                               DialogGateway::Icon::Critical);
        RefreshStatus();
    };
    Reader.OnRace = [this](const s_KTBX01D_data &race) { raceReceived(race); };
}

TvlmKTB301DForm::~TvlmKTB301DForm()
{
    if (vlmKTB301DForm == this)
        vlmKTB301DForm = nullptr;
}

void TvlmKTB301DForm::ReceiveBytes(const QByteArray &bytes)
{
    LabelStatus->setText(QStringLiteral("Receiving data"));
    Reader.Feed(bytes);
    // While a record is only partly read, the receiving text stays.
    if (!Reader.Reading())
        RefreshStatus();
}

void TvlmKTB301DForm::ReceiveTimeoutTick()
{
    Reader.TimeoutTick();
}

bool TvlmKTB301DForm::ReceiveBusy() const
{
    return Reader.Reading();
}

void TvlmKTB301DForm::raceReceived(const s_KTBX01D_data &race)
{
    if (!hvGatedFile)
        return;
    if (RaceFileName.isEmpty())
        RaceFileName = DayRaceFileName();
    // Growth of the file counts as success. A file that does not exist yet has size 0, so the
    // first race of a new file counts too. The second QFileInfo must be a new one, since the class
    // caches what it has read.
    const qint64 before = QFileInfo(RaceFileName).size();
    hvGatedFile->SaveRaceData(RaceFileName, race);
    ShowAppendedRace(QFileInfo(RaceFileName).size() > before);
    RefreshStatus();
}
