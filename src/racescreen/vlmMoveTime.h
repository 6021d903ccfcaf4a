#pragma once

#include "racescreen/RaceDialogFrame.h"

#include "race/RaceEngineRecords.h"

#include <QString>

class QComboBox;
class QLabel;
class TClickImage;
class THVImageButton;

// Moves the raw time of one time record to another member, checkpoint and
// lap: into an empty place (a new record for the chosen member), over the
// time of the record there, or swapped with it. Only raw times move; the
// caller recalculates laps and places when the dialog reports a change.
class TvlmMoveTimeForm : public RaceDialogFrame
{
    Q_OBJECT
  public:
    explicit TvlmMoveTimeForm(QWidget *owner = nullptr);
    ~TvlmMoveTimeForm() override;

    // Modal; true when a move, overwrite or swap was applied (also when the
    // dialog was then cancelled).
    bool ShowMoveTime(const TriggerRef &record, QList<s_member_group> &groups);
    void RefreshDestination();
    void ButtonOverwriteClick();
    void ButtonSwapClick();
    void ButtonCancelClick();

    QComboBox *ComboBoxMember = nullptr;
    QComboBox *ComboBoxCheckpoint = nullptr;
    QComboBox *ComboBoxLap = nullptr;
    QLabel *LabelTitle = nullptr;
    QLabel *LabelDestination = nullptr;
    THVImageButton *ButtonSwap = nullptr;
    THVImageButton *ButtonOverwrite = nullptr;
    THVImageButton *ButtonCancel = nullptr;
    TClickImage *ButtonClose = nullptr;

    TriggerRef Record;      // the record to move
    TriggerRef Destination; // the record at the chosen place, or none
    bool Changed = false;
    // Records made by a move into an empty place during the last run; the
    // caller puts them into its race.
    TriggerList NewRecords;
    // How a listed record's time is changed: the race screen sends the change
    // through its race engine, so that its places follow.
    std::function<void(const TriggerRef &, const std::function<void(s_RFID_trigger_data &)> &)> EditRecord =
        [](const TriggerRef &r, const std::function<void(s_RFID_trigger_data &)> &change) { change(*r); };

    static QString MoveTitle(const s_RFID_trigger_data &record);

  private:
    static QString MemberText(const s_member_data &member);
    QList<s_member_group> *FGroups = nullptr;
    QList<s_member_data_ptr> FMembers; // by member list item
    QList<quint32> FCheckpointSources; // source number of each checkpoint item
    bool FFilling = false;
};

extern TvlmMoveTimeForm *vlmMoveTimeForm;
