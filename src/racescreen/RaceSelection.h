#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QWidget;
class RaceGridModel;
class RaceGridRegion;
class RaceSelectionPanel;
class TRaceEngine;
struct TRaceEntry;
struct s_gated_race_data;
struct s_race_data;

// What the race selection needs of the race screen.
class RaceSelectionHost
{
  public:
    virtual ~RaceSelectionHost() = default;
    virtual QWidget *Screen() = 0;
    // The panel whose boxes choose what is raced.
    virtual RaceSelectionPanel *SelectionBoxes() = 0;
    // Shows the race list's download progress.
    virtual RaceGridRegion *ProgressRegion() = 0;
    virtual RaceGridModel *ShownGrid() = 0;
    // The chosen items as the engine, the save and the prints read them.
    virtual QString EventBoxName() const = 0;
    virtual void SetEventBoxName(const QString &name) = 0;
    virtual void SetHeatAndDivision(const QString &heat, const QString &division) = 0;
    virtual void SetAgeAndGender(const QString &age, const QString &gender) = 0;
    virtual void SetComments(const QString &text) = 0;
    // The short race id of the title and the race files.
    virtual void SetEventNameText(const QString &text) = 0;
    virtual void UpdateTitle() = 0;
    virtual bool IsSinglePackEvent() const = 0;
    virtual void RecalculateTimes() = 0;
    virtual void FilterRaceGridRows() = 0;
    // The member list beside the race grid follows the age and gender boxes.
    virtual void FillMemberGrid() = 0;
    virtual void RefreshRaceScreen(bool reload) = 0;
    virtual bool WriteRecoveryFile() = 0;
    virtual void ShowBalloon(QWidget *at, const QString &title, const QString &text) = 0;
    virtual void HideBalloons() = 0;
};

// The race screen's race selection: the event list with its heat type,
// division, age and gender boxes, the Meet Manager start list and the web
// race list, the event name entry and the record hint. The engine reads the
// choice through the screen's box texts and the box state below, which these
// handlers keep current.
class RaceSelection : public QObject
{
  public:
    RaceSelection(RaceSelectionHost &host, TRaceEngine &engine, QObject *parent);

    // The race-selection boxes as the save checks them: item index, 0 = none chosen.
    int MeetManagerRaceIndex = 0;
    int RaceListIndex = 0;
    int RaceBoxIndex = 0;
    bool RaceBoxShown = false;
    bool EventListShown = true;
    int RaceTypeIndex = 0;
    // The event box's last chosen entry other than "Edit Events...".
    QString LastEventName;

    // Binds the panel's boxes and buttons to the handlers below.
    void ConnectHandlers();
    void LayoutRaceSelection();
    void LoadEventCombo();
    void ComboBoxEventChange();
    // One typed character of the event name; false when it is refused.
    bool EditEventNameKeyPress(QChar key);
    void ComboBoxMeetManagerChange();
    void ButtonOpenMeetManagerFileClick();
    void ButtonMembersClick();
    void EventSetupClick();
    void ButtonRaceListClick();
    void ButtonManageClick();
    void ComboBoxRaceListChange();
    void ComboBoxRaceLaneChange();
    void ComboBoxAgeGenderChange();
    void UpdateRecordHint();
    void ApplyRaceListRace(const std::shared_ptr<TRaceEntry> &race);
    // The start-list race chosen in the Meet Manager box; none for item 0.
    std::shared_ptr<s_gated_race_data> ChosenMeetManagerRace() const;
    // True unless the start-list members dialog shows its "Current Race" view.
    bool IsAllStartListMembersShown() const;
    // What the selection still lacks before a save; empty when nothing.
    QString SaveSelectionMessage() const;

    // The chosen start-list race's athletes name the CURRENT race's lanes.
    void LoadMeetManagerRace();
    // A typed text of a Meet Manager pack race names member 0 of the slot:
    // by start-list position or from the whole start list. The lane the
    // record takes from the "Current Race" view; -1 to keep its own.
    int NameStartListMember(s_race_data &race, const QString &text);

  private:
    // The engine's view of the boxes: what the save, the prints, the
    // intake's age/gender questions and the title read.
    void SyncSelectionFields();
    void RefreshUpdateHC();
    void ShowRaceListHint(const std::shared_ptr<TRaceEntry> &race);

    RaceSelectionHost &m_host;
    TRaceEngine &m_engine;
};
