#pragma once

// The "FDY-8100U" and "Integrated" readers (one class for both): the R2000's
// A0 frame with a real-time inventory, no region, antenna 0 always, and the
// tag event raised as soon as the tag is decoded.

#include "rfid/RFIDReader.h"

struct s_a0_frame;

class TvlmRFIDFDY8100UInterfaceForm : public TvlmRFIDReader
{
    Q_OBJECT
  public:
    explicit TvlmRFIDFDY8100UInterfaceForm(QObject *parent = nullptr);

    // The receive buffer holds 100 data bytes: a longer frame is dropped unread.
    static constexpr int MaxLen = 103;

    bool Capturing = false;

    static QByteArray InventoryCommand();

    QTimer *TimerStartCapture = nullptr; // 100 ms
  public slots:
    void TimerStartCaptureTimer();

  protected:
    void ParseFrames() override;
    void StartInventory() override;
    void StopInventory() override;

  private:
    void HandleFrame(const s_a0_frame &frame);
};

extern TvlmRFIDFDY8100UInterfaceForm *vlmRFIDFDY8100UInterfaceForm;
