#pragma once

// The saved-events screen: the races saved on each day, on this computer and
// as copies from other computers. A day is chosen from the day list and an
// entry from its race list: one saved race with its header and grid, or one
// of the four day-wide views. The races are the file store's cached races of
// the day, shared with the race save; a race changed here is written back
// through the store when the screen leaves it, unless it is still locked.
//
// The screen is composed of its regions (title bar, selector row, header
// boxes, notices, grids); this class keeps the entry points other units
// call and the state they share.

#include "core/ReturningScreen.h"
#include "race/RaceData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "savedevents/SavedRaceEntries.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <array>

class QComboBox;
class QTimer;
class TSavedEventsTitleBar;
class TSavedRaceGrids;
class TSavedRaceHeader;
class TSavedRaceNotices;
class TSavedRaceSelector;
class TWindowShell;
struct s_event_data;

class TvlmDrovoraSavedEventsForm : public TReturningScreen
{
    Q_OBJECT

  public:
    // The race list's day-wide entries before the races.
    static constexpr int FixedEntries = 4;

    explicit TvlmDrovoraSavedEventsForm(QWidget *owner = nullptr);
    ~TvlmDrovoraSavedEventsForm() override;

    // --- Entry points of other units ---------------------------------------
    // Rebuilds the view after a change of settings, members or events.
    void RefreshView(bool reloadMembers);
    // A tag of the desktop reader while this screen is the active window.
    void HandleRFIDTag(const QString &tag);
    // The race save has written `race`: a race of the shown day is listed
    // again, with the shown race still chosen.
    void ReloadIfRaceShown(const s_race_info &race);
    // Highest heat number above 0 of the listed races with this key; 0 when none.
    int GetHighestEntryNumber(const QString &event, const QString &heat, const QString &division, const QString &age,
                              const QString &gender) const;
    void RenumberEntries();
    // "(" start type ")" of the shown race, or empty.
    QString GetStartTypeText() const;

    // --- Days ----------------------------------------------------------------
    void FillDayList();
    void FillDayListFrom(const QString &folder, const QString &fileName);
    void LoadDayRaces(bool newDay);
    void ChangeDay() { LoadDayRaces(true); }
    // Opens any day file; `path` is what the file dialog gave.
    void SelectDayFile(const QString &path);

    // --- Race list and entries ---------------------------------------------
    void InsertRaceEntry(const RaceInfoRef &race, int position);
    void AddRaceEntry(const RaceInfoRef &race) { InsertRaceEntry(race, 0); }
    void UpdateRaceEntryText(int index);
    RaceInfoRef RaceOfEntry(int index) const;
    void ShowMissingEntries();
    void RefreshRaceHeader(bool reloadEvents);

    // --- Locks, watch and saving --------------------------------------------
    void SaveShownRace();
    void LockedClick();
    void TimerCheckFileTimer();
    void HideFileMessages();
    // A change made on this screen: the race is written when the screen leaves it.
    void MarkRaceChanged(s_race_info *race);
    bool IsRaceChanged(const s_race_info *race) const { return ChangedRaces.contains(race); }

    // --- Handlers ------------------------------------------------------------
    void ComboBoxDateChange();
    void ComboBoxRaceChange();
    void ButtonPrevRaceClick();
    void ButtonNextRaceClick();
    void ButtonSelectFileClick();
    void ButtonSettingsClick();
    void EditCommentsChange();
    void LabelFileNameClick();
    void TimerComboBoxCheckTimer();

    // After a result upload: a record is uploaded when a reply row carries
    // its ID as member number; every other record of the list is not. No
    // reply list leaves every record not uploaded.
    static void MarkUploadedEntries(const TriggerList *list, const QList<s_event_data> *replies);

    // --- Regions -------------------------------------------------------------
    TSavedEventsTitleBar *TitleBar = nullptr;
    TSavedRaceSelector *Selector = nullptr;
    TSavedRaceHeader *Header = nullptr;
    TSavedRaceNotices *Notices = nullptr;
    TSavedRaceGrids *Grids = nullptr;
    // Short names of the lists every Part uses.
    QComboBox *ComboBoxDate = nullptr;
    QComboBox *ComboBoxRace = nullptr;

    // --- State -----------------------------------------------------------------
    bool RaceEditable = false;
    int ShownRaceType = 0;
    int ShownLaneCount = 0;
    bool ShownLapAndWaveTimes = false;
    bool EditorOpen = false; // no cell editor yet: the grids are read only
    bool FileWatchEnabled = false;
    QStringList StatusList;
    QStringList EventList;
    bool ScreenShown = false;
    bool DayLoading = false;
    bool RaceChanging = false;
    int ShownDayIndex = -1;
    int ShownRaceIndex = -1;
    FileInfoRef DayFileInfo;
    RaceListRef DayRaces; // the store's cached races of the loaded day
    RaceInfoRef ShownRace;
    TriggerList ShownTimeRecords;
    std::array<int, 12> ConsolidatedColumnWidths{};
    // Races changed on this screen and not written yet.
    QSet<const s_race_info *> ChangedRaces;
    bool MissingShown = false;

    QTimer *TimerCheckFile = nullptr;
    QTimer *TimerComboBoxCheck = nullptr;
    TWindowShell *Shell = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void FormShow();
    void FormClose();
    void writeRace(s_race_info &race, bool withRaceFile);
    void showLockOf(const s_race_info &race);
    void dropFocus();
    // Day list items carry an index into this list.
    QList<FileInfoRef> m_days;
    bool m_checkingFile = false;
};

extern TvlmDrovoraSavedEventsForm *vlmDrovoraSavedEventsForm;
