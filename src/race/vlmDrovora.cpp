/*
 * Sets up the names of the timing places and gives other code direct access to the racing and
 * finished flags of each race slot. The flags live in RaceSlots inside the form, so the addresses
 * handed out are valid only as long as the form exists. The global form pointer is not set by the
 * constructor; the destructor clears it.
 */
#include "race/vlmDrovora.h"

TvlmDrovoraForm *vlmDrovoraForm = nullptr;

TvlmDrovoraForm::TvlmDrovoraForm(QWidget *parent) : QWidget(parent)
{
    // The position in the list is the source number: 0 is the finish, 1 gives "CP1", 2 gives
    // "CP2".
    SourceNames << QStringLiteral("Finish");
    for (int i = 1; i < SOURCE_COUNT; ++i)
        SourceNames << QStringLiteral("CP%1").arg(i);
}

TvlmDrovoraForm::~TvlmDrovoraForm()
{
    // Only the form the global points to clears it, so destroying another instance leaves the
    // pointer intact.
    if (vlmDrovoraForm == this)
        vlmDrovoraForm = nullptr;
}

bool *TvlmDrovoraForm::GetRaceActiveFlag(int slot)
{
    // The range is tested while the slot is still signed; -1 cast to size_t would be a huge index.
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return nullptr;
    return &RaceSlots[size_t(slot)].racing;
}

bool *TvlmDrovoraForm::GetRaceFinishFlag(int slot)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return nullptr;
    // The caller gets the flag itself, not a copy, and can change the slot's state through it. It
    // must test for null first.
    return &RaceSlots[size_t(slot)].finished;
}

bool TvlmDrovoraForm::HandleIAmHere(s_unit_data *)
{
    // The race screen admits no unit; the setup screen does.
    return false;
}

// ---- Least behaviour until the unit table, settings store and race clock
// ---- are available to the engine; completed with the time intake.

bool TvlmDrovoraForm::RaceStartCheck(s_unit_data *, const QByteArray &, quint32, quint32, quint8, quint32)
{
    return false;
}

void TvlmDrovoraForm::AddRadioRFIDRead(s_unit_data *, quint8, quint32, const QByteArray &) {}

bool TvlmDrovoraForm::ProcessUnitTrigger(s_unit_data *, quint32, quint32, quint8, quint16)
{
    return false;
}

void TvlmDrovoraForm::AddTimeForID(const QByteArray &, quint32, quint8, quint8, quint8, bool, bool, bool, quint16) {}

void TvlmDrovoraForm::ClearUnitRaceFlags(s_unit_data *) {}

void TvlmDrovoraForm::SetRaceClockOffset(int, qint32) {}

int TvlmDrovoraForm::GetUnitLaneBase(quint8)
{
    return 0;
}

void TvlmDrovoraForm::SetGateAlignment(qint32, quint16) {}

void TvlmDrovoraForm::UpdateRaceStatus() {}

void TvlmDrovoraForm::RFIDTagReceived(QObject *, const QByteArray &, quint32, quint8) {}

void TvlmDrovoraForm::SerialTagReceived(const QByteArray &) {}

void TvlmDrovoraForm::SendYouAreMineToAll() {}

int TvlmDrovoraForm::GetStartLane() const
{
    return 0;
}

int TvlmDrovoraForm::GetLaneCount() const
{
    return 0;
}

int TvlmDrovoraForm::GetStartGate() const
{
    return 0;
}

int TvlmDrovoraForm::GetGateCount() const
{
    return 0;
}
