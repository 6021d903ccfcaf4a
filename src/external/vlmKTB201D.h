#pragma once

// The 201D timing box reader window: reads the box's race printouts and
// appends each race to the day's gated race file.

#include "external/KTB201DPrintoutReader.h"
#include "external/KTBReaderForm.h"
#include "racefiles/KTBX01DData.h"

#include <QDateTime>

struct s_csv_gated;

class TvlmKTB201DForm : public TvlmKTBReaderForm
{
    Q_OBJECT

  public:
    explicit TvlmKTB201DForm(QWidget *owner = nullptr);
    ~TvlmKTB201DForm() override;

    // The race record of a printout: header from the printout and the
    // window's choices, one lane line per result (the first for a lane).
    static void BuildRaceRecord(const s_KTB201D_printout &printout, const s_ktb_choices &choices,
                                const QDateTime &received, s_csv_gated &record);

    KTB201DPrintoutReader Reader;

  protected:
    void ReceiveBytes(const QByteArray &bytes) override;
    void ReceiveTimeoutTick() override;
    bool ReceiveBusy() const override;

  private:
    void printoutReceived(const s_KTB201D_printout &printout);
};

extern TvlmKTB201DForm *vlmKTB201DForm;
