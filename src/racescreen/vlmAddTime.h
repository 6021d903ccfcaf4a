#pragma once

#include "racescreen/RaceDialogFrame.h"

#include <QString>
#include <QtGlobal>

#include <array>

class QLabel;
class QLineEdit;
class QRadioButton;
class TClickImage;

// The one modal dialog through which a duration is typed: a new time, a
// blanket time, a corrected time, a corrected lane time, a race clock or wave
// start time. Each entry operation picks the start values and the fields
// shown; the caller's variable is written only on a confirmed Save, so the
// caller tells Cancel from Save by the value it preset.
class TvlmAddTimeForm : public RaceDialogFrame
{
    Q_OBJECT
  public:
    explicit TvlmAddTimeForm(QWidget *owner = nullptr);
    ~TvlmAddTimeForm() override;

    void ShowAddTime(quint32 &result, const QString &title);
    void ShowBlanketTime(quint32 &result, const QString &title, bool &addChosen);
    void ShowEditTime(quint32 &result, const QString &title, int hours, int minutes, int seconds, int ms);
    void ShowEditLaneTime(quint32 &result, const QString &title, int minutes, int seconds, int ms);
    void ShowEditClockTime(quint32 &result, const QString &title, int hours, int minutes, int seconds, int ms);

    QLineEdit *EditHours = nullptr;        // 0 to 99
    QLineEdit *EditMinutes = nullptr;      // 0 to 59
    QLineEdit *EditSeconds = nullptr;      // 0 to 59
    QLineEdit *EditMilliseconds = nullptr; // hundredths, 0 to 99
    QRadioButton *RadioButtonAdd = nullptr;
    QRadioButton *RadioButtonSubtract = nullptr;
    QLabel *LabelTitle = nullptr;
    QLabel *LabelVersion = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonSave = nullptr;
    TClickImage *ButtonCancel = nullptr;

    bool HoursShown() const { return FHoursShown; }
    bool HundredthsShown() const { return FHundredthsShown; }

    void ButtonSaveClick();
    void ButtonCancelClick();
    // A field that lost the focus takes the nearest bound of its range.
    void EditExit(QLineEdit *field);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void Run(quint32 &result, const QString &title, std::array<int, 4> start, bool confirm);
    void SetHoursShown(bool shown);
    void SetHundredthsShown(bool shown);
    static int FieldMax(int index);

    std::array<QLineEdit *, 4> FFields{};        // hours, minutes, seconds, hundredths
    std::array<int, 4> FStart{};                 // the entry operation's start values
    std::array<QWidget *, 2> FHoursGroup{};      // label and ":" of the hours
    std::array<QWidget *, 2> FHundredthsGroup{}; // label and ":" of the hundredths
    bool FHoursShown = true;
    bool FHundredthsShown = true;
    bool FConfirm = true;
    quint32 *FResult = nullptr;
};

extern TvlmAddTimeForm *vlmAddTimeForm;
