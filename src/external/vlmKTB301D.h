#pragma once

// The 301D timing box reader window: reads the box's race records and hands
// each lane or multi-lane race to the gated race file store, which appends it
// to the day's gated race file.

#include "external/KTB301DRecordReader.h"
#include "external/KTBReaderForm.h"

class TvlmKTB301DForm : public TvlmKTBReaderForm
{
    Q_OBJECT

  public:
    explicit TvlmKTB301DForm(QWidget *owner = nullptr);
    ~TvlmKTB301DForm() override;

    KTB301DRecordReader Reader;

  protected:
    void ReceiveBytes(const QByteArray &bytes) override;
    void ReceiveTimeoutTick() override;
    bool ReceiveBusy() const override;

  private:
    void raceReceived(const s_KTBX01D_data &race);
};

extern TvlmKTB301DForm *vlmKTB301DForm;
