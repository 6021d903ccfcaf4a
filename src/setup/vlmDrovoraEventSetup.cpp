/*
 * Keeps two kinds of choice for a day's events: which genders, ages, events, heats and divisions
 * are ticked, and which known event is active for a given heat, age and gender. The ticks live in
 * choice lists in memory and are turned into label texts and lookup keys. The active marks live in
 * EventInformationList, filled from the day's results and stored in a small text file per day.
 * UpdateEventInformation has to run before LoadEventSetup, because loading only sets flags on
 * entries already in the list. Changes are passed on through two optional callbacks.
 */
#include "setup/vlmDrovoraEventSetup.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "web/vlmWeb.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEventSetup, "velmora.setup.eventsetup", QtWarningMsg)

TvlmDrovoraEventSetupForm *vlmDrovoraEventSetupForm = nullptr;

namespace {

TChoiceList choicesOf(const QStringList &texts, bool selected = false)
{
    TChoiceList out;
    out.reserve(texts.size());
    for (const QString &t : texts)
        out.append({t, selected});
    return out;
}

// Returns the first match or -1. GetMemberHeatText also uses the position as a rank, so the order
// of a list carries meaning.
int indexOfText(const TChoiceList &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).text == text)
            return i;
    return -1;
}

// A stored line has no escapes, so a comma inside a text would shift every
// field after it; such texts are stored, and matched, with the comma as ";".
QByteArray fieldBytes(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char(';'));
    return ToAnsi(t);
}

// Gives a text the form it has after a trip through the file: commas become semicolons and the
// ANSI conversion is applied. Comparing in this form lets "50, Free" match a stored "50; Free".
QString storedForm(const QString &text)
{
    return FromAnsi(fieldBytes(text));
}

// The event is left out on purpose: two different events with the same heat, age and gender
// compete for one slot, and only one of them may be active.
bool sameSlot(const s_event_information &a, const s_event_information &b)
{
    return a.heat == b.heat && a.age == b.age && a.gender == b.gender;
}

} // namespace

TvlmDrovoraEventSetupForm::TvlmDrovoraEventSetupForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("vlmDrovoraEventSetupForm"));
    BuildScreen();
}

// The global is cleared only when it points to this very form, so destroying another instance does
// not unhook the one in use.
TvlmDrovoraEventSetupForm::~TvlmDrovoraEventSetupForm()
{
    if (vlmDrovoraEventSetupForm == this)
        vlmDrovoraEventSetupForm = nullptr;
}

// Rebuilds the lists from the current members, events and divisions, then carries the ticks over
// by text. Positions can shift between builds, so an index kept from before a rebuild must not be
// reused. A text that was not in the previous list starts unticked, apart from the preset "Heat".
void TvlmDrovoraEventSetupForm::BuildSelectionLists()
{
    const TChoiceList oldGenders = GenderList;
    const TChoiceList oldAges = AgeList;
    const TChoiceList oldEvents = TrackEventList;
    const TChoiceList oldHeats = HeatList;
    const TChoiceList oldDivisions = DivisionList;

    // Without a member form the genders stay empty and the ages hold only "All"; without the
    // registry form the events hold only "All".
    QStringList genders;
    QStringList ages;
    if (vlmMemberDataForm) {
        for (int i = 0; i < vlmMemberDataForm->MemberCount; ++i) {
            const s_member_data_ptr m = vlmMemberDataForm->GetMember(i);
            if (!m)
                continue;
            if (!m->gender.isEmpty())
                genders.append(m->gender);
            if (!m->agegroup.isEmpty())
                ages.append(m->agegroup);
        }
    }
    QStringList events;
    if (TRegForm) {
        // Entry 0 of the event list is skipped.
        for (int i = 1; i < TRegForm->EventList.size(); ++i) {
            const s_event_entry e = TRegForm->GetEvent(i);
            // Passes when either of the two bits is set: type 0x04 or 0x03 gets in, 0x01 or 0x08
            // does not.
            if (e.type & 0x06)
                events.append(e.name);
        }
    }
    QStringList divisions;
    FillDivisionList(divisions);

    RemoveDuplicateStrings(genders);
    RemoveDuplicateStrings(ages);
    RemoveDuplicateStrings(events);
    // "All" goes in after duplicates are removed, and for the ages after the sort too, so that it
    // ends up at index 0. ToggleChoice and GetSelectedEventsText depend on that position.
    events.insert(0, QStringLiteral("All"));
    SortNumericStrings(ages);
    ages.insert(0, QStringLiteral("All"));

    GenderList = choicesOf(genders);
    AgeList = choicesOf(ages);
    TrackEventList = choicesOf(events);
    // "Heat" is ticked on the first build only; later the flag from the old list replaces this
    // preset.
    HeatList = {{QStringLiteral("Heat"), true}, {QStringLiteral("Semi"), false}, {QStringLiteral("Final"), false}};
    DivisionList = choicesOf(divisions);

    const auto keepFlags = [](TChoiceList &now, const TChoiceList &before) {
        for (s_choice &c : now) {
            const int at = indexOfText(before, c.text);
            if (at >= 0)
                c.selected = before.at(at).selected;
        }
    };
    keepFlags(GenderList, oldGenders);
    keepFlags(AgeList, oldAges);
    keepFlags(TrackEventList, oldEvents);
    keepFlags(HeatList, oldHeats);
    keepFlags(DivisionList, oldDivisions);
}

// Flips one tick and keeps the "All" entry of the age and event lists in step with the rest. An
// index out of range is ignored.
void TvlmDrovoraEventSetupForm::ToggleChoice(TChoiceList &list, int index)
{
    if (index < 0 || index >= list.size())
        return;
    list[index].selected = !list[index].selected;
    // The lists are recognised by address, so the caller must pass the member itself; a copy would
    // be treated as a list without "All".
    const bool hasAll = (&list == &AgeList || &list == &TrackEventList) && !list.isEmpty();
    if (!hasAll)
        return;
    if (index == 0) {
        for (int i = 1; i < list.size(); ++i)
            list[i].selected = list[0].selected;
        return;
    }
    // "All" is ticked exactly when the other entries are. With 12 ticked and 14 not, ticking 14
    // also ticks "All", and unticking 12 afterwards clears it again.
    bool every = true;
    for (int i = 1; i < list.size(); ++i)
        every = every && list.at(i).selected;
    list[0].selected = every;
}

// A text that is not in the list counts as not selected.
bool TvlmDrovoraEventSetupForm::IsChoiceSelected(const TChoiceList &list, const QString &text)
{
    const int at = indexOfText(list, text);
    return at >= 0 && list.at(at).selected;
}

QString TvlmDrovoraEventSetupForm::GetSelectedEventsText() const
{
    QStringList out;
    for (int i = 1; i < TrackEventList.size(); ++i)
        if (TrackEventList.at(i).selected)
            out.append(TrackEventList.at(i).text);
    return out.join(QLatin1Char(','));
}

// Joins heats and divisions into one label: Heat and Final with divisions A and B give
// "Heat,Final_A,B". For separate keys see GetSelectedHeatKeys.
QString TvlmDrovoraEventSetupForm::GetSelectedHeatsText() const
{
    QStringList heats;
    for (const s_choice &c : HeatList)
        if (c.selected)
            heats.append(c.text);
    QStringList divisions;
    for (const s_choice &c : DivisionList)
        if (c.selected)
            divisions.append(c.text);
    QString text = heats.join(QLatin1Char(','));
    if (!divisions.isEmpty())
        text += QLatin1Char('_') + divisions.join(QLatin1Char(','));
    return text;
}

// Reduces the ticked ages to a span: 12, 14 and 16 give "12-16", 12 alone gives "12". Gaps inside
// the span are not shown.
QString TvlmDrovoraEventSetupForm::GetSelectedAgesText() const
{
    int smallest = 100;
    int largest = -5;
    for (const s_choice &c : AgeList) {
        if (!c.selected)
            continue;
        bool ok = false;
        int value = c.text.toInt(&ok);
        // Texts that are not plain numbers, "All" among them, become 0 and are left out of the
        // span.
        if (!ok)
            value = 0;
        if (value > 0) {
            largest = std::max(largest, value);
            smallest = std::min(smallest, value);
        }
    }
    if (smallest == 100)
        return {};
    if (smallest == largest)
        return QString::number(smallest);
    return QStringLiteral("%1-%2").arg(smallest).arg(largest);
}

// One ticked gender gives its own text, two or more give "Mix", none gives an empty string.
QString TvlmDrovoraEventSetupForm::GetSelectedGendersText() const
{
    QString text;
    int count = 0;
    for (const s_choice &c : GenderList) {
        if (!c.selected)
            continue;
        text = ++count > 1 ? QStringLiteral("Mix") : c.text;
    }
    return text;
}

// Pairs each ticked heat with each ticked division: Heat and Final with A and B give Heat_A,
// Heat_B, Final_A, Final_B. Without divisions the bare heat is the key.
QStringList TvlmDrovoraEventSetupForm::GetSelectedHeatKeys() const
{
    QStringList divisions;
    for (const s_choice &c : DivisionList)
        if (c.selected)
            divisions.append(c.text);
    QStringList keys;
    for (const s_choice &h : HeatList) {
        if (!h.selected)
            continue;
        if (divisions.isEmpty())
            keys.append(h.text);
        for (const QString &d : divisions)
            keys.append(h.text + QLatin1Char('_') + d);
    }
    return keys;
}

// The pointer is borrowed from the shared record in the list, so it must not be deleted. Null
// means the event is not known yet.
s_event_information *TvlmDrovoraEventSetupForm::FindEventInformation(const QString &eventGuid) const
{
    for (const s_event_information_entry &e : EventInformationList)
        if (e.eventGuid == eventGuid)
            return e.info.get();
    return nullptr;
}

// Adds one entry per event GUID and never changes or removes existing ones, so active marks
// survive repeated calls. Age and gender come from the first result whose member is found; a
// result with an unknown member is skipped, and a later one can still supply the entry.
void TvlmDrovoraEventSetupForm::UpdateEventInformation()
{
    if (!vlmWebForm || !vlmMemberDataForm)
        return;
    for (const s_event_result_guids &r : vlmWebForm->Events->TodayResultList) {
        const s_member_data_ptr m = vlmMemberDataForm->FindMemberByGuid(r.memberGUID);
        if (!m || FindEventInformation(r.eventGUID))
            continue;
        auto info = std::make_shared<s_event_information>();
        info->event = r.eventType;
        info->heat = r.heattype;
        info->age = m->agegroup;
        info->gender = m->gender;
        EventInformationList.append({r.eventGUID, info});
    }
}

// Flips the mark of one entry, clears its rivals in the same slot and saves at once. The entry
// must belong to EventInformationList, since both the file and the rollback cover only that list.
void TvlmDrovoraEventSetupForm::ToggleActive(s_event_information &entry)
{
    const bool now = !entry.active;
    // Kept so that a tick the file did not take can be taken back.
    QList<bool> before;
    for (const s_event_information_entry &e : EventInformationList)
        before.append(e.info->active);
    for (const s_event_information_entry &e : EventInformationList)
        if (e.info.get() != &entry && sameSlot(*e.info, entry))
            e.info->active = false;
    entry.active = now;
    const bool saved = SaveEventSetup();
    // The rollback restores the whole list by position, because rivals may have been cleared as
    // well as the entry flipped.
    if (!saved)
        for (qsizetype i = 0; i < EventInformationList.size() && i < before.size(); ++i)
            EventInformationList[i].info->active = before[i];
    // Marks and callbacks run after a failed save too, so that the display follows the restored
    // flags. The message comes last, once the state is settled.
    ShowActiveMarks();
    if (OnEventsChanged)
        OnEventsChanged();
    if (OnCategoriesChanged)
        OnCategoriesChanged();
    if (!saved)
        DialogGateway::message(
            QStringLiteral("The event setup could not be saved to\n") + GetEventSetupFileName(TodayFolderText()) +
                QStringLiteral("\n\nThe change has not been made."),
            QStringLiteral("Event Setup"), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning);
}

// The clock is read on each call, so a save after midnight goes into the new day's folder.
QString TvlmDrovoraEventSetupForm::TodayFolderText()
{
    const QDate d = PlatformClock::now().date();
    return QString::asprintf("%02d-%02d-%04d", d.day(), d.month(), d.year());
}

// Also creates the folder, even when the caller only wants to read. The day is appended directly,
// so GetCurrentPackFolder must end with a separator.
QString TvlmDrovoraEventSetupForm::GetEventSetupFileName(const QString &dayFolder) const
{
    const QString folder = GetCurrentPackFolder() + dayFolder + QLatin1Char('/');
    QDir().mkpath(folder);
    return folder + QStringLiteral("event_setup.dat");
}

bool TvlmDrovoraEventSetupForm::SaveEventSetup()
{
    return WriteEventSetupFile(TodayFolderText());
}

void TvlmDrovoraEventSetupForm::LoadEventSetup()
{
    ReadEventSetupFile(TodayFolderText());
}

bool TvlmDrovoraEventSetupForm::WriteEventSetupFile(const QString &dayFolder)
{
    const QString path = GetEventSetupFileName(dayFolder);
    clFile file;
    if (!file.OpenCreate(path)) {
        qCWarning(lcEventSetup) << "event setup" << path << "could not be opened for writing";
        return false;
    }
    bool ok = true;
    for (const s_event_information_entry &e : EventInformationList) {
        const s_event_information &i = *e.info;
        // Names and values alternate, and the line ends with a comma, as in
        // "event,Free,heat,Final,age,12,gender,F,active,true,". The reader finds values by name,
        // not by position.
        const QByteArray line = "event," + fieldBytes(i.event) + ",heat," + fieldBytes(i.heat) + ",age," +
                                fieldBytes(i.age) + ",gender," + fieldBytes(i.gender) + ",active," +
                                (i.active ? "true" : "false") + ",\r\n";
        // The write stands before "&& ok" so that it is still tried after a failure, while one
        // failure keeps the result false.
        ok = file.WriteString(line) && ok;
    }
    if (!ok) {
        file.Abandon();
        qCWarning(lcEventSetup) << "event setup" << path << "could not be written; the old file is kept";
        return false;
    }
    // Closing can fail as well, so success is reported only after it.
    if (!file.Close()) {
        qCWarning(lcEventSetup) << "event setup" << path << "could not be saved; the old file is kept";
        return false;
    }
    return true;
}

// Applies the stored flags to entries already in the list; a stored line that matches none is
// dropped. Entries without a line keep their present flag, and if the file cannot be opened all of
// them do. The rival check and the refresh run either way.
void TvlmDrovoraEventSetupForm::ReadEventSetupFile(const QString &dayFolder)
{
    const QString path = GetEventSetupFileName(dayFolder);
    clFile file;
    if (file.OpenRead(path)) {
        QByteArray line;
        while (!file.IsEof() && file.ReadLineString(line)) {
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            s_event_information record;
            // Takes one name and one value per pass and ends when the line is used up, which
            // relies on NextCsvField removing what it reads. Unknown names are skipped along with
            // their value.
            while (!line.isEmpty()) {
                QByteArray key;
                QByteArray value;
                clFile::NextCsvField(line, key);
                clFile::NextCsvField(line, value);
                if (key == "event")
                    record.event = FromAnsi(value);
                else if (key == "heat")
                    record.heat = FromAnsi(value);
                else if (key == "age")
                    record.age = FromAnsi(value);
                else if (key == "gender")
                    record.gender = FromAnsi(value);
                else if (key == "active")
                    record.active = value == "true";
            }
            for (const s_event_information_entry &e : EventInformationList) {
                const s_event_information &i = *e.info;
                // Event, heat, age and gender must all agree. If several lines match the same
                // entry, the last one decides.
                if (storedForm(i.event) == record.event && storedForm(i.heat) == record.heat &&
                    storedForm(i.age) == record.age && storedForm(i.gender) == record.gender)
                    e.info->active = record.active;
            }
        }
        file.Close();
    } else {
        qCWarning(lcEventSetup) << "event setup" << path << "could not be read";
    }
    // Of rival active entries the earliest stays active.
    for (int i = 0; i < EventInformationList.size(); ++i) {
        const s_event_information &kept = *EventInformationList.at(i).info;
        if (!kept.active)
            continue;
        // Walking from the front makes the earliest win: with entries 1 and 4 active in one slot,
        // entry 1 clears 4, which is then passed over when its turn comes.
        for (int j = 0; j < EventInformationList.size(); ++j)
            if (j != i && sameSlot(*EventInformationList.at(j).info, kept))
                EventInformationList.at(j).info->active = false;
    }
    RefreshEventInformation();
}

void TvlmDrovoraEventSetupForm::RefreshEventInformation()
{
    RefreshScreen();
    if (OnEventsChanged)
        OnEventsChanged();
    if (OnCategoriesChanged)
        OnCategoriesChanged();
}

// Heat is not compared. If entries for the same age and gender are active in different heats, the
// one earlier in the list gives the name; without a match the result is empty.
QString TvlmDrovoraEventSetupForm::GetActiveEventName(const QString &age, const QString &gender) const
{
    for (const s_event_information_entry &e : EventInformationList)
        if (e.info->active && e.info->age == age && e.info->gender == gender)
            return e.info->event;
    return {};
}

// Looks for the member's results among today's events of the given name, age and gender, limited
// to what is ticked in the choice lists. Gives the heat, or heat and division joined by "_", and
// an empty text when nothing fits.
QString TvlmDrovoraEventSetupForm::GetMemberHeatText(const QString &memberGuid, const QString &age,
                                                     const QString &gender, const QString &eventName) const
{
    if (!vlmWebForm)
        return {};
    int bestHeat = -1;
    int bestDivision = -1;
    QString heatType;
    QString division;
    for (const s_event_guids &e : vlmWebForm->Events->TodayEventList) {
        if (e.eventType != eventName || e.age != age || e.gender != gender)
            continue;
        // An empty age or gender skips its tick check, since no list entry could stand for it.
        // Empty heats and divisions are treated the same way below.
        if (!age.isEmpty() && !IsChoiceSelected(AgeList, age))
            continue;
        if (!gender.isEmpty() && !IsChoiceSelected(GenderList, gender))
            continue;
        QString heat;
        QString div;
        WebResultLookup::SplitEventKey(e.heatType, heat, div);
        const int heatRank = indexOfText(HeatList, heat);
        const int divisionRank = div.isEmpty() ? -1 : indexOfText(DivisionList, div);
        if (!heat.isEmpty() && !IsChoiceSelected(HeatList, heat))
            continue;
        if (!div.isEmpty() && !IsChoiceSelected(DivisionList, div))
            continue;
        for (const s_event_result_guids &r : vlmWebForm->Events->TodayResultList) {
            if (r.eventGUID != e.eventGuid || r.memberGUID != memberGuid)
                continue;
            if (bestHeat >= 0 && bestHeat < heatRank)
                continue;
            bestHeat = heatRank;
            if (bestDivision < 0 || bestDivision >= divisionRank) {
                bestDivision = divisionRank;
                heatType = heat;
                division = div;
            }
        }
    }
    if (!heatType.isEmpty() && !division.isEmpty())
        return heatType + QLatin1Char('_') + division;
    return heatType;
}
