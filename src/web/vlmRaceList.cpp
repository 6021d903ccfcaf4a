/*
 * Lists today's events and races, narrows them by filter and selection boxes, and shows the
 * members of a chosen race by lane. Downloads fill the lists in vlmWebForm->Events, and
 * RefreshRaceList() rebuilds the boxes from them. AddEventRaces() groups results into shared
 * TRaceEntry objects kept as item data of ComboBoxRaceList; FillSeparateBoxes() takes its
 * candidates from those items, so the list box is filled first, even while hidden. Item 0 of a
 * filled box is a prompt or message, so a real choice has an index of 1 or more. Download
 * callbacks hold a guarded pointer, as the dialog may be gone by then.
 */
#include "web/vlmRaceList.h"

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "web/WebResultsCache.h"
#include "web/vlmWebRequest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <map>

TvlmRaceListForm *vlmRaceListForm = nullptr;

namespace {

// A race number or lane from the service beyond these is not believed: it
// would make that many empty races or grid rows.
constexpr int MaxRaceNumber = 1000;
constexpr int MaxLane = 1000;

QIcon tickCross(int index)
{
    // Without the image list the icon is empty and the item shows its text alone. Callers pass 0
    // for a race with at least one result and 1 for a race without.
    if (!il || !il->TickCrossLock)
        return QIcon();
    const QPixmap p = il->TickCrossLock->GetBitmap(index);
    return p.isNull() ? QIcon() : QIcon(p);
}

// Gives "1 member" but "0 members" and "3 members".
QString plural(qsizetype n, const char *word)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

// Falls back to item 0, the prompt, when the text is empty or not in the box. After a refill, a
// choice that has disappeared thus becomes no choice, not whatever item now sits at the old index.
void selectText(QComboBox *box, const QString &text)
{
    const int i = text.isEmpty() ? -1 : box->findText(text);
    box->setCurrentIndex(i >= 0 ? i : 0);
}

bool readsAsInt(const QString &text, int &value)
{
    bool ok = false;
    // toInt() gives 0 for unreadable text, so value is overwritten on failure too. A caller that
    // wants another default has to set it after the call, as ShowRaceMembers() does with -1.
    value = text.toInt(&ok, 10);
    return ok;
}

} // namespace

TvlmRaceListForm::TvlmRaceListForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Race List"));
    setMinimumSize(500, 500);

    ComboBoxRaceList = new QComboBox(this);
    ComboBoxEvent = new QComboBox(this);
    ComboBoxType = new QComboBox(this);
    ComboBoxAges = new QComboBox(this);
    ComboBoxGenders = new QComboBox(this);
    ComboBoxRace = new QComboBox(this);
    auto *filter = new QGroupBox(QStringLiteral("Filter"), this);
    RadioButtonAll = new QRadioButton(QStringLiteral("All"), filter);
    RadioButtonSetupRaces = new QRadioButton(QStringLiteral("Setup races"), filter);
    RadioButtonNonSetupRaces = new QRadioButton(QStringLiteral("Non-setup races"), filter);
    RadioButtonRacesWithResults = new QRadioButton(QStringLiteral("Races with results"), filter);
    RadioButtonAll->setChecked(true);
    auto *filterLayout = new QHBoxLayout(filter);
    for (QRadioButton *b :
         {RadioButtonAll, RadioButtonSetupRaces, RadioButtonNonSetupRaces, RadioButtonRacesWithResults})
        filterLayout->addWidget(b);
    CheckBoxSeparate = new QCheckBox(QStringLiteral("Show separate selection boxes"), this);
    MemberGrid = new THVStringGrid(this);
    LabelNoEvents = new QLabel(QStringLiteral("No events loaded"), this);
    LabelNoRacesSetup = new QLabel(QStringLiteral("Check Race Setup in Tallora Season Calendar"), this);
    LabelLaneWarning = new QLabel(this);
    ButtonPopulate = new QPushButton(QStringLiteral("Download"), this);
    ButtonPopulateAll = new QPushButton(QStringLiteral("Download All"), this);
    LabelProgress = new QLabel(this);
    ProgressBar = new QProgressBar(this);

    auto *boxes = new QHBoxLayout;
    for (QComboBox *b : {ComboBoxEvent, ComboBoxType, ComboBoxAges, ComboBoxGenders, ComboBoxRace})
        boxes->addWidget(b);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonPopulate);
    buttons->addWidget(ButtonPopulateAll);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(filter);
    layout->addWidget(CheckBoxSeparate);
    layout->addWidget(ComboBoxRaceList);
    layout->addLayout(boxes);
    layout->addWidget(LabelNoEvents);
    layout->addWidget(LabelNoRacesSetup);
    layout->addWidget(LabelLaneWarning);
    layout->addWidget(MemberGrid, 1);
    layout->addWidget(LabelProgress);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttons);

    ButtonPopulate->hide();
    LabelNoRacesSetup->hide();
    LabelLaneWarning->hide();
    LabelProgress->hide();
    ProgressBar->hide();
    // Hidden is a state that later code reads, not just a look: FillSeparateBoxes() and
    // DownloadSelectedEvents() take a hidden box as one that offers no choice.
    for (QComboBox *b : {ComboBoxEvent, ComboBoxType, ComboBoxAges, ComboBoxGenders, ComboBoxRace})
        b->hide();

    // Only the user's choices count as changes: the boxes are refilled by
    // the list itself all the time.
    connect(ComboBoxRaceList, &QComboBox::activated, this, &TvlmRaceListForm::ComboBoxRaceListChange);
    for (QComboBox *b : {ComboBoxEvent, ComboBoxType, ComboBoxAges, ComboBoxGenders, ComboBoxRace})
        connect(b, &QComboBox::activated, this, &TvlmRaceListForm::ComboBoxIndividualRaceListChange);
    for (QRadioButton *b :
         {RadioButtonAll, RadioButtonSetupRaces, RadioButtonNonSetupRaces, RadioButtonRacesWithResults})
        connect(b, &QRadioButton::clicked, this, &TvlmRaceListForm::RadioButtonClick);
    connect(CheckBoxSeparate, &QCheckBox::clicked, this, &TvlmRaceListForm::CheckBoxSeparateClick);
    connect(ButtonPopulate, &QPushButton::clicked, this, &TvlmRaceListForm::ButtonPopulateClick);
    connect(ButtonPopulateAll, &QPushButton::clicked, this, &TvlmRaceListForm::ButtonPopulateAllClick);
}

TvlmRaceListForm::~TvlmRaceListForm() = default;

// The radio buttons share a parent and so exclude one another; when none of the three tested here
// is checked, the answer is All.
TvlmRaceListForm::TFilter TvlmRaceListForm::Filter() const
{
    if (RadioButtonSetupRaces->isChecked())
        return TFilter::SetupRaces;
    if (RadioButtonNonSetupRaces->isChecked())
        return TFilter::NonSetupRaces;
    if (RadioButtonRacesWithResults->isChecked())
        return TFilter::RacesWithResults;
    return TFilter::All;
}

// Accepts a bare number or one behind a prefix of five characters: "12" gives 12 directly, while
// "Race 12" fails as a whole and gives 12 from the text after the prefix. Empty text and "0" give
// 0. A negative number comes back as it is, so callers test for a value above 0.
int TvlmRaceListForm::ParseRaceNumber(const QString &text)
{
    int value = 0;
    if (readsAsInt(text, value) && value != 0)
        return value;
    if (readsAsInt(text.mid(5), value))
        return value;
    return 0;
}

// The text is read with the event's uom, so an entry needs its Event before its results can be
// counted. A parsed value of 0 counts as no result.
bool TvlmRaceListForm::HasValue(const TRaceEntry &entry, const s_event_result_guids &result)
{
    return TvlmWebForm::ParseResultFormat(result.eventResult, entry.Event.uom) != 0;
}

int TvlmRaceListForm::ResultsWithValue(const TRaceEntry &entry)
{
    int n = 0;
    for (const s_event_result_guids &r : entry.Results)
        n += HasValue(entry, r) ? 1 : 0;
    return n;
}

// One result with a race number above 0 is enough to make the entry a set-up race; an entry
// without results is therefore a non-setup one.
bool TvlmRaceListForm::PassesFilter(const TRaceEntry &entry) const
{
    switch (Filter()) {
    case TFilter::SetupRaces:
    case TFilter::NonSetupRaces: {
        bool setup = false;
        for (const s_event_result_guids &r : entry.Results)
            setup = setup || ParseRaceNumber(r.raceNumber) > 0;
        return Filter() == TFilter::SetupRaces ? setup : !setup;
    }
    case TFilter::RacesWithResults:
        return ResultsWithValue(entry) > 0;
    case TFilter::All:
        break;
    }
    return true;
}

// Null for a missing box, for the prompt or an empty box, and for an item without an entry. The
// last happens in the race box, where a number that no race uses is a plain item.
// ShowRaceMembers() accepts null.
TRaceEntryPtr TvlmRaceListForm::GetSelectedEntry(const QComboBox *box)
{
    if (!box || box->currentIndex() < 1)
        return nullptr;
    return box->currentData().value<TRaceEntryPtr>();
}

// View order 3, position 2, type "Freestyle", heat "Final", age "10" and gender "M" give "3 - 2 -
// Freestyle Final - 10M". Without a view order the two leading numbers are left out; an unreadable
// one is shown as 0.
QString TvlmRaceListForm::RaceTitle(const s_event_guids &event, int position) const
{
    QString title;
    if (!event.EventViewOrder.isEmpty()) {
        int order = 0;
        if (!readsAsInt(event.EventViewOrder, order))
            order = 0;
        title += QString::number(order) + QStringLiteral(" - ") + QString::number(position) + QStringLiteral(" - ");
    }
    title += event.eventType;
    if (!event.heatType.isEmpty())
        title += QLatin1Char(' ') + event.heatType;
    title += QStringLiteral(" - ") + event.age + event.gender;
    return title;
}

// ---- the race-list box ----------------------------------------------------------

void TvlmRaceListForm::FillRaceListBox(QComboBox *box, bool own)
{
    if (!box || !vlmWebForm)
        return;
    // Assumed until AddEventRaces() finds a result with a usable lane and race number. That
    // happens before the filter is applied, so the flag describes the downloaded data and not the
    // filtered view.
    NoSetupRaces = true;
    const QSignalBlocker quiet(box);
    // Both are taken before clear() loses them, and the text is tried first when the choice is
    // restored. Item texts contain the counts of members and results, so a download that turns "0
    // results" into "8 results" makes the text miss; the index then keeps the place.
    const QString text = box->currentText();
    const int index = box->currentIndex();
    box->clear();

    const QList<s_event_guids> &events = vlmWebForm->Events->TodayEventList;
    // Events with a view order above 0 come first, in view order (list
    // order among equals), then the others in list order.
    std::map<int, QList<int>> ordered;
    QList<int> rest;
    for (int i = 0; i < events.size(); ++i) {
        int order = 0;
        if (!events.at(i).EventViewOrder.isEmpty() && readsAsInt(events.at(i).EventViewOrder, order) && order > 0)
            ordered[order].append(i);
        else
            rest.append(i);
    }
    // The map runs through its keys in ascending order. View orders 3, 1, none and 1 at indexes 0
    // to 3 give the sequence 1, 3, 0, 2.
    for (const auto &[order, indexes] : ordered)
        for (const int i : indexes)
            AddEventRaces(box, own, events.at(i));
    for (const int i : rest)
        AddEventRaces(box, own, events.at(i));

    if (box->count() == 0)
        box->addItem(QStringLiteral("No events loaded, Check Race Setup in Tallora Season Calendar"));
    else
        box->insertItem(0, QStringLiteral("Select event"));
    const int found = box->findText(text);
    if (found >= 0)
        box->setCurrentIndex(found);
    else if (index >= 0 && index < box->count())
        box->setCurrentIndex(index);
    else
        box->setCurrentIndex(0);
}

// Race n is kept at races[n - 1], so the results may come in any order. With own set, an event
// without set-up races can still appear as a single item; the registered box is filled with own
// false and does not get such items.
void TvlmRaceListForm::AddEventRaces(QComboBox *box, bool own, const s_event_guids &event)
{
    const TFilter filter = Filter();
    QList<std::pair<QString, TRaceEntryPtr>> races;
    QList<s_event_result_guids> eventResults;
    for (const s_event_result_guids &r : vlmWebForm->Events->TodayResultList) {
        if (r.eventGUID != event.eventGuid)
            continue;
        // Collected before the lane and race checks, because a "(Not Setup)" item has to carry the
        // results that fail them.
        eventResults.append(r);
        int lane = 0;
        if (!readsAsInt(r.laneNumber, lane) || lane < 0)
            continue;
        const int n = ParseRaceNumber(r.raceNumber);
        if (n <= 0)
            continue;
        if (n > MaxRaceNumber) {
            qCWarning(lcWeb) << "race number out of range dropped:" << n;
            continue;
        }
        // Grows the list as far as the race needed. When the first result is for race 3, titles
        // for positions 1, 2 and 3 are added and the result goes into the third; the first two
        // stay without an event unless a later result names them. The check against MaxRaceNumber
        // bounds this loop.
        while (races.size() < n)
            races.append({RaceTitle(event, int(races.size()) + 1), std::make_shared<TRaceEntry>()});
        TRaceEntry &entry = *races[n - 1].second;
        if (!entry.HasEvent) {
            entry.HasEvent = true;
            entry.Event = event;
        }
        entry.Results.append(r);
        NoSetupRaces = false;
    }
    // An event with set-up races is no non-setup race: listing it as one
    // would call its races "(Not Setup)".
    if (filter == TFilter::NonSetupRaces && !races.isEmpty())
        return;
    if (races.isEmpty() && own && (filter == TFilter::All || filter == TFilter::NonSetupRaces)) {
        auto entry = std::make_shared<TRaceEntry>();
        entry->HasEvent = true;
        entry->Event = event;
        entry->Results = eventResults;
        races.append({RaceTitle(event, 1) + QStringLiteral(" (Not Setup)"), entry});
    }
    for (const auto &[title, entry] : races) {
        if (entry->IsEmpty())
            continue;
        const int withValue = ResultsWithValue(*entry);
        // The entries were made in this call and hold copies of the results, so removing some here
        // leaves TodayResultList whole.
        if (filter == TFilter::RacesWithResults)
            entry->Results.removeIf([&](const s_event_result_guids &r) { return !HasValue(*entry, r); });
        const QString item = title + QStringLiteral(" - ") + plural(entry->Results.size(), "member") +
                             QStringLiteral(" - ") + plural(withValue, "result");
        // The item holds a shared pointer. The separate boxes later take the same entry from it,
        // so clearing this box does not destroy an entry they still use.
        box->addItem(tickCross(withValue >= 1 ? 0 : 1), item, QVariant::fromValue(entry));
    }
}

// Rebuilds the selection boxes from the downloaded lists. The list box is filled even when it is
// hidden, because RefreshSeparateBoxes() reads its items, so that call has to come afterwards.
// Refreshing turns a nested call into one that does nothing.
void TvlmRaceListForm::RefreshRaceList()
{
    if (Refreshing)
        return;
    Refreshing = true;
    const bool separate = TRegForm && TRegForm->SeparateSelectionBoxes;
    ComboBoxRaceList->setVisible(!separate);
    if (RegisteredRaceListBox)
        RegisteredRaceListBox->setVisible(!separate);
    FillRaceListBox(ComboBoxRaceList, true);
    if (RegisteredRaceListBox)
        FillRaceListBox(RegisteredRaceListBox, false);
    if (!separate) {
        // The prompt or the message alone makes one item, so a list with races has at least two.
        if (ComboBoxRaceList->count() > 1) {
            LabelNoEvents->hide();
            if (ComboBoxRaceList->currentIndex() > 0)
                MemberGrid->show();
        } else {
            LabelNoEvents->show();
            MemberGrid->hide();
        }
    }
    RefreshSeparateBoxes();
    // Comes after the separate boxes, which decide whether ComboBoxType is shown. isHidden() tells
    // the box's own state; isVisible() would also be false while the dialog itself is not on
    // screen, and the label would then depend on when the refresh ran.
    LabelNoRacesSetup->setVisible(ComboBoxType->isHidden() && NoSetupRaces);
    Refreshing = false;
}

// ---- separate selection boxes ------------------------------------------------------

void TvlmRaceListForm::RefreshSeparateBoxes()
{
    FillSeparateBoxes(ComboBoxEvent, ComboBoxType, ComboBoxAges, ComboBoxGenders, ComboBoxRace, true);
    // The registered set is used when its five boxes are all there, since FillSeparateBoxes() uses
    // each of them without a test.
    const bool registered =
        RegisteredEventBox && RegisteredTypeBox && RegisteredAgeBox && RegisteredGenderBox && RegisteredRaceBox;
    if (registered)
        FillSeparateBoxes(RegisteredEventBox, RegisteredTypeBox, RegisteredAgeBox, RegisteredGenderBox,
                          RegisteredRaceBox, false);
    const bool separate = TRegForm && TRegForm->SeparateSelectionBoxes;
    // In separate mode the reminders stay until an event is chosen in the registered boxes, which
    // is the moment their type box appears. Outside separate mode they are hidden.
    const bool hideReminders = !separate || (RegisteredTypeBox && !RegisteredTypeBox->isHidden());
    for (QLabel *label : {RegisteredManageLabel.data(), RegisteredSyncLabel.data()})
        if (label)
            label->setVisible(!hideReminders);
}

// Works as a cascade: event, then type, then age and gender together, then race. A box offers what
// fits the choices before it and appears once these are made. The choices are saved as text, the
// boxes emptied and refilled, and the texts looked up again; one that is gone falls back to the
// prompt, which hides the boxes after it.
void TvlmRaceListForm::FillSeparateBoxes(QComboBox *eventBox, QComboBox *typeBox, QComboBox *ageBox,
                                         QComboBox *genderBox, QComboBox *raceBox, bool own)
{
    const std::array<QComboBox *, 5> boxes{eventBox, typeBox, ageBox, genderBox, raceBox};
    if (!TRegForm || !TRegForm->SeparateSelectionBoxes) {
        for (QComboBox *b : boxes)
            b->hide();
        return;
    }
    // Clearing and refilling moves the current index several times; listeners must not react to
    // these states in between.
    const QSignalBlocker q1(eventBox), q2(typeBox), q3(ageBox), q4(genderBox), q5(raceBox);
    const QString eventText = eventBox->currentText();
    const QString typeText = typeBox->currentText();
    const QString ageText = ageBox->currentText();
    const QString genderText = genderBox->currentText();
    const QString raceText = raceBox->currentText();
    for (QComboBox *b : boxes)
        b->clear();
    eventBox->show();

    const TFilter filter = Filter();
    QList<TRaceEntryPtr> candidates;
    for (int i = 1; i < ComboBoxRaceList->count(); ++i) {
        const TRaceEntryPtr entry = ComboBoxRaceList->itemData(i).value<TRaceEntryPtr>();
        if (entry)
            candidates.append(entry);
    }
    const auto firstRaceNumber = [](const TRaceEntry &e) {
        return e.Results.isEmpty() ? QString() : e.Results.first().raceNumber;
    };
    // The candidates come from the list filled with own true, which can hold "(Not Setup)"
    // entries. The registered boxes leave out an entry whose first result names no race, and one
    // without results, for which the number is empty as well.
    const auto qualifies = [&](const TRaceEntry &e) { return own ? PassesFilter(e) : !firstRaceNumber(e).isEmpty(); };
    const auto addOnce = [](QComboBox *box, const QString &text) {
        if (box->findText(text) < 0)
            box->addItem(text);
    };

    for (const TRaceEntryPtr &c : candidates)
        if (qualifies(*c))
            addOnce(eventBox, c->Event.eventType);
    if (eventBox->count() == 0)
        eventBox->addItem(QStringLiteral("No events"));
    else
        eventBox->insertItem(0, QStringLiteral("Select event"));
    selectText(eventBox, eventText);

    // The type box was emptied above, so hiding it leaves no choice behind that belongs to an
    // earlier event.
    if (eventBox->currentIndex() < 1) {
        typeBox->hide();
    } else {
        typeBox->show();
        const QString event = eventBox->currentText();
        for (const TRaceEntryPtr &c : candidates)
            if (qualifies(*c) && c->Event.eventType == event)
                addOnce(typeBox, c->Event.heatType);
        if (typeBox->count() == 0)
            typeBox->addItem(QStringLiteral("No types"));
        else
            typeBox->insertItem(0, QStringLiteral("Select type"));
        selectText(typeBox, typeText);
    }

    if (typeBox->isHidden() || typeBox->currentIndex() < 1) {
        ageBox->hide();
        genderBox->hide();
    } else {
        ageBox->show();
        genderBox->show();
        const QString event = eventBox->currentText();
        const QString type = typeBox->currentText();
        // Ages and genders are collected independently, so a pair can be offered that no event
        // has. With events for 10 M and 11 F, choosing 10 and F leads to a race box that holds
        // just "--".
        for (const TRaceEntryPtr &c : candidates) {
            if (qualifies(*c) && c->Event.eventType == event && c->Event.heatType == type) {
                addOnce(ageBox, c->Event.age);
                addOnce(genderBox, c->Event.gender);
            }
        }
        ageBox->insertItem(0, QStringLiteral("--"));
        genderBox->insertItem(0, QStringLiteral("--"));
        selectText(ageBox, ageText);
        selectText(genderBox, genderText);
    }

    // Age and gender box are shown and hidden together, so testing one of them for hidden is
    // enough.
    if (ageBox->isHidden() || ageBox->currentIndex() < 1 || genderBox->currentIndex() < 1) {
        raceBox->hide();
        return;
    }
    raceBox->show();
    const QString event = eventBox->currentText();
    const QString type = typeBox->currentText();
    const QString age = ageBox->currentText();
    const QString gender = genderBox->currentText();
    const bool withResults = filter == TFilter::RacesWithResults;
    for (const TRaceEntryPtr &c : candidates) {
        if (c->Results.isEmpty() || c->Event.eventType != event || c->Event.heatType != type || c->Event.age != age ||
            c->Event.gender != gender || firstRaceNumber(*c).isEmpty())
            continue;
        if (own && withResults && !PassesFilter(*c))
            continue;
        const int n = ParseRaceNumber(firstRaceNumber(*c));
        if (n <= 0 || n > MaxRaceNumber)
            continue;
        // Race n takes index n - 1 while the box is filled: a lone race 3 gives the items "1", "2"
        // and "3" with the entry on the last. The "--" inserted at the end moves them by one, so
        // it must not be added before this loop is done.
        while (raceBox->count() < n)
            raceBox->addItem(QString::number(raceBox->count() + 1));
        raceBox->setItemData(n - 1, QVariant::fromValue(c));
        raceBox->setItemIcon(n - 1, tickCross(ResultsWithValue(*c) >= 1 ? 0 : 1));
    }
    if (withResults) {
        for (int i = raceBox->count() - 1; i >= 1; --i) {
            const TRaceEntryPtr e = raceBox->itemData(i).value<TRaceEntryPtr>();
            if (!e || e->Results.isEmpty())
                raceBox->removeItem(i);
        }
    }
    raceBox->insertItem(0, QStringLiteral("--"));
    selectText(raceBox, raceText);
}

// ---- members of a race ----------------------------------------------------------------

void TvlmRaceListForm::ShowRaceMembers(const TRaceEntryPtr &entry)
{
    // The warning belongs to the race shown before, so it goes even when there is no entry. The
    // grid is then left as it is; the handlers of the boxes hide it before they call.
    LabelLaneWarning->hide();
    if (!entry)
        return;
    MemberGrid->clearContents();
    MemberGrid->SetColCount(4);
    MemberGrid->FixedRows = 1;
    const std::array<int, 4> widths{50, 50, 150, 75};
    for (int c = 0; c < 4; ++c)
        MemberGrid->SetColWidths(c, widths[size_t(c)]);
    // A result without a usable lane needs no row. Counted first, so that
    // dropping its row never cuts off a lane that a later result filled.
    int withoutLane = 0;
    for (const s_event_result_guids &r : entry->Results) {
        int lane = -1;
        if (!readsAsInt(r.laneNumber, lane) || lane < 0 || lane > MaxLane)
            ++withoutLane;
    }
    // Starts with the header and one row for each usable result; higher lanes add rows below.
    // Lanes 1 and 4 begin with 3 rows. Lane 1 goes to row 2, lane 4 needs row 5, so the grid grows
    // to 6 and the rows of lanes 0, 2 and 3 stay blank.
    MemberGrid->SetRowCount(int(entry->Results.size()) + 1 - withoutLane);
    const QStringList titles{QStringLiteral("Lane"), QStringLiteral("ID"), QStringLiteral("Name"),
                             QStringLiteral("Time")};
    for (int c = 0; c < 4; ++c)
        MemberGrid->SetCells(c, 0, titles.at(c));
    for (const s_event_result_guids &r : entry->Results) {
        int lane = -1;
        if (!readsAsInt(r.laneNumber, lane))
            lane = -1;
        if (lane < 0 || lane > MaxLane)
            continue;
        while (MemberGrid->RowCount() < lane + 2)
            MemberGrid->SetRowCount(MemberGrid->RowCount() + 1);
        // Row 0 is the header and lane 0 is accepted, so lane n sits in row n + 1. Two results
        // with the same lane share a row, and the later one is shown.
        const int row = lane + 1;
        const int value = TvlmWebForm::ParseResultFormat(r.eventResult, entry->Event.uom);
        MemberGrid->SetCells(0, row, r.laneNumber);
        MemberGrid->SetCells(1, row, r.membershipNumber);
        MemberGrid->SetCells(2, row, r.firstName + QLatin1Char(' ') + r.surname);
        MemberGrid->SetCells(
            3, row, value < 1 ? QStringLiteral("--") : WebResultsCache::FormatResultValue(value, entry->Event.uom));
        // A LaneCount of 0 switches the check off. With LaneCount 8, lane 8 is shown as usual,
        // while lane 9 is greyed and brings up the warning.
        if (LaneCount > 0 && lane > LaneCount) {
            for (int c = 0; c < 4; ++c)
                MemberGrid->Cell(c, row)->setBackground(QColor(192, 192, 192));
            LabelLaneWarning->setText(QStringLiteral("There ") +
                                      (LaneCount == 1 ? QStringLiteral("is") : QStringLiteral("are")) +
                                      QStringLiteral(" only ") + QString::number(LaneCount) + QStringLiteral(" lane") +
                                      (LaneCount > 1 ? QStringLiteral("s") : QString()) +
                                      QStringLiteral(" setup\nSome members will not be populated"));
            LabelLaneWarning->show();
        }
    }
    if (MemberGrid->RowCount() > 1) {
        // Row 1 stands for lane 0. Without a result there it is folded to height 0, not removed,
        // since removing it would shift the lanes below it. The other branch gives back the height
        // that an earlier race may have taken.
        if (MemberGrid->Cells(0, 1).isEmpty())
            MemberGrid->SetRowHeights(1, 0);
        else
            MemberGrid->setRowHeight(1, MemberGrid->verticalHeader()->defaultSectionSize());
    }
    MemberGrid->show();
}

// ---- downloads ------------------------------------------------------------------------

void TvlmRaceListForm::DisableControls()
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{ButtonPopulate, ButtonPopulateAll, ComboBoxEvent, ComboBoxType, ComboBoxAges,
                                          ComboBoxGenders, ComboBoxRace, ComboBoxRaceList, MemberGrid})
        w->setEnabled(false);
}

void TvlmRaceListForm::EnableControls()
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{ButtonPopulate, ButtonPopulateAll, ComboBoxEvent, ComboBoxType, ComboBoxAges,
                                          ComboBoxGenders, ComboBoxRace, ComboBoxRaceList, MemberGrid})
        w->setEnabled(true);
}

// Ten events go without a question, eleven ask. No is the default button, so a stray Enter does
// not start a long download.
bool TvlmRaceListForm::AskLongDownload(qsizetype count) const
{
    if (count <= 10)
        return true;
    return DialogGateway::message(QStringLiteral("About to download ") + QString::number(count) +
                                      QStringLiteral(" events\n\nThis could take a while, are you sure you want "
                                                     "to continue?"),
                                  QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                  DialogGateway::Icon::Question) == QMessageBox::Yes;
}

// Makes two requests in turn: today's event list, whose size the question needs, and then the
// results of those events. A failed list or a refusal skips the second request, but both ways end
// in FinishDownloadAll(), which clears the progress display and enables the controls again.
void TvlmRaceListForm::DownloadAllEvents(QLabel *label, QProgressBar *bar, TWebCallback done)
{
    DisableControls();
    LabelProgress->clear();
    MemberGrid->hide();
    LabelNoEvents->hide();
    LabelProgress->show();
    ProgressBar->show();
    // Set just when still empty: DownloadSelectedEvents() may already have put its caller's label
    // and bar there, and the dialog's own must not replace them.
    if (!vlmWebForm->Events->ExternalProgressLabel)
        vlmWebForm->Events->ExternalProgressLabel = label;
    if (!vlmWebForm->Events->ExternalProgressBar)
        vlmWebForm->Events->ExternalProgressBar = bar;
    const QPointer<TvlmRaceListForm> self(this);
    vlmWebForm->Events->DownloadEventList(
        TRegForm ? TRegForm->CentreGUID : QString(), false, [self, done = std::move(done)](bool ok) mutable {
            if (!self)
                return;
            if (!ok || !self->AskLongDownload(vlmWebForm->Events->TodayEventList.size())) {
                self->FinishDownloadAll(self->ComboBoxRace, std::move(done));
                return;
            }
            // The outcome is not looked at, so whatever results have arrived are shown even after
            // a failure.
            vlmWebForm->Events->DownloadTodaysEventResults([self, done = std::move(done)](bool) mutable {
                if (self)
                    self->FinishDownloadAll(self->ComboBoxRace, std::move(done));
            });
        });
}

// Undoes what DownloadAllEvents() set up. The external label and bar are cleared so that the next
// download can set its own. The refresh comes before the race box is tested, because it decides
// whether that box is shown.
void TvlmRaceListForm::FinishDownloadAll(QComboBox *raceBox, TWebCallback done)
{
    vlmWebForm->Events->ExternalProgressLabel = nullptr;
    vlmWebForm->Events->ExternalProgressBar = nullptr;
    LabelProgress->hide();
    ProgressBar->hide();
    RefreshRaceList();
    if (raceBox && !raceBox->isHidden())
        raceBox->setCurrentIndex(0);
    EnableControls();
    if (done)
        done(true);
}

// Chooses between three ranges. With age and gender both chosen, the four texts together select
// the events; otherwise a chosen event name decides alone; with no event chosen the work passes to
// DownloadAllEvents() for the whole day.
void TvlmRaceListForm::DownloadSelectedEvents(QComboBox *eventBox, QComboBox *typeBox, QComboBox *ageBox,
                                              QComboBox *genderBox, QComboBox *raceBox, QLabel *label,
                                              QProgressBar *bar, TWebCallback done)
{
    label->clear();
    bar->setRange(0, 100);
    bar->setValue(0);
    QString event, type, age, gender;
    if (!ageBox->isHidden() && !genderBox->isHidden() && ageBox->currentIndex() > 0 && genderBox->currentIndex() > 0) {
        event = eventBox->currentText();
        type = typeBox->currentText();
        age = ageBox->currentText();
        gender = genderBox->currentText();
    } else if (eventBox->currentIndex() > 0) {
        event = eventBox->currentText();
    } else {
        vlmWebForm->Events->ExternalProgressLabel = label;
        vlmWebForm->Events->ExternalProgressBar = bar;
        const QPointer<TvlmRaceListForm> self(this);
        DownloadAllEvents(LabelProgress, ProgressBar, [self, done = std::move(done)](bool ok) {
            if (self)
                self->RefreshRaceList();
            if (done)
                done(ok);
        });
        return;
    }
    QList<s_event_guids> chosen;
    for (const s_event_guids &e : vlmWebForm->Events->TodayEventList) {
        // An empty text matches everything. With just "Freestyle" taken over, the other three
        // texts are empty and each Freestyle event of the day is chosen.
        if (e.eventType == event && (type.isEmpty() || e.heatType == type) && (age.isEmpty() || e.age == age) &&
            (gender.isEmpty() || e.gender == gender))
            chosen.append(e);
    }
    // After a refusal done still gets its answer, false. ButtonPopulateClick() depends on it, as
    // it has disabled the controls before calling and enables them in that callback.
    if (!AskLongDownload(chosen.size())) {
        if (done)
            vlmWebForm->FinishLater(std::move(done), false);
        return;
    }
    DisableControls();
    label->setText(QStringLiteral("Downloading event 1 of ") + QString::number(chosen.size()));
    bar->setRange(0, int(chosen.size()));
    const QPointer<TvlmRaceListForm> self(this);
    const QPointer<QLabel> labelGuard(label);
    const QPointer<QProgressBar> barGuard(bar);
    const QPointer<QComboBox> raceGuard(raceBox);
    // One event after the other, each into today's result list.
    auto next = std::make_shared<std::function<void(int)>>();
    *next = [self, chosen, labelGuard, barGuard, raceGuard, next, done = std::move(done)](int i) {
        if (!self)
            return;
        // Also reached in the first step when nothing matched, since chosen is then empty and i is
        // 0. The cache is saved once here, after the last event, not after each one.
        if (i >= chosen.size()) {
            vlmWebForm->Events->SaveEventResultCache();
            self->RefreshRaceList();
            if (raceGuard && !raceGuard->isHidden())
                raceGuard->setCurrentIndex(0);
            self->EnableControls();
            *next = nullptr; // ends the self-reference
            if (done)
                done(true);
            return;
        }
        const s_event_guids &e = chosen.at(i);
        if (labelGuard)
            labelGuard->setText(QStringLiteral("Downloading event ") + QString::number(i + 1) + QStringLiteral(" of ") +
                                QString::number(chosen.size()));
        if (barGuard)
            barGuard->setValue(i + 1);
        // Events is state outside this form, so the target lists and the current event are set
        // anew before each request.
        vlmWebForm->Events->EventListTarget = &vlmWebForm->Events->TodayEventList;
        vlmWebForm->Events->ResultListTarget = &vlmWebForm->Events->TodayResultList;
        vlmWebForm->Events->CurrentEventType = e.eventType;
        vlmWebForm->Events->CurrentEventGuid = e.eventGuid;
        vlmWebForm->Events->CurrentHeatType = e.heatType;
        // The callback takes its own copy of the function, as the last step clears the shared one.
        // The outcome of an event is not looked at, so one that fails does not keep the following
        // ones from being fetched.
        auto step = *next;
        vlmWebForm->Events->GetEventResultsByEvent(e.eventGuid, [step, i](bool) {
            if (step)
                step(i + 1);
        });
    };
    // Every step runs a copy, so clearing `next` at the end never destroys
    // the function that is running.
    auto first = *next;
    first(0);
}

// ---- handlers ---------------------------------------------------------------------------

void TvlmRaceListForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TvlmRaceListForm::FormShow()
{
    // setChecked() does not emit clicked(), so showing the stored setting does not run
    // CheckBoxSeparateClick() and write it back.
    CheckBoxSeparate->setChecked(TRegForm && TRegForm->SeparateSelectionBoxes);
    RefreshRaceList();
    // Has to follow the refresh, which can show the grid again for a race still selected from the
    // last showing.
    MemberGrid->hide();
    ButtonPopulate->hide();
    if (!PreselectedEvent.isEmpty()) {
        selectText(ComboBoxEvent, PreselectedEvent);
        if (!PreselectedType.isEmpty())
            selectText(ComboBoxType, PreselectedType);
        selectText(ComboBoxAges, PreselectedAge);
        selectText(ComboBoxGenders, PreselectedGender);
        selectText(ComboBoxRace, PreselectedRace);
    }
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
}

// exec() shows the dialog, and the show event runs FormShow(), which reads the Preselected texts;
// they must be set before it. Clearing them afterwards keeps this choice out of a later plain
// showing. A missing box counts as an empty text.
void TvlmRaceListForm::ShowForCombos(QComboBox *eventBox, QComboBox *typeBox, QComboBox *ageBox, QComboBox *genderBox,
                                     QComboBox *raceBox)
{
    PreselectedEvent = eventBox ? eventBox->currentText() : QString();
    PreselectedType = typeBox ? typeBox->currentText() : QString();
    PreselectedAge = ageBox ? ageBox->currentText() : QString();
    PreselectedGender = genderBox ? genderBox->currentText() : QString();
    PreselectedRace = raceBox ? raceBox->currentText() : QString();
    exec();
    PreselectedEvent.clear();
    PreselectedType.clear();
    PreselectedAge.clear();
    PreselectedGender.clear();
    PreselectedRace.clear();
}

// Grid and button are hidden first, so that going back to the prompt leaves no members of the
// former race on screen.
void TvlmRaceListForm::ComboBoxRaceListChange()
{
    MemberGrid->hide();
    ButtonPopulate->hide();
    if (ComboBoxRaceList->currentIndex() > 0)
        ShowRaceMembers(GetSelectedEntry(ComboBoxRaceList));
}

void TvlmRaceListForm::ComboBoxIndividualRaceListChange()
{
    MemberGrid->hide();
    // Runs before the race box is read, because the new choice can change which races it offers.
    // While an earlier box still has no choice, the race box is hidden and empty; the entry is
    // then null and the grid stays hidden.
    RefreshRaceList();
    // The prompt at index 0 counts as well: with no event chosen the button downloads the whole
    // day.
    ButtonPopulate->setVisible(ComboBoxEvent->currentIndex() >= 0);
    ShowRaceMembers(GetSelectedEntry(ComboBoxRace));
}

void TvlmRaceListForm::RadioButtonClick()
{
    RefreshRaceList();
    // Comes after the refresh, which may show the grid again, so that members of a race chosen
    // under the former filter do not stay on screen.
    MemberGrid->hide();
    ButtonPopulate->hide();
    if (!ComboBoxRace->isHidden())
        ComboBoxRace->setCurrentIndex(0);
}

void TvlmRaceListForm::CheckBoxSeparateClick()
{
    // Stored before the refresh, because RefreshRaceList() reads the setting from TRegForm and not
    // from the check box. Without TRegForm the boxes stay combined.
    if (TRegForm)
        TRegForm->SetSeparateSelectionBoxes(CheckBoxSeparate->isChecked());
    RefreshRaceList();
}

void TvlmRaceListForm::ButtonPopulateClick()
{
    DisableControls();
    MemberGrid->hide();
    LabelNoEvents->hide();
    LabelProgress->show();
    ProgressBar->show();
    const QPointer<TvlmRaceListForm> self(this);
    // The callback enables the controls itself because a refusal in DownloadSelectedEvents() does
    // not. After a finished download they are already enabled, and doing it twice changes nothing.
    DownloadSelectedEvents(ComboBoxEvent, ComboBoxType, ComboBoxAges, ComboBoxGenders, ComboBoxRace, LabelProgress,
                           ProgressBar, [self](bool) {
                               if (!self)
                                   return;
                               self->LabelProgress->hide();
                               self->ProgressBar->hide();
                               self->EnableControls();
                           });
}

void TvlmRaceListForm::ButtonPopulateAllClick()
{
    DownloadAllEvents(LabelProgress, ProgressBar);
}
