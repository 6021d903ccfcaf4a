/*
 * Runs the race screen's selection boxes and carries what they choose into the current race.
 * LayoutRaceSelection picks one of three modes, tested in this order: a Meet Manager file, the web
 * race list, or the plain event list. A choice in the first two modes fills the members of the
 * current race slot and copies them into time records already taken for the same lanes.
 * SyncSelectionFields copies the widgets into the host and into plain fields, and
 * SaveSelectionMessage judges those copies, so code that changes a box with its signals blocked
 * has to sync afterwards. Handlers reach the widgets through the host's panel.
 */
#include "racescreen/RaceSelection.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "external/MeetManagerFiles.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "race/RaceEngine.h"
#include "race/RaceEngineRecords.h"
#include "race/RaceGridModel.h"
#include "racefiles/GatedRaceData.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/RaceViewLog.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"
#include "racescreen/vlmDrovoraStartList.h"
#include "racescreen/vlmMeetManagerMembers.h"
#include "racescreen/vlmRecords.h"
#include "radio/Unitdata.h"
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

// LoadEventCombo passes one of these two to FillEventComboBox: race types 1, 3 and 5 take the
// non-gated list, the others the gated one.
constexpr quint8 GatedListType = 0x02;
constexpr quint8 NonGatedListType = 0x04;
// This item is a command inside the event list. It is recognised by this text, so the item added
// and the text compared have to stay the same constant.
const QString kEditEvents = QStringLiteral("Edit Events...");

// Position and text both have to match: in a box of four items only index 3 can be the command, so
// an event of the same name higher up still counts as an event. An empty box gives false.
bool IsEditEventsItem(const QComboBox *box)
{
    return box->count() > 0 && box->currentIndex() == box->count() - 1 && box->currentText() == kEditEvents;
}

// The chosen text of a box whose first item is its prompt; empty for none.
QString ChosenText(const QComboBox *box)
{
    // Index -1 (nothing current) and index 0 (the prompt) both count as no choice.
    return box->currentIndex() > 0 ? box->currentText() : QString();
}

// Keeps the lists for the record hint distinct: "F", "", "M", "F" leaves "F", "M". The comparison
// is case-sensitive.
void AddOnce(QStringList &list, const QString &text)
{
    if (!text.isEmpty() && !list.contains(text))
        list << text;
}

} // namespace

RaceSelection::RaceSelection(RaceSelectionHost &host, TRaceEngine &engine, QObject *parent)
    : QObject(parent), m_host(host), m_engine(engine)
{
}

// Copies the state of the boxes into the host and the fields here. It asks isHidden() rather than
// isVisible(), because isHidden() reports a widget's own state even while the window around it is
// not on screen yet.
void RaceSelection::SyncSelectionFields()
{
    const RaceSelectionPanel *p = m_host.SelectionBoxes();
    // The command item sits above index 0, so ChosenText alone would hand its text on as an event
    // name.
    m_host.SetEventBoxName(IsEditEventsItem(p->ComboBoxEvent) ? QString() : ChosenText(p->ComboBoxEvent));
    // A box without a current item reports -1; raising it to 0 makes it the same as the prompt, so
    // later tests need only compare with 0.
    RaceTypeIndex = std::max(p->RaceTypeList->currentIndex(), 0);
    m_host.SetHeatAndDivision(ChosenText(p->RaceTypeList),
                              p->ComboBoxDivision->isHidden() ? QString() : ChosenText(p->ComboBoxDivision));
    const bool ageGender = !p->PanelAgeGender->isHidden();
    m_host.SetAgeAndGender(ageGender ? ChosenText(p->ComboBoxAge) : QString(),
                           ageGender ? ChosenText(p->ComboBoxGender) : QString());
    m_host.SetComments(p->EditComments->text());
    EventListShown = !p->PanelEventList->isHidden();
    MeetManagerRaceIndex = std::max(p->ComboBoxMeetManager->currentIndex(), 0);
    RaceListIndex = std::max(p->ComboBoxRaceList->currentIndex(), 0);
    RaceBoxIndex = std::max(p->ComboBoxRace->currentIndex(), 0);
    // The race box counts only when neither it nor the panel around it is hidden, as each can be
    // hidden separately.
    RaceBoxShown = !p->PanelRaceList->isHidden() && !p->ComboBoxRace->isHidden();
}

void RaceSelection::RefreshUpdateHC()
{
    RaceSelectionPanel *p = m_host.SelectionBoxes();
    // The command item also has an index above 0, so it is ruled out separately.
    const bool shown =
        !m_host.IsSinglePackEvent() && p->ComboBoxEvent->currentIndex() > 0 && !IsEditEventsItem(p->ComboBoxEvent);
    p->ShowUpdateHC(shown);
}

// Run this once per panel: lambda connections cannot be recognised as duplicates, so a second call
// would make each handler run twice. With this object as context, the connections end when it is
// destroyed.
void RaceSelection::ConnectHandlers()
{
    RaceSelectionPanel *p = m_host.SelectionBoxes();
    // A new heat type or division takes the same path as a new event, including the recalculation
    // and the reset of both start lists.
    for (QComboBox *box : {p->ComboBoxEvent, p->RaceTypeList, p->ComboBoxDivision, p->ComboBoxEvent2, p->RaceTypeList2,
                           p->ComboBoxDivision2})
        QObject::connect(box, &QComboBox::currentIndexChanged, this, [this] { ComboBoxEventChange(); });
    for (QComboBox *box : {p->ComboBoxAge, p->ComboBoxGender})
        QObject::connect(box, &QComboBox::currentIndexChanged, this, [this] { ComboBoxAgeGenderChange(); });
    QObject::connect(p->ComboBoxMeetManager, &QComboBox::currentIndexChanged, this,
                     [this] { ComboBoxMeetManagerChange(); });
    QObject::connect(p->ComboBoxRaceList, &QComboBox::currentIndexChanged, this, [this] { ComboBoxRaceListChange(); });
    for (QComboBox *box :
         {p->ComboBoxRaceLaneEvent, p->ComboBoxType, p->ComboBoxAges, p->ComboBoxGenders, p->ComboBoxRace})
        QObject::connect(box, &QComboBox::currentIndexChanged, this, [this] { ComboBoxRaceLaneChange(); });
    QObject::connect(p->ButtonOpenMeetManagerFile, &QPushButton::clicked, this,
                     [this] { ButtonOpenMeetManagerFileClick(); });
    QObject::connect(p->ButtonMembers, &QPushButton::clicked, this, [this] { ButtonMembersClick(); });
    QObject::connect(p->ButtonEventSetup, &QToolButton::clicked, this, [this] { EventSetupClick(); });
    QObject::connect(p->LabelEventSetup, &QLabel::linkActivated, this, [this] { EventSetupClick(); });
    QObject::connect(p->ButtonRaceList, &QPushButton::clicked, this, [this] { ButtonRaceListClick(); });
    QObject::connect(p->ButtonManage, &QPushButton::clicked, this, [this] { ButtonManageClick(); });
    QObject::connect(p->EditComments, &QLineEdit::textChanged, this,
                     [this](const QString &text) { m_host.SetComments(text); });
    // The answer goes back through the accept reference, so the slot has to run directly inside
    // the signal; a queued connection would answer too late.
    QObject::connect(p, &RaceSelectionPanel::EventNameKey, this,
                     [this](QChar key, bool &accept) { accept = EditEventNameKeyPress(key); });
    // clicked is sent for the user's click but not for setChecked(), so LayoutRaceSelection can
    // load the setting into the box without writing it back.
    QObject::connect(p->CheckBoxRecalculate, &QCheckBox::clicked, this, [](bool on) {
        if (TRegForm)
            TRegForm->SetRecalculatePlaces(on);
    });
    QObject::connect(p->ButtonRecalculatePlaces, &QPushButton::clicked, this, [this] { m_host.RecalculateTimes(); });
}

// Rebuilds the boxes for the mode in force: it hides the parts that belong to single modes, fills
// the event box, then lets one branch show its own panels. It can be run again at any time after
// the settings change, as ButtonManageClick does.
void RaceSelection::LayoutRaceSelection()
{
    RaceSelectionPanel *p = m_host.SelectionBoxes();
    // The Meet Manager and race-list branches never touch the first three of these, so without
    // this step they would stay up from an earlier layout in the plain mode.
    for (QWidget *w : {static_cast<QWidget *>(p->PanelEventList), static_cast<QWidget *>(p->PanelRaceType),
                       static_cast<QWidget *>(p->PanelAgeGender), static_cast<QWidget *>(p->ComboBoxDivision)})
        w->hide();
    const bool named = TRegForm && TRegForm->RFIDUploadResults;
    p->LabelEventName->setVisible(named);
    p->EditEventName->setVisible(named);
    LoadEventCombo();

    const bool single = m_host.IsSinglePackEvent();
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
            // Filling the box would otherwise run ComboBoxMeetManagerChange, which disarms the
            // start devices and overwrites the members of the current race.
            const QSignalBlocker quiet(p->ComboBoxMeetManager);
            MeetManagerFiles().LoadMeetManagerStartList(p->LabelMeetManagerFile, p->ComboBoxMeetManager, false);
        }
    } else if (UseRaceList()) {
        p->PanelEventSetup->hide();
        showMeetManager(false);
        // The handlers of the race-list boxes return at once while this panel is hidden. Showing
        // it first means they are live during the refill below.
        p->PanelRaceList->show();
        if (vlmRaceListForm) {
            // The form is handed the boxes and labels of this panel before RefreshRaceList, which
            // refills the boxes.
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
        p->PanelEventSetup->setVisible(single);
        p->PanelEventList->setVisible(!single);
        if (TRegForm && TRegForm->ShowAgeGender) {
            // Both boxes are filled quietly, as each change would otherwise update the record hint
            // and refill the member grid.
            const QSignalBlocker quietAge(p->ComboBoxAge), quietGender(p->ComboBoxGender);
            TvlmSettingsForm::FillAgeGroupCombo(p->ComboBoxAge);
            TvlmSettingsForm::FillGenderCombo(p->ComboBoxGender);
            p->PanelAgeGender->show();
        }
        // Without the race-type panel the event list takes its place.
        p->PanelRaceType->setVisible(TRegForm && TRegForm->ShowRaceType && !single);
    }
    // The division box does not depend on the mode; it follows its own setting in all three.
    p->ComboBoxDivision->setVisible(TRegForm && TRegForm->ShowDivision);

    RefreshUpdateHC();
    const int type = m_engine.RaceType();
    // The same three race types that list non-gated events get the controls for recalculating
    // places.
    const bool pack = type == 1 || type == 3 || type == 5;
    p->LabelRecalculatePlaces->setVisible(pack);
    p->ButtonRecalculatePlaces->setVisible(pack);
    p->CheckBoxRecalculate->setVisible(pack);
    if (pack && TRegForm)
        p->CheckBoxRecalculate->setChecked(TRegForm->RecalculatePlaces);
    // LoadEventCombo synced while the panels were still hidden, which left age, gender and
    // division empty and EventListShown false. This second sync picks up the final layout.
    SyncSelectionFields();
}

// Refills the event box and restores the choice by its text, since the same event can stand at
// another index in the new list.
void RaceSelection::LoadEventCombo()
{
    QComboBox *box = m_host.SelectionBoxes()->ComboBoxEvent;
    // A recovered race brings its event before the box was ever filled.
    const QString remembered = box->currentIndex() > 0 ? box->currentText() : m_host.EventBoxName();
    {
        const QSignalBlocker quiet(box);
        const int type = m_engine.RaceType();
        const bool nonGated = type == 1 || type == 3 || type == 5;
        FillEventComboBox(box, nonGated ? NonGatedListType : GatedListType);
        box->addItem(kEditEvents);
        const int at = box->findText(remembered);
        // With prompt, A, B and the command item the count is 4: B is found at 2, and 2 < 3
        // selects it. A remembered command text is found at 3 and falls back to the prompt, as
        // does an event that is gone (-1).
        box->setCurrentIndex(at >= 0 && at < box->count() - 1 ? at : 0);
    }
    // The blocked signals kept ComboBoxEventChange from running, so the fields are brought up to
    // date here.
    SyncSelectionFields();
}

// Handles two different things: the command item, which opens the settings and leaves the event as
// it was, and a real change, which is passed on to the host, the engine and the record hint.
void RaceSelection::ComboBoxEventChange()
{
    QComboBox *box = m_host.SelectionBoxes()->ComboBoxEvent;
    if (IsEditEventsItem(box)) {
        // The box shows the previous event again before the settings open.
        {
            // Setting the index back would otherwise enter this handler again and treat the old
            // event as newly chosen.
            const QSignalBlocker quiet(box);
            const int at = LastEventName.isEmpty() ? -1 : box->findText(LastEventName);
            box->setCurrentIndex(at >= 0 ? at : 0);
        }
        SyncSelectionFields();
        // Member count and file name are noted before the settings open and compared once
        // ShowAtTab returns. Either difference asks for a reload: 120 members before and 121 after
        // is enough, even with the same file.
        const int members = vlmMemberDataForm ? vlmMemberDataForm->MemberCount : 0;
        const QString memberFile = TRegForm ? TRegForm->MemberFile : QString();
        if (vlmSettingsForm)
            vlmSettingsForm->ShowAtTab(3);
        const bool reload = (TRegForm && TRegForm->MemberFile != memberFile) ||
                            (vlmMemberDataForm && vlmMemberDataForm->MemberCount != members);
        m_host.RefreshRaceScreen(reload);
        return;
    }
    // Kept as the event to return to when the command item is picked next.
    LastEventName = box->currentText();
    qCInfo(lcRaceViews).noquote() << "event box:" << LastEventName;
    // The host has to hold the new event before the steps below ask it to recalculate or to write
    // the recovery file.
    SyncSelectionFields();
    m_host.RecalculateTimes();
    // The web start-line exchange fills both races again for the new event.
    m_engine.RaceSlots[RACE_CURRENT].start_list_state = 0;
    m_engine.RaceSlots[RACE_NEXT].start_list_state = 0;
    RefreshUpdateHC();
    UpdateRecordHint();
    // Comes last so that the file is written after the new choice has been taken over, and only
    // for a race that is running.
    if (m_engine.RaceSlots[RACE_CURRENT].racing)
        m_host.WriteRecoveryFile();
}

// Decides on one typed character: true lets it through, false refuses it. The text itself is not
// changed here, only the balloons.
bool RaceSelection::EditEventNameKeyPress(QChar key)
{
    QLineEdit *edit = m_host.SelectionBoxes()->EditEventName;
    m_host.HideBalloons();
    // Length is tested before the character, so in a full field even a forbidden character brings
    // up the message about the length.
    if (edit->text().size() >= RaceSelectionPanel::EventNameMaxLength) {
        // The length limit itself refuses the character.
        m_host.ShowBalloon(edit, QString(), QStringLiteral("Maximum length reached"));
        return true;
    }
    if (RaceSelectionPanel::IsEventNameCharacter(key))
        return true;
    m_host.ShowBalloon(edit, QString(), QStringLiteral("Only alphanumeric characters are allowed"));
    return false;
}

void RaceSelection::ComboBoxAgeGenderChange()
{
    // Only the age and gender follow these boxes; the other choices keep
    // what their own handlers set.
    const RaceSelectionPanel *p = m_host.SelectionBoxes();
    // A hidden panel may still hold an earlier choice; it is passed on as empty.
    const bool ageGender = !p->PanelAgeGender->isHidden();
    m_host.SetAgeAndGender(ageGender ? ChosenText(p->ComboBoxAge) : QString(),
                           ageGender ? ChosenText(p->ComboBoxGender) : QString());
    UpdateRecordHint();
    m_host.FillMemberGrid();
}

// ---- Meet Manager mode -------------------------------------------------------

GatedRaceRef RaceSelection::ChosenMeetManagerRace() const
{
    const QComboBox *box = m_host.SelectionBoxes()->ComboBoxMeetManager;
    // The prompt and an empty box give a null reference, which callers have to test before use.
    if (box->currentIndex() <= 0)
        return {};
    return box->currentData().value<GatedRaceRef>();
}

// Without the members form this is true, so typed text is then looked up as a bib in the whole
// start list and not as a lane of the chosen race.
bool RaceSelection::IsAllStartListMembersShown() const
{
    return !vlmMeetManagerMembersForm || vlmMeetManagerMembersForm->IsAllMembersShown();
}

void RaceSelection::ComboBoxMeetManagerChange()
{
    m_host.SelectionBoxes()->LabelEventName->hide();
    m_host.SelectionBoxes()->EditEventName->hide();
    // The fields have to follow the box before the race is loaded and the hint is built.
    SyncSelectionFields();
    LoadMeetManagerRace();
    UpdateRecordHint();
}

void RaceSelection::ButtonOpenMeetManagerFileClick()
{
    RaceSelectionPanel *p = m_host.SelectionBoxes();
    const QString chosen = DialogGateway::getOpenFileName(
        QStringLiteral("Open"), QString(), QStringLiteral("Meet Manager Race Data (*.csv)"), m_host.Screen());
    if (TRegForm)
        TRegForm->SetMeetManagerFile(chosen);
    if (vlmSharedRaceForm)
        MeetManagerFiles().LoadMeetManagerStartList(p->LabelMeetManagerFile, p->ComboBoxMeetManager, !chosen.isEmpty());
    // Called directly because a refill that leaves the index unchanged sends no signal, although
    // the race behind that index may be another one.
    ComboBoxMeetManagerChange();
}

void RaceSelection::ButtonMembersClick()
{
    if (!vlmMeetManagerMembersForm)
        return;
    if (const GatedRaceRef race = ChosenMeetManagerRace())
        vlmMeetManagerMembersForm->ShowRaceMembers(race);
    else
        vlmMeetManagerMembersForm->ShowAllMembers();
}

// The day's event setup stands in for the event list in single-pack-event mode.
void RaceSelection::EventSetupClick()
{
    if (!vlmDrovoraEventSetupForm)
        return;
    vlmDrovoraEventSetupForm->show();
    // show() alone does not bring a window forward that is already open behind others.
    vlmDrovoraEventSetupForm->raise();
    vlmDrovoraEventSetupForm->activateWindow();
}

// ---- Web race-list mode --------------------------------------------------------

void RaceSelection::ButtonRaceListClick()
{
    // Starts a download that reports its end through a callback. The screen is disabled meanwhile,
    // so the boxes handed to the download cannot be changed by the user.
    if (!vlmRaceListForm)
        return;
    RaceSelectionPanel *p = m_host.SelectionBoxes();
    RaceGridRegion *region = m_host.ProgressRegion();
    region->PanelProgress->setFixedHeight(60);
    region->LabelProgress->setText(QStringLiteral("Checking data..."));
    region->PanelProgress->show();
    // Has to come before the download starts: if done were called straight away, disabling
    // afterwards would leave the screen locked.
    m_host.Screen()->setEnabled(false);
    // The screen owns this selection: while it lives, so does the selection.
    QPointer<QWidget> screen(m_host.Screen());
    // Success and failure end alike, so the flag is ignored. Nothing else here enables the screen
    // again, so each outcome of the download has to arrive at this callback.
    auto done = [screen, this](bool) {
        if (!screen)
            return;
        screen->setEnabled(true);
        m_host.ProgressRegion()->PanelProgress->hide();
    };
    // With separate boxes only the events matching their choices are fetched, otherwise all of
    // them.
    if (TRegForm && TRegForm->SeparateSelectionBoxes)
        vlmRaceListForm->DownloadSelectedEvents(p->ComboBoxRaceLaneEvent, p->ComboBoxType, p->ComboBoxAges,
                                                p->ComboBoxGenders, p->ComboBoxRace, region->LabelProgress,
                                                region->ProgressBar, done);
    else
        vlmRaceListForm->DownloadAllEvents(region->LabelProgress, region->ProgressBar, done);
}

void RaceSelection::ButtonManageClick()
{
    if (!vlmRaceListForm || vlmRaceListForm->isVisible())
        return;
    RaceSelectionPanel *p = m_host.SelectionBoxes();
    // Both ends count: start lane 3 and lane count 8 give 8 - 3 + 1 = 6 lanes.
    vlmRaceListForm->LaneCount = m_engine.GetLaneCount() - m_engine.GetStartLane() + 1;
    vlmRaceListForm->ShowForCombos(p->ComboBoxRaceLaneEvent, p->ComboBoxType, p->ComboBoxAges, p->ComboBoxGenders,
                                   p->ComboBoxRace);
    // The layout is rebuilt so that the panel follows what was changed in the form.
    LayoutRaceSelection();
}

// Without a race or an event the label keeps its present text. UpdateRecordHint leaves this label
// alone in race-list mode, so the two do not overwrite each other.
void RaceSelection::ShowRaceListHint(const TRaceEntryPtr &race)
{
    if (race && race->HasEvent && vlmRecordsForm)
        vlmRecordsForm->ShowRecordFor(m_host.SelectionBoxes()->LabelCRInfo, race->Event.eventType, race->Event.gender,
                                      race->Event.age);
}

void RaceSelection::ComboBoxRaceListChange()
{
    RaceSelectionPanel *p = m_host.SelectionBoxes();
    // In the other modes a change in this box must not blank the members, which ApplyRaceListRace
    // does first.
    if (p->PanelRaceList->isHidden())
        return;
    SyncSelectionFields();
    const TRaceEntryPtr race = TvlmRaceListForm::GetSelectedEntry(p->ComboBoxRaceList);
    ApplyRaceListRace(race);
    ShowRaceListHint(race);
}

void RaceSelection::ComboBoxRaceLaneChange()
{
    RaceSelectionPanel *p = m_host.SelectionBoxes();
    if (p->PanelRaceList->isHidden())
        return;
    // The refill below changes these boxes again.
    static bool busy = false;
    // Choosing an event, for example, refills the type box, whose signal comes back here and stops
    // at this test. Without it each refill would start another one.
    if (busy)
        return;
    busy = true;
    if (vlmRaceListForm)
        vlmRaceListForm->RefreshRaceList();
    busy = false;
    // Synced only after the refill, when the boxes have settled on their final indexes.
    SyncSelectionFields();
    TRaceEntryPtr race;
    // A hidden or unchosen race box leaves the race null, and ApplyRaceListRace then just clears
    // the members.
    if (!p->ComboBoxRace->isHidden() && p->ComboBoxRace->currentIndex() > 0)
        race = TvlmRaceListForm::GetSelectedEntry(p->ComboBoxRace);
    ApplyRaceListRace(race);
    ShowRaceListHint(race);
}

// Puts a race from the web list into the current slot: members are cleared, filled lane by lane,
// completed from the member data and copied into the time records of the same lane.
void RaceSelection::ApplyRaceListRace(const TRaceEntryPtr &race)
{
    if (m_host.SelectionBoxes()->PanelRaceList->isHidden())
        return;
    s_race_data &current = m_engine.RaceSlots[RACE_CURRENT];
    // Clearing comes before the test for an empty race, so picking the prompt also removes the
    // members of the race shown before.
    const s_member_data blank = vlmMemberDataForm ? vlmMemberDataForm->BlankMember : s_member_data{};
    for (s_member_data &m : current.members)
        m = blank;
    if (!race || race->IsEmpty() || !race->HasEvent)
        return;
    const s_event_guids &event = race->Event;
    current.event_name = event.eventType;
    current.age_range = event.age;
    current.gender_summary = event.gender;
    current.race_list_text = event.heatType;
    const int first = m_engine.GetStartLane();
    // The lane number is used directly as an index into members, so the last usable lane is
    // RACE_MEMBER_COUNT - 1 even if the engine has more lanes.
    const int last = std::min(m_engine.GetLaneCount(), RACE_MEMBER_COUNT - 1);
    for (const s_event_result_guids &r : std::as_const(race->Results)) {
        bool ok = false;
        const int n = r.laneNumber.trimmed().toInt(&ok);
        // The service's lane numbers are checked before they index a slot.
        if (!ok || n <= 0 || n < first || n > last)
            continue;
        s_member_data &m = current.members[size_t(n)];
        m.guid = r.memberGUID;
        m.club.clear();
        m.athlete = r.firstName + QLatin1Char(' ') + r.surname;
        m.firstname = r.firstName;
        m.surname = r.surname;
        m.agegroup = event.age;
        m.gender = event.gender;
        m.membershipnumber = r.membershipNumber;
        // Set again for each accepted result, so the number of the last one remains.
        current.race_list_number = TvlmRaceListForm::ParseRaceNumber(r.raceNumber);
        QString guid, rfid, number, name, age, gender, club, course, category, wave;
        // A member found by membership number replaces what the service sent, including the full
        // name. First name and surname stay as the service gave them.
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
        // Times may have been taken before the race was chosen, so records already stored for this
        // lane get the member afterwards.
        for (const TriggerRef &rec : std::as_const(m_engine.TimeLists[0]))
            if (rec->lane == n) {
                m_engine.EditTimeRecord(rec, [&](s_RFID_trigger_data &e) { CopyRaceMemberToTrigger(current, n, e); });
                m_engine.TimeRecordMemberChanged();
            }
        // The shown grid is walked too, so a record it holds outside TimeLists[0] is named as
        // well. Rows without a record are passed over.
        const RaceGridModel *grid = m_host.ShownGrid();
        for (int row = 0; row < grid->rowCount(); ++row)
            if (const TriggerRef rec = grid->object(row, RaceGridModel::ColRecord); rec && rec->lane == n)
                m_engine.EditTimeRecord(rec, [&](s_RFID_trigger_data &e) { CopyRaceMemberToTrigger(current, n, e); });
    }
    m_host.FilterRaceGridRows();
    if (vlmDrovoraRaceInfoScreenForm)
        vlmDrovoraRaceInfoScreenForm->LoadRaceTimes();
}

// ---- Meet Manager races ---------------------------------------------------------

void RaceSelection::LoadMeetManagerRace()
{
    // Copies the chosen file race into the current slot and into the records of its lanes. With no
    // race chosen the lanes are emptied, while the slot keeps its title, code and times.
    if (!UseMeetManagerFile())
        return;
    s_race_data &current = m_engine.RaceSlots[RACE_CURRENT];
    const GatedRaceRef chosen = ChosenMeetManagerRace();
    if (chosen) {
        // Disarming comes before the slot takes on another race, and it is left out when nothing
        // was chosen.
        DisarmStartDevices();
        current.event_code = chosen->race.event_code;
        current.race_id = chosen->race.race_id;
        current.title = chosen->race.title;
        current.date_text = chosen->race.date_text;
        current.time_text = chosen->race.time_text;
    }
    // Starts at 1 because members[0] is the scratch entry that FillStartListScratch fills for
    // typed text.
    for (int lane = 1; lane <= 19; ++lane) {
        s_member_data &m = current.members[size_t(lane)];
        // A null source makes text() return an empty string for each field, so one loop both fills
        // and clears.
        const s_lane_data *from = chosen ? &chosen->lanes[size_t(lane)] : nullptr;
        auto text = [from](int which) { return from ? from->text[size_t(which)].text : QString(); };
        m.guid = text(LANE_TEXT_GUID);
        m.membershipnumber = text(LANE_TEXT_ID);
        m.athlete = text(LANE_TEXT_NAME);
        m.firstname = text(LANE_TEXT_FIRST);
        m.surname = text(LANE_TEXT_SURNAME);
        m.club = text(LANE_TEXT_CLUB);
        m.agegroup = text(LANE_TEXT_AGE);
        m.gender = text(LANE_TEXT_GENDER);
        // The race type "Lanes" counts its lanes from 0.
        const int recordLane = m_engine.RaceType() == 2 ? lane - 1 : lane;
        for (const TriggerRef &r : std::as_const(m_engine.TimeLists[0]))
            if (r->lane == recordLane) {
                m_engine.EditTimeRecord(r, [&](s_RFID_trigger_data &e) { CopyRaceMemberToTrigger(current, lane, e); });
                m_engine.TimeRecordMemberChanged();
            }
        const RaceGridModel *grid = m_host.ShownGrid();
        for (int row = 0; row < grid->rowCount(); ++row)
            if (TriggerRef r = grid->object(row, RaceGridModel::ColRecord); r && r->lane == recordLane)
                m_engine.EditTimeRecord(r, [&](s_RFID_trigger_data &e) { CopyRaceMemberToTrigger(current, lane, e); });
    }
    m_host.FilterRaceGridRows();
    // Also called with a null race, so that the form can follow a cleared choice.
    if (vlmMeetManagerMembersForm)
        vlmMeetManagerMembersForm->RefreshRaceMembers(chosen);
    if (chosen)
        m_host.SetEventNameText(QString::fromLatin1(RaceIdText(current).left(8)));
    m_host.UpdateTitle();
    // The board follows the chosen race: its title and its file.
    if (vlmDrovoraRaceInfoScreenForm)
        vlmDrovoraRaceInfoScreenForm->LoadRaceTimes();
}

// Looks up typed text and puts the athlete into members[0]. In all-members mode the text is a bib
// and the result is 0. Otherwise a number is tried as a lane, then as a bib in the race, then in
// the whole start list. An unmatched 412 comes back as 412, so callers have to check named before
// using the result as an index.
int FillStartListScratch(const RaceSelection &selection, s_race_data &race, const QString &text, bool *named)
{
    s_member_data &scratch = race.members[0];
    scratch.guid.clear();
    scratch.membershipnumber.clear();
    scratch.firstname.clear();
    scratch.surname.clear();
    scratch.club.clear();
    // The typed text stands in as the name until a match replaces it, so an unknown name is still
    // shown as entered.
    scratch.athlete = text;
    if (named)
        *named = false;
    // The start list's athlete with this bib.
    const auto fromAllMembers = [&] {
        if (vlmSharedRaceForm)
            for (const s_meet_manager_member_data &m : std::as_const(MeetManagerFiles().MeetManagerMembers))
                if (!m.id.isEmpty() && m.id == text) {
                    scratch.membershipnumber = m.id;
                    scratch.firstname = m.firstName;
                    scratch.surname = m.lastName;
                    scratch.club = m.club;
                    scratch.athlete = m.firstName + QLatin1Char(' ') + m.lastName;
                    if (named)
                        *named = true;
                    return true;
                }
        return false;
    };
    int position = 0;
    if (selection.IsAllStartListMembersShown()) {
        fromAllMembers();
        return position;
    }
    bool ok = false;
    position = text.trimmed().toInt(&ok);
    if (!ok)
        return 0; // a name is not a start-list position
    const GatedRaceRef chosen = selection.ChosenMeetManagerRace();
    const auto fromLane = [&](int lane) {
        const s_lane_data &l = chosen->lanes[size_t(lane)];
        scratch.guid = l.text[LANE_TEXT_GUID].text;
        scratch.membershipnumber = l.text[LANE_TEXT_ID].text;
        scratch.athlete = l.text[LANE_TEXT_NAME].text;
        scratch.firstname = l.text[LANE_TEXT_FIRST].text;
        scratch.surname = l.text[LANE_TEXT_SURNAME].text;
        scratch.club = l.text[LANE_TEXT_CLUB].text;
        scratch.agegroup = l.text[LANE_TEXT_AGE].text;
        scratch.gender = l.text[LANE_TEXT_GENDER].text;
        if (named)
            *named = true;
    };
    // The lane wins over the bib: typing 7 takes a named lane 7 even if the runner in lane 3 wears
    // bib 7. If lane 7 has no name, the search below finds bib 7 and returns 3.
    if (chosen && position >= 0 && position < RACE_MEMBER_COUNT &&
        !chosen->lanes[size_t(position)].text[LANE_TEXT_NAME].text.isEmpty()) {
        fromLane(position);
        return position;
    }
    // A number that is no named position is the runner's bib, as the timekeeper
    // reads it off the runner: the chosen race's entry with that bib, else the
    // start list's athlete with it.
    const QString bib = text.trimmed();
    if (chosen)
        for (int lane = 0; lane < RACE_MEMBER_COUNT; ++lane) {
            const s_lane_data &l = chosen->lanes[size_t(lane)];
            if (l.text[LANE_TEXT_ID].text == bib && !l.text[LANE_TEXT_NAME].text.isEmpty()) {
                fromLane(lane);
                return lane;
            }
        }
    // An athlete found only here has no lane in the chosen race, hence 0, the scratch entry.
    if (fromAllMembers())
        return 0;
    return position;
}

// Names a time from typed text and returns the index in members that belongs to it, or -1 when
// nothing matched or all members are shown. The typed position is emptied first, then
// FillStartListScratch looks the text up.
int RaceSelection::NameStartListMember(s_race_data &race, const QString &text)
{
    bool ok = false;
    const int position = text.trimmed().toInt(&ok);
    // The typed position's own entry gives way to the time being named.
    if (ok && position >= 0 && position < RACE_MEMBER_COUNT) {
        // Typing 7 leaves members[7] with "7" as its name and no bib or club. The lookup is not
        // affected, as it reads the chosen race and the start list, not this slot.
        s_member_data &m = race.members[size_t(position)];
        m.guid.clear();
        m.membershipnumber.clear();
        m.firstname.clear();
        m.surname.clear();
        m.club.clear();
        m.athlete = text;
    }
    bool named = false;
    const int lane = FillStartListScratch(*this, race, text, &named);
    return !IsAllStartListMembersShown() && named ? lane : -1;
}

// ---- Record hint ----------------------------------------------------------------

void RaceSelection::UpdateRecordHint()
{
    RaceSelectionPanel *p = m_host.SelectionBoxes();
    // In race-list mode ShowRaceListHint writes this label, from the race itself.
    if (!vlmRecordsForm || !p->PanelRaceList->isHidden())
        return;
    // Each list collects distinct values: runners with F, M and F give two genders.
    // TvlmRecordsForm::Chosen turns each list into the value for the label.
    QStringList events, genders, ages;
    if (TRegForm && TRegForm->UseMeetManagerFile) {
        if (const GatedRaceRef race = ChosenMeetManagerRace()) {
            events << race->race.event_code;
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
        // Genders and ages also come from the times already taken, so the hint can follow the
        // runners when the age and gender boxes are hidden or unset.
        auto take = [&](const TriggerRef &r) {
            if (!r)
                return;
            AddOnce(genders, r->gender);
            AddOnce(ages, r->age);
        };
        for (const TriggerRef &r : std::as_const(m_engine.TimeLists[0]))
            take(r);
        const RaceGridModel *grid = m_host.ShownGrid();
        for (int row = 0; row < grid->rowCount(); ++row)
            take(grid->object(row, RaceGridModel::ColRecord));
    }
    vlmRecordsForm->UpdateRecordLabel(p->LabelCRInfo, TvlmRecordsForm::Chosen(events), TvlmRecordsForm::Chosen(genders),
                                      TvlmRecordsForm::Chosen(ages));
}

// An empty result means the selection is complete. The modes are tested in the same order as in
// LayoutRaceSelection, and the answer rests on the fields last set by SyncSelectionFields, not on
// the widgets.
QString RaceSelection::SaveSelectionMessage() const
{
    const QString selectEvent = QStringLiteral("Please select an event");
    if (UseMeetManagerFile())
        return MeetManagerRaceIndex <= 0 ? selectEvent : QString();
    if (UseRaceList()) {
        // With separate boxes the race box has to be on show as well as chosen; an index left in a
        // hidden box does not count.
        if (TRegForm->SeparateSelectionBoxes)
            return RaceBoxShown && RaceBoxIndex > 0 ? QString() : selectEvent;
        return RaceListIndex > 0 ? QString() : selectEvent;
    }
    if (m_host.IsSinglePackEvent())
        return QString();
    QString message;
    // The event is asked for only while its list is on show. If both choices are missing, the
    // parts join to "Please select an event and a heat type".
    if (EventListShown && m_host.EventBoxName().isEmpty())
        message = selectEvent;
    if (TRegForm->ShowRaceType && RaceTypeIndex <= 0) {
        if (message.isEmpty())
            message = QStringLiteral("Please select a heat type");
        else
            message += QStringLiteral(" and a heat type");
    }
    return message;
}
