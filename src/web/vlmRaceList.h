#pragma once

#include "web/vlmWeb.h"

#include <QDialog>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class THVStringGrid;

// One race of the day: its event and the results of its members. Entries
// hold copies of the web client's records, so a box item stays valid when
// the lists are downloaded again.
struct TRaceEntry
{
    bool HasEvent = false;
    s_event_guids Event;
    QList<s_event_result_guids> Results;
    bool IsEmpty() const { return !HasEvent && Results.isEmpty(); }
};
using TRaceEntryPtr = std::shared_ptr<TRaceEntry>;
Q_DECLARE_METATYPE(TRaceEntryPtr)

// The race list: today's events of the service as races (by race number),
// with member and result counts, filters, the separate selection boxes, the
// members of a race by lane, and the downloads of the lists. The race
// screen and the import screen register boxes of their own, which it fills
// the same way.
class TvlmRaceListForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmRaceListForm(QWidget *parent = nullptr);
    ~TvlmRaceListForm() override;

    void RefreshRaceList();
    void DownloadAllEvents(QLabel *label, QProgressBar *bar, TWebCallback done = {});
    void DownloadSelectedEvents(QComboBox *eventBox, QComboBox *typeBox, QComboBox *ageBox, QComboBox *genderBox,
                                QComboBox *raceBox, QLabel *label, QProgressBar *bar, TWebCallback done = {});
    // The race of the box's selected item; none for item 0 or no selection.
    static TRaceEntryPtr GetSelectedEntry(const QComboBox *box);
    // The text as a number; failing that, the characters from the sixth on
    // ("Race-12" gives 12); 0 when neither reads.
    static int ParseRaceNumber(const QString &text);
    void ShowForCombos(QComboBox *eventBox, QComboBox *typeBox, QComboBox *ageBox, QComboBox *genderBox,
                       QComboBox *raceBox);

    void FillRaceListBox(QComboBox *box, bool own);
    void AddEventRaces(QComboBox *box, bool own, const s_event_guids &event);
    bool PassesFilter(const TRaceEntry &entry) const;
    void RefreshSeparateBoxes();
    void FillSeparateBoxes(QComboBox *eventBox, QComboBox *typeBox, QComboBox *ageBox, QComboBox *genderBox,
                           QComboBox *raceBox, bool own);
    void ShowRaceMembers(const TRaceEntryPtr &entry);
    void DisableControls();
    void EnableControls();

    // Set by the calling screen: the lanes it has (0: no check) and its boxes.
    int LaneCount = 0;
    QPointer<QComboBox> RegisteredEventBox;
    QPointer<QComboBox> RegisteredTypeBox;
    QPointer<QComboBox> RegisteredAgeBox;
    QPointer<QComboBox> RegisteredGenderBox;
    QPointer<QComboBox> RegisteredRaceBox;
    QPointer<QComboBox> RegisteredRaceListBox;
    QPointer<QLabel> RegisteredManageLabel;
    QPointer<QLabel> RegisteredSyncLabel;

    bool NoSetupRaces = false;

    QComboBox *ComboBoxRaceList = nullptr;
    QComboBox *ComboBoxEvent = nullptr;
    QComboBox *ComboBoxType = nullptr;
    QComboBox *ComboBoxAges = nullptr;
    QComboBox *ComboBoxGenders = nullptr;
    QComboBox *ComboBoxRace = nullptr;
    QRadioButton *RadioButtonAll = nullptr;
    QRadioButton *RadioButtonSetupRaces = nullptr;
    QRadioButton *RadioButtonNonSetupRaces = nullptr;
    QRadioButton *RadioButtonRacesWithResults = nullptr;
    QCheckBox *CheckBoxSeparate = nullptr;
    THVStringGrid *MemberGrid = nullptr;
    QLabel *LabelNoEvents = nullptr;
    QLabel *LabelNoRacesSetup = nullptr;
    QLabel *LabelLaneWarning = nullptr;
    QPushButton *ButtonPopulate = nullptr;
    QPushButton *ButtonPopulateAll = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;

  public slots:
    void FormShow();
    void ButtonPopulateClick();
    void ButtonPopulateAllClick();
    void ComboBoxRaceListChange();
    void ComboBoxIndividualRaceListChange();
    void RadioButtonClick();
    void CheckBoxSeparateClick();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    enum class TFilter { All, SetupRaces, NonSetupRaces, RacesWithResults };
    TFilter Filter() const;
    static int ResultsWithValue(const TRaceEntry &entry);
    static bool HasValue(const TRaceEntry &entry, const s_event_result_guids &result);
    QString RaceTitle(const s_event_guids &event, int position) const;
    bool AskLongDownload(qsizetype count) const;
    void FinishDownloadAll(QComboBox *raceBox, TWebCallback done);

    QString PreselectedEvent;
    QString PreselectedType;
    QString PreselectedAge;
    QString PreselectedGender;
    QString PreselectedRace;
    bool Refreshing = false;
};

extern TvlmRaceListForm *vlmRaceListForm;
