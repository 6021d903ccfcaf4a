#pragma once

// Two lines of 16 characters of free text for the radio clock unit, previewed
// as the clock shows them and repeated over the radio until it answers.

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class THVStringGrid;

constexpr int ClockTextLength = 32;

// The text as the clock shows it: letters, digits, '.', ':' and '*' kept,
// anything else a blank, padded with blanks or cut to 32 characters.
QString CleanClockText(const QString &text);
// The 32 payload bytes of the clock text message.
QByteArray ClockTextPayload(const QString &text);

class TClockTextForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TClockTextForm(QWidget *owner = nullptr);
    ~TClockTextForm() override;

    QLineEdit *Edit = nullptr;
    THVStringGrid *Preview = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QPushButton *ButtonSend = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QTimer *TimerFlash = nullptr; // 500 ms
    QTimer *TimerSend = nullptr;  // 250 ms

    bool FlashOn = false;
    int CursorPosition = 0; // characters typed; no cursor cell from 32 on

    void EditChange();
    void ButtonSendClick();
    void TimerFlashTimer();
    void TimerSendTimer();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void PaintPreview();
};

extern TClockTextForm *ClockTextForm;
