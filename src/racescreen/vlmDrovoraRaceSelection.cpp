// The race screen's race selection: the event list with its heat type,
// division, age and gender boxes, the Meet Manager start list and the web
// race list, the event name entry and the record hint. The engine reads the
// choice through the screen's box fields, which these handlers keep current.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "racefiles/GatedRaceData.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/RaceViewLog.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"
#include "racescreen/vlmMeetManagerMembers.h"
#include "racescreen/vlmRecords.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "setup/vlmDrovoraEventSetup.h"
#include "web/vlmRaceList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {

// LoadEventCombo passes one of these two to FillEventComboBox: the second for race types 1, 3 and
// 5, the first for the other types.
constexpr quint8 GatedListType = 0x02;
constexpr quint8 NonGatedListType = 0x04;
// The same constant is added as the last item and compared in IsEditEventsItem, so the entry is
// still recognised if its wording changes.
const QString kEditEvents = QStringLiteral("Edit Events...");

// Position and text must both match, so an event that merely shares the name higher up the list is
// not taken for the command. The count test is needed because an empty box has index -1, which
// equals its count minus one.
bool IsEditEventsItem(const QComboBox *box)
{
    return box->count() > 0 && box->currentIndex() == box->count() - 1 && box->currentText() == kEditEvents;
}

// The chosen text of a box whose first item is its prompt; empty for none.
QString ChosenText(const QComboBox *box)
{
    // Index 0 is the prompt and -1 means nothing is selected; both give an empty text.
    return box->currentIndex() > 0 ? box->currentText() : QString();
}

// Keeps the order of first appearance and drops empty texts, so eight lanes with the same gender
// leave a single entry.
void AddOnce(QStringList &list, const QString &text)
{
    if (!text.isEmpty() && !list.contains(text))
        list << text;
}

} // namespace

// The engine's view of the boxes: what the save, the prints, the intake's
// age/gender questions and the title read.
static void SyncSelectionFields(TvlmDrovoraForm *form)
{
    // Every field is read afresh from the panel, so this can run after any change. The tests use
    // isHidden, a widget's own hidden state, rather than isVisible, which would also turn false
    // whenever the whole screen is not on display.
    const RaceSelectionPanel *p = form->SelectionPanel;
    // The "Edit Events..." entry is a command, so it must never reach the engine as an event name.
    form->EventBoxName = IsEditEventsItem(p->ComboBoxEvent) ? QString() : ChosenText(p->ComboBoxEvent);
    form->RaceTypeIndex = std::max(p->RaceTypeList->currentIndex(), 0);
    form->HeatBoxText = ChosenText(p->RaceTypeList);
    // A hidden box may still hold an earlier choice; it counts as no choice.
    form->DivisionBoxText = p->ComboBoxDivision->isHidden() ? QString() : ChosenText(p->ComboBoxDivision);
    const bool ageGender = !p->PanelAgeGender->isHidden();
    form->AgeBoxText = ageGender ? ChosenText(p->ComboBoxAge) : QString();
    form->GenderBoxText = ageGender ? ChosenText(p->ComboBoxGender) : QString();
    form->CommentsText = p->EditComments->text();
    form->EventListShown = !p->PanelEventList->isHidden();
    // A box without a selection reports -1; the index fields hold 0 for that, the same as for the
    // prompt.
    form->MeetManagerRaceIndex = std::max(p->ComboBoxMeetManager->currentIndex(), 0);
    form->RaceListIndex = std::max(p->ComboBoxRaceList->currentIndex(), 0);
    form->RaceBoxIndex = std::max(p->ComboBoxRace->currentIndex(), 0);
    form->RaceBoxShown = !p->PanelRaceList->isHidden() && !p->ComboBoxRace->isHidden();
}

static void RefreshUpdateHC(TvlmDrovoraForm *form)
{
    RaceSelectionPanel *p = form->SelectionPanel;
    // Needs a real event: neither the prompt nor the "Edit Events..." entry counts, and
    // single-pack-event mode rules it out altogether.
    const bool shown =
        !form->IsSinglePackEvent() && p->ComboBoxEvent->currentIndex() > 0 && !IsEditEventsItem(p->ComboBoxEvent);
    p->ShowUpdateHC(shown);
}

// Must run once per form, since a second call would connect everything again and run each handler
// twice per signal. The form is the context object of each connection, so Qt drops them when it is
// destroyed.
void ConnectRaceSelection(TvlmDrovoraForm *form)
{
    RaceSelectionPanel *p = form->SelectionPanel;
    // The handler is given no index and reads the panel itself, which lets these boxes share it.
    for (QComboBox *box : {p->ComboBoxEvent, p->RaceTypeList, p->ComboBoxDivision, p->ComboBoxEvent2, p->RaceTypeList2,
                           p->ComboBoxDivision2})
        QObject::connect(box, &QComboBox::currentIndexChanged, form, [form] { form->ComboBoxEventChange(); });
    for (QComboBox *box : {p->ComboBoxAge, p->ComboBoxGender})
        QObject::connect(box, &QComboBox::currentIndexChanged, form, [form] { form->ComboBoxAgeGenderChange(); });
    QObject::connect(p->ComboBoxMeetManager, &QComboBox::currentIndexChanged, form,
                     [form] { form->ComboBoxMeetManagerChange(); });
    QObject::connect(p->ComboBoxRaceList, &QComboBox::currentIndexChanged, form,
                     [form] { form->ComboBoxRaceListChange(); });
    for (QComboBox *box :
         {p->ComboBoxRaceLaneEvent, p->ComboBoxType, p->ComboBoxAges, p->ComboBoxGenders, p->ComboBoxRace})
        QObject::connect(box, &QComboBox::currentIndexChanged, form, [form] { form->ComboBoxRaceLaneChange(); });
    QObject::connect(p->ButtonOpenMeetManagerFile, &QPushButton::clicked, form,
                     [form] { form->ButtonOpenMeetManagerFileClick(); });
    QObject::connect(p->ButtonMembers, &QPushButton::clicked, form, [form] { form->ButtonMembersClick(); });
    QObject::connect(p->ButtonEventSetup, &QToolButton::clicked, form, [form] { form->EventSetupClick(); });
    QObject::connect(p->LabelEventSetup, &QLabel::linkActivated, form, [form] { form->EventSetupClick(); });
    QObject::connect(p->ButtonRaceList, &QPushButton::clicked, form, [form] { form->ButtonRaceListClick(); });
    QObject::connect(p->ButtonManage, &QPushButton::clicked, form, [form] { form->ButtonManageClick(); });
    QObject::connect(p->EditComments, &QLineEdit::textChanged, form,
                     [form](const QString &text) { form->CommentsText = text; });
    // The handler's answer travels back through the reference, so it is ready for the panel as
    // soon as the emit returns. That works because the connection is a direct one within a single
    // thread.
    QObject::connect(p, &RaceSelectionPanel::EventNameKey, form,
                     [form](QChar key, bool &accept) { accept = form->EditEventNameKeyPress(key); });
    // Uses clicked, not toggled: the setChecked call in LayoutRaceSelection then does not write
    // the setting back.
    QObject::connect(p->CheckBoxRecalculate, &QCheckBox::clicked, form, [](bool on) {
        if (TRegForm)
            TRegForm->SetRecalculatePlaces(on);
    });
    QObject::connect(p->ButtonRecalculatePlaces, &QPushButton::clicked, form, [form] { form->RecalculateTimes(); });
}

// Builds the selection area for the mode in force: Meet Manager first, then the web race list,
// then the plain event list. It hides the optional panels, fills the event box, shows what the
// mode needs and copies the result into the engine's fields. It can be run again at any time, as
// ButtonManageClick does after the race list was managed.
void TvlmDrovoraForm::LayoutRaceSelection()
{
    RaceSelectionPanel *p = SelectionPanel;
    // These start hidden so that the Meet Manager and race list branches need not mention them;
    // the event list branch shows those it wants, and the division box is decided further down.
    for (QWidget *w : {static_cast<QWidget *>(p->PanelEventList), static_cast<QWidget *>(p->PanelRaceType),
                       static_cast<QWidget *>(p->PanelAgeGender), static_cast<QWidget *>(p->ComboBoxDivision)})
        w->hide();
    const bool named = TRegForm && TRegForm->RFIDUploadResults;
    p->LabelEventName->setVisible(named);
    p->EditEventName->setVisible(named);
    LoadEventCombo();

    const bool single = IsSinglePackEvent();
    auto showMeetManager = [p](bool on) {
        for (QWidget *w :
             {static_cast<QWidget *>(p->ComboBoxMeetManager), static_cast<QWidget *>(p->ButtonOpenMeetManagerFile),
              static_cast<QWidget *>(p->LabelMeetManagerFile), static_cast<QWidget *>(p->ButtonMembers)})
            w->setVisible(on);
    };
    if (UseMeetManagerFile()) {
        p->PanelEventSetup->hide();
        showMeetManager(true);
        p->PanelRaceList->hide();
        if (vlmSharedRaceForm) {
            // Filling the box would otherwise run ComboBoxMeetManagerChange, which loads a race
            // and hides the event name entry.
            const QSignalBlocker quiet(p->ComboBoxMeetManager);
            vlmSharedRaceForm->LoadMeetManagerStartList(p->LabelMeetManagerFile, p->ComboBoxMeetManager, false);
        }
    } else if (UseRaceList()) {
        p->PanelEventSetup->hide();
        showMeetManager(false);
        p->PanelRaceList->show();
        if (vlmRaceListForm) {
            // The boxes and labels have to be registered before RefreshRaceList, which takes no
            // arguments and so has to know them already.
            vlmRaceListForm->RegisteredEventBox = p->ComboBoxRaceLaneEvent;
            vlmRaceListForm->RegisteredTypeBox = p->ComboBoxType;
            vlmRaceListForm->RegisteredAgeBox = p->ComboBoxAges;
            vlmRaceListForm->RegisteredGenderBox = p->ComboBoxGenders;
            vlmRaceListForm->RegisteredRaceBox = p->ComboBoxRace;
            vlmRaceListForm->RegisteredRaceListBox = p->ComboBoxRaceList;
            vlmRaceListForm->RegisteredManageLabel = p->LabelManageReminder;
            vlmRaceListForm->RegisteredSyncLabel = p->LabelSyncReminder;
            vlmRaceListForm->RefreshRaceList();
        }
    } else {
        showMeetManager(false);
        p->PanelRaceList->hide();
        // The event setup panel and the event list exclude each other: single-pack-event mode
        // shows the first, otherwise the second appears.
        p->PanelEventSetup->setVisible(single);
        p->PanelEventList->setVisible(!single);
        if (TRegForm && TRegForm->ShowAgeGender) {
            // Without the blockers each step of the filling would run ComboBoxAgeGenderChange and
            // fill the member grid again.
            const QSignalBlocker quietAge(p->ComboBoxAge), quietGender(p->ComboBoxGender);
            TvlmSettingsForm::FillAgeGroupCombo(p->ComboBoxAge);
            TvlmSettingsForm::FillGenderCombo(p->ComboBoxGender);
            p->PanelAgeGender->show();
        }
        // Without the race-type panel the event list takes its place.
        p->PanelRaceType->setVisible(TRegForm && TRegForm->ShowRaceType && !single);
    }
    // Stands outside the three branches because the division setting applies in each mode.
    p->ComboBoxDivision->setVisible(TRegForm && TRegForm->ShowDivision);

    RefreshUpdateHC(this);
    const int type = Engine.RaceType();
    // The same three race types get the non-gated event list in LoadEventCombo; keep the two tests
    // alike.
    const bool pack = type == 1 || type == 3 || type == 5;
    p->LabelRecalculatePlaces->setVisible(pack);
    p->ButtonRecalculatePlaces->setVisible(pack);
    p->CheckBoxRecalculate->setVisible(pack);
    if (pack && TRegForm)
        p->CheckBoxRecalculate->setChecked(TRegForm->RecalculatePlaces);
    // Has to come last: several fields depend on which panels were hidden or shown above.
    SyncSelectionFields(this);
}

// Refills the event box for the current race type and selects the earlier event again by name,
// since its position may differ in the new list.
void TvlmDrovoraForm::LoadEventCombo()
{
    QComboBox *box = SelectionPanel->ComboBoxEvent;
    // A recovered race brings its event before the box was ever filled.
    const QString remembered = box->currentIndex() > 0 ? box->currentText() : EventBoxName;
    {
        // Clearing and refilling would otherwise count as event changes, and ComboBoxEventChange
        // would recalculate the times and reset the start list state of both races.
        const QSignalBlocker quiet(box);
        const int type = Engine.RaceType();
        const bool nonGated = type == 1 || type == 3 || type == 5;
        FillEventComboBox(box, nonGated ? NonGatedListType : GatedListType);
        box->addItem(kEditEvents);
        const int at = box->findText(remembered);
        // The last position is the "Edit Events..." entry and is never restored. In a box of five
        // items, positions 0 to 3 are accepted, while 4, or -1 for an event no longer listed,
        // falls back to 0.
        box->setCurrentIndex(at >= 0 && at < box->count() - 1 ? at : 0);
    }
    // The blocked signals did not update the fields, so it is done here.
    SyncSelectionFields(this);
}

// Handles two cases: the "Edit Events..." entry opens the settings and leaves the event as it was,
// while any other item becomes the new event and updates what depends on it.
void TvlmDrovoraForm::ComboBoxEventChange()
{
    QComboBox *box = SelectionPanel->ComboBoxEvent;
    if (IsEditEventsItem(box)) {
        // The box shows the previous event again before the settings open.
        {
            // Setting the index back would otherwise call this handler again from within itself.
            const QSignalBlocker quiet(box);
            // With no event remembered, or one that is no longer listed, the box goes back to its
            // prompt.
            const int at = LastEventName.isEmpty() ? -1 : box->findText(LastEventName);
            box->setCurrentIndex(at >= 0 ? at : 0);
        }
        SyncSelectionFields(this);
        // Noted before the settings open, to be compared afterwards. Changes made after ShowAtTab
        // has returned are not seen by that comparison.
        const int members = vlmMemberDataForm ? vlmMemberDataForm->MemberCount : 0;
        const QString memberFile = TRegForm ? TRegForm->MemberFile : QString();
        if (vlmSettingsForm)
            vlmSettingsForm->ShowAtTab(3);
        // A different member file or a different number of members asks RefreshRaceScreen for a
        // reload.
        const bool reload = (TRegForm && TRegForm->MemberFile != memberFile) ||
                            (vlmMemberDataForm && vlmMemberDataForm->MemberCount != members);
        RefreshRaceScreen(reload);
        return;
    }
    // The prompt's text is remembered too, so choosing "Edit Events..." after it leads back to the
    // prompt.
    LastEventName = box->currentText();
    qCInfo(lcRaceViews).noquote() << "event box:" << LastEventName;
    // The fields come before RecalculateTimes because the engine reads the selection through them,
    // not from the boxes.
    SyncSelectionFields(this);
    RecalculateTimes();
    // The web start-line exchange fills both races again for the new event.
    Engine.RaceSlots[RACE_CURRENT].start_list_state = 0;
    Engine.RaceSlots[RACE_NEXT].start_list_state = 0;
    RefreshUpdateHC(this);
    UpdateRecordHint();
    // During a race the new event is written to the recovery file at once, so that a recovery does
    // not bring back the previous one.
    if (Engine.RaceSlots[RACE_CURRENT].racing)
        WriteRecoveryFile();
}

// Returns true to let the key through. The length is tested first, so in a full box the user is
// told about the length even when the character is not allowed either.
bool TvlmDrovoraForm::EditEventNameKeyPress(QChar key)
{
    QLineEdit *edit = SelectionPanel->EditEventName;
    // Removes the hint of the previous key, which may no longer apply to this one.
    HideBalloons();
    if (edit->text().size() >= RaceSelectionPanel::EventNameMaxLength) {
        // The length limit itself refuses the character.
        ShowBalloon(edit, QString(), QStringLiteral("Maximum length reached"));
        return true;
    }
    if (RaceSelectionPanel::IsEventNameCharacter(key))
        return true;
    ShowBalloon(edit, QString(), QStringLiteral("Only alphanumeric characters are allowed"));
    return false;
}

void TvlmDrovoraForm::ComboBoxAgeGenderChange()
{
    // Only the age and gender follow these boxes; the other choices keep
    // what their own handlers set.
    const RaceSelectionPanel *p = SelectionPanel;
    // With the panel hidden both texts become empty, whatever the boxes still hold.
    const bool ageGender = !p->PanelAgeGender->isHidden();
    AgeBoxText = ageGender ? ChosenText(p->ComboBoxAge) : QString();
    GenderBoxText = ageGender ? ChosenText(p->ComboBoxGender) : QString();
    UpdateRecordHint();
    Grids->RaceGridView()->FillMemberGrid();
}

// ---- Meet Manager mode -------------------------------------------------------

GatedRaceRef TvlmDrovoraForm::ChosenMeetManagerRace() const
{
    const QComboBox *box = SelectionPanel->ComboBoxMeetManager;
    // The prompt and an empty box give an empty reference, which callers test as a condition. An
    // item whose data is of another type also gives one, because QVariant then returns a default
    // value.
    if (box->currentIndex() <= 0)
        return {};
    return box->currentData().value<GatedRaceRef>();
}

bool TvlmDrovoraForm::IsAllStartListMembersShown() const
{
    // Without the members form nothing can narrow the list, so it counts as showing all members.
    return !vlmMeetManagerMembersForm || vlmMeetManagerMembersForm->IsAllMembersShown();
}

void TvlmDrovoraForm::ComboBoxMeetManagerChange()
{
    SelectionPanel->LabelEventName->hide();
    SelectionPanel->EditEventName->hide();
    // Updates MeetManagerRaceIndex before the race is loaded, so the fields already describe the
    // new choice.
    SyncSelectionFields(this);
    LoadMeetManagerRace();
    UpdateRecordHint();
}

void TvlmDrovoraForm::ButtonOpenMeetManagerFileClick()
{
    RaceSelectionPanel *p = SelectionPanel;
    const QString chosen = DialogGateway::getOpenFileName(QStringLiteral("Open"), QString(),
                                                          QStringLiteral("Meet Manager Race Data (*.csv)"), this);
    if (TRegForm)
        TRegForm->SetMeetManagerFile(chosen);
    if (vlmSharedRaceForm)
        vlmSharedRaceForm->LoadMeetManagerStartList(p->LabelMeetManagerFile, p->ComboBoxMeetManager, !chosen.isEmpty());
    // Called directly because a box signals only when its index changes; a new file may leave the
    // index where it was.
    ComboBoxMeetManagerChange();
}

void TvlmDrovoraForm::ButtonMembersClick()
{
    if (!vlmMeetManagerMembersForm)
        return;
    // A chosen race shows its own members; the prompt shows everybody in the start list.
    if (const GatedRaceRef race = ChosenMeetManagerRace())
        vlmMeetManagerMembersForm->ShowRaceMembers(race);
    else
        vlmMeetManagerMembersForm->ShowAllMembers();
}

// The day's event setup stands in for the event list in single-pack-event mode.
void TvlmDrovoraForm::EventSetupClick()
{
    if (!vlmDrovoraEventSetupForm)
        return;
    vlmDrovoraEventSetupForm->show();
    // Calling show on a window that is already open does not bring it to the front, so it is
    // raised and activated as well.
    vlmDrovoraEventSetupForm->raise();
    vlmDrovoraEventSetupForm->activateWindow();
}

// ---- Web race-list mode --------------------------------------------------------

void TvlmDrovoraForm::ButtonRaceListClick()
{
    if (!vlmRaceListForm)
        return;
    RaceSelectionPanel *p = SelectionPanel;
    GridRegion->PanelProgress->setFixedHeight(60);
    GridRegion->LabelProgress->setText(QStringLiteral("Checking data..."));
    GridRegion->PanelProgress->show();
    // Keeps the user from changing the selection during the download. The callback below is what
    // enables the screen again, so both download calls depend on it being run.
    setEnabled(false);
    // The download can outlast the form. The QPointer turns null when the form is destroyed, and
    // the callback then does nothing.
    QPointer<TvlmDrovoraForm> self(this);
    auto done = [self](bool) {
        if (!self)
            return;
        self->setEnabled(true);
        self->GridRegion->PanelProgress->hide();
    };
    // Separate boxes limit the download to what they select; a single list needs every event.
    if (TRegForm && TRegForm->SeparateSelectionBoxes)
        vlmRaceListForm->DownloadSelectedEvents(p->ComboBoxRaceLaneEvent, p->ComboBoxType, p->ComboBoxAges,
                                                p->ComboBoxGenders, p->ComboBoxRace, GridRegion->LabelProgress,
                                                GridRegion->ProgressBar, done);
    else
        vlmRaceListForm->DownloadAllEvents(GridRegion->LabelProgress, GridRegion->ProgressBar, done);
}

void TvlmDrovoraForm::ButtonManageClick()
{
    if (!vlmRaceListForm || vlmRaceListForm->isVisible())
        return;
    RaceSelectionPanel *p = SelectionPanel;
    // Both ends count: lanes 2 to 8 give 8 - 2 + 1 = 7.
    vlmRaceListForm->LaneCount = Engine.GetLaneCount() - Engine.GetStartLane() + 1;
    vlmRaceListForm->ShowForCombos(p->ComboBoxRaceLaneEvent, p->ComboBoxType, p->ComboBoxAges, p->ComboBoxGenders,
                                   p->ComboBoxRace);
    // Managing the list may have changed the races, so the boxes, labels and fields are built
    // again.
    LayoutRaceSelection();
}

// Takes the place of UpdateRecordHint, which returns early while the race list panel is shown. A
// race without an event leaves the label as it is.
static void ShowRaceListHint(TvlmDrovoraForm *form, const TRaceEntryPtr &race)
{
    if (race && race->HasEvent && vlmRecordsForm)
        vlmRecordsForm->ShowRecordFor(form->SelectionPanel->LabelCRInfo, race->Event.eventType, race->Event.gender,
                                      race->Event.age);
}

void TvlmDrovoraForm::ComboBoxRaceListChange()
{
    // The box can change while another mode is active; its race must not overwrite the lanes then.
    if (SelectionPanel->PanelRaceList->isHidden())
        return;
    SyncSelectionFields(this);
    const TRaceEntryPtr race = TvlmRaceListForm::GetSelectedEntry(SelectionPanel->ComboBoxRaceList);
    ApplyRaceListRace(race);
    ShowRaceListHint(this, race);
}

void TvlmDrovoraForm::ComboBoxRaceLaneChange()
{
    RaceSelectionPanel *p = SelectionPanel;
    if (p->PanelRaceList->isHidden())
        return;
    // The refill below changes these boxes again.
    static bool busy = false;
    // The flag is static, hence shared by every call, and turns away the nested signals that the
    // refill causes. The outer call carries on and applies the final state of the boxes once.
    if (busy)
        return;
    busy = true;
    if (vlmRaceListForm)
        vlmRaceListForm->RefreshRaceList();
    busy = false;
    SyncSelectionFields(this);
    // Stays empty unless the race box is shown with a real item chosen; ApplyRaceListRace then
    // just clears the lanes.
    TRaceEntryPtr race;
    if (!p->ComboBoxRace->isHidden() && p->ComboBoxRace->currentIndex() > 0)
        race = TvlmRaceListForm::GetSelectedEntry(p->ComboBoxRace);
    ApplyRaceListRace(race);
    ShowRaceListHint(this, race);
}

// Puts the members of a web race into the lanes of the current race, then carries them over to
// times already recorded on those lanes. Both box handlers end here, with an empty race when
// nothing is chosen.
void TvlmDrovoraForm::ApplyRaceListRace(const TRaceEntryPtr &race)
{
    if (SelectionPanel->PanelRaceList->isHidden())
        return;
    s_race_data &current = Engine.RaceSlots[RACE_CURRENT];
    const s_member_data blank = vlmMemberDataForm ? vlmMemberDataForm->BlankMember : s_member_data{};
    // Clearing comes before the race is checked, so going back to the prompt empties the lanes and
    // no member of the previous race remains in a lane the new one does not use.
    for (s_member_data &m : current.members)
        m = blank;
    if (!race || race->IsEmpty() || !race->HasEvent)
        return;
    const s_event_guids &event = race->Event;
    current.event_name = event.eventType;
    current.age_range = event.age;
    current.gender_summary = event.gender;
    current.race_list_text = event.heatType;
    const int first = Engine.GetStartLane();
    // The slots are indexed by lane number, so the highest usable lane is one below the array's
    // size, even if more lanes are set up.
    const int last = std::min(Engine.GetLaneCount(), RACE_MEMBER_COUNT - 1);
    for (const s_event_result_guids &r : std::as_const(race->Results)) {
        bool ok = false;
        // Text that is not a number leaves ok false and the result is skipped. With lanes 1 to 8,
        // " 3 " is accepted after trimming, while "9" and "A" are passed over.
        const int n = r.laneNumber.trimmed().toInt(&ok);
        // The service's lane numbers are checked before they index a slot.
        if (!ok || n <= 0 || n < first || n > last)
            continue;
        s_member_data &m = current.members[size_t(n)];
        // The service's details go in first and stand when the member is not found in the local
        // data.
        m.guid = r.memberGUID;
        m.club.clear();
        m.athlete = r.firstName + QLatin1Char(' ') + r.surname;
        m.firstname = r.firstName;
        m.surname = r.surname;
        m.agegroup = event.age;
        m.gender = event.gender;
        m.membershipnumber = r.membershipNumber;
        current.race_list_number = TvlmRaceListForm::ParseRaceNumber(r.raceNumber);
        QString guid, rfid, number, name, age, gender, club, course, category, wave;
        // Looked up by the service's membership number. A local member replaces the details above
        // and adds those the service does not give, such as the RFID and the club.
        if (vlmMemberDataForm && vlmMemberDataForm->LookupMember(m.membershipnumber, guid, rfid, number, name, age,
                                                                 gender, club, course, category, wave)) {
            m.guid = guid;
            m.rfid = rfid;
            m.membershipnumber = number;
            m.athlete = name;
            m.agegroup = age;
            m.gender = gender;
            m.club = club;
            m.Course = course;
            m.Category = category;
            m.WaveNo = wave;
        }
        // Times may have been taken before the race was chosen; those of this lane receive the
        // member now.
        for (const TriggerRef &rec : std::as_const(Engine.TimeLists[0]))
            if (rec->lane == n) {
                Engine.EditTimeRecord(rec, [&](s_RFID_trigger_data &e) { CopyRaceMemberToTrigger(current, n, e); });
                Engine.TimeRecordMemberChanged();
            }
        // The grid rows are gone through separately by the record each one holds; a row without a
        // record is skipped.
        const RaceGridModel *grid = RaceGrid();
        for (int row = 0; row < grid->rowCount(); ++row)
            if (const TriggerRef rec = grid->object(row, RaceGridModel::ColRecord); rec && rec->lane == n)
                Engine.EditTimeRecord(rec, [&](s_RFID_trigger_data &e) { CopyRaceMemberToTrigger(current, n, e); });
    }
    // Done once after the lanes are filled, as is the reload of the information board, so neither
    // shows a half-assigned race.
    Grids->FilterRaceGridRows();
    if (vlmDrovoraRaceInfoScreenForm)
        vlmDrovoraRaceInfoScreenForm->LoadRaceTimes();
}

// ---- Record hint ----------------------------------------------------------------

void TvlmDrovoraForm::UpdateRecordHint()
{
    RaceSelectionPanel *p = SelectionPanel;
    // In race list mode the hint comes from ShowRaceListHint instead.
    if (!vlmRecordsForm || !p->PanelRaceList->isHidden())
        return;
    QStringList events, genders, ages;
    if (TRegForm && TRegForm->UseMeetManagerFile) {
        if (const GatedRaceRef race = ChosenMeetManagerRace()) {
            events << race->race.event_code;
            // Lane numbers index the array directly, so slot 0 is left out.
            for (int lane = 1; lane <= 19; ++lane) {
                AddOnce(genders, race->lanes[size_t(lane)].text[LANE_TEXT_GENDER].text);
                AddOnce(ages, race->lanes[size_t(lane)].text[LANE_TEXT_AGE].text);
            }
        }
    } else {
        if (!IsEditEventsItem(p->ComboBoxEvent))
            AddOnce(events, ChosenText(p->ComboBoxEvent));
        if (!p->PanelAgeGender->isHidden()) {
            AddOnce(genders, ChosenText(p->ComboBoxGender));
            AddOnce(ages, ChosenText(p->ComboBoxAge));
        }
        // The members' own gender and age are added to the box choices, so the hint has something
        // to go by when the boxes are hidden or on their prompts. With "F" chosen and records of
        // "F" and "M", the list holds both.
        auto take = [&](const TriggerRef &r) {
            if (!r)
                return;
            AddOnce(genders, r->gender);
            AddOnce(ages, r->age);
        };
        for (const TriggerRef &r : std::as_const(Engine.TimeLists[0]))
            take(r);
        for (int row = 0; row < RaceGrid()->rowCount(); ++row)
            take(RaceGrid()->object(row, RaceGridModel::ColRecord));
    }
    vlmRecordsForm->UpdateRecordLabel(p->LabelCRInfo, TvlmRecordsForm::Chosen(events), TvlmRecordsForm::Chosen(genders),
                                      TvlmRecordsForm::Chosen(ages));
}

// Returns what the user still has to choose, or an empty text when nothing is missing. It reads
// the fields, not the boxes, so they must have been synchronised first.
QString TvlmDrovoraForm::SaveSelectionMessage() const
{
    const QString selectEvent = QStringLiteral("Please select an event");
    if (UseMeetManagerFile())
        return MeetManagerRaceIndex <= 0 ? selectEvent : QString();
    if (UseRaceList()) {
        // With separate boxes the race box must be on show as well as have a race chosen; a hidden
        // one counts as no choice.
        if (TRegForm->SeparateSelectionBoxes)
            return RaceBoxShown && RaceBoxIndex > 0 ? QString() : selectEvent;
        return RaceListIndex > 0 ? QString() : selectEvent;
    }
    // The day's event setup replaces the event list here, so there is nothing to ask for.
    if (IsSinglePackEvent())
        return QString();
    QString message;
    if (EventListShown && EventBoxName.isEmpty())
        message = selectEvent;
    // Builds one sentence from both gaps: "Please select an event and a heat type" when both are
    // missing, or "Please select a heat type" when the event is already there.
    if (TRegForm->ShowRaceType && RaceTypeIndex <= 0) {
        if (message.isEmpty())
            message = QStringLiteral("Please select a heat type");
        else
            message += QStringLiteral(" and a heat type");
    }
    return message;
}
