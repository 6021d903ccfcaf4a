/*
 * Holds the start-line screen's choices of gender, age, event, heat and division, and turns them
 * into label texts and a list of start waves. Fill builds the lists from the members and, unless
 * the members come from a file, from the event catalogue; Click then changes the selection. The
 * text getters and BuildWaveList read those same lists, so Fill has to run before they give
 * anything useful. BuildWaveList picks the members that match and passes their rows to
 * GroupWaveRows, which forms waves by start offset.
 */
#include "stations/StartLineSelection.h"

#include "core/SharedHelpers.h"
#include "core/TimeText.h"

#include <algorithm>
#include <map>

namespace {

int indexOf(const TStartLineChoices &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).text == text)
            return i;
    return -1;
}

TStartLineChoices choices(const QStringList &texts)
{
    TStartLineChoices out;
    for (const QString &t : texts)
        out.append({t, false});
    return out;
}

// Click leaves at most one entry selected in the event, heat and division lists, so the first is
// the only one there. Empty when nothing is selected.
QString firstSelected(const TStartLineChoices &list)
{
    for (const s_start_line_choice &c : list)
        if (c.selected)
            return c.text;
    return {};
}

} // namespace

void TStartLineSelection::Fill(const QList<s_member_data_ptr> &members, const QStringList &catalogueEvents,
                               bool fileSource)
{
    FileSource = fileSource;
    // The old lists are copied before they are cleared, because the selection marks are carried
    // over from them at the end.
    TStartLineChoices kept[ListCount];
    for (int l = 0; l < ListCount; ++l) {
        kept[l] = Lists[l];
        Lists[l].clear();
    }
    QStringList genders, ages, events;
    for (const s_member_data_ptr &m : members) {
        if (!m)
            continue;
        if (!m->gender.isEmpty())
            genders << m->gender;
        if (!m->agegroup.isEmpty())
            ages << m->agegroup;
        // With a file source the events are the members' own courses; otherwise they come from the
        // catalogue below. Heats and divisions are filled only in the catalogue case and stay
        // empty for a file.
        if (fileSource && !m->Course.isEmpty())
            events << m->Course;
    }
    if (!fileSource) {
        events << catalogueEvents;
        Lists[Heats] = {
            {QStringLiteral("Heat"), true}, {QStringLiteral("Semi"), false}, {QStringLiteral("Final"), false}};
        QStringList divisions;
        FillDivisionList(divisions);
        Lists[Divisions] = choices(divisions);
    }
    RemoveDuplicateStrings(genders);
    RemoveDuplicateStrings(ages);
    RemoveDuplicateStrings(events);
    SortNumericStrings(ages);
    // Added after the sort so that "All" is at index 0, the place Click treats as the switch for
    // the whole list.
    ages.prepend(QStringLiteral("All"));
    Lists[Genders] = choices(genders);
    Lists[Ages] = choices(ages);
    Lists[Events] = choices(events);
    // Choices survive a refill by their text (the default "Heat" included).
    for (int l = 0; l < ListCount; ++l) {
        // A text that was not in the old list keeps its default. If "Semi" was chosen before,
        // "Heat" takes back its old unselected mark, so the two are not both selected after the
        // refill.
        for (s_start_line_choice &c : Lists[l]) {
            const int at = indexOf(kept[l], c.text);
            if (at >= 0)
                c.selected = kept[l].at(at).selected;
        }
    }
}

void TStartLineSelection::Click(List list, int index)
{
    TStartLineChoices &items = Lists[list];
    if (index < 0 || index >= items.size())
        return;
    // Read before the toggle, since the "All" case needs the old value after the entry itself has
    // changed.
    const bool was = items[index].selected;
    items[index].selected = !was;
    switch (list) {
    case Genders:
        break;
    case Ages:
        if (index == 0) {
            // "All" gives its own new state to the whole list.
            for (s_start_line_choice &c : items)
                c.selected = !was;
        } else {
            // "All" follows the single ages: with 20 and 30 in the list, selecting both marks it,
            // and unselecting either one clears it again.
            bool every = true;
            for (int i = 1; i < items.size(); ++i)
                every = every && items.at(i).selected;
            items[0].selected = every;
        }
        break;
    // Events, heats and divisions: choosing one drops the others, and clicking the chosen one
    // again leaves none.
    default: // one or none
        for (int i = 0; i < items.size(); ++i)
            if (i != index)
                items[i].selected = false;
        break;
    }
}

void TStartLineSelection::ClearSelections()
{
    // Heats is not in this list, so the chosen heat stays.
    for (List l : {Genders, Ages, Events, Divisions})
        for (s_start_line_choice &c : Lists[l])
            c.selected = false;
}

bool TStartLineSelection::IsItemSelected(List list, const QString &text) const
{
    // A text missing from the list counts as not selected. Fill adds no empty texts, so a member
    // without an age group or gender does not pass the filter in BuildWaveList.
    const int at = indexOf(Lists[list], text);
    return at >= 0 && Lists[list].at(at).selected;
}

QString TStartLineSelection::GetSelectedEvent() const
{
    return firstSelected(Lists[Events]);
}

QString TStartLineSelection::GetSelectedHeat() const
{
    return firstSelected(Lists[Heats]);
}

QString TStartLineSelection::GetSelectedDivision() const
{
    return firstSelected(Lists[Divisions]);
}

QString TStartLineSelection::GetHeatKey() const
{
    const QString heat = GetSelectedHeat();
    if (heat.isEmpty())
        return {};
    const QString division = GetSelectedDivision();
    // "Semi" with division "A" gives "Semi_A"; without a division the heat stands alone, and
    // without a heat the key is empty whatever the division.
    return division.isEmpty() ? heat : heat + QLatin1Char('_') + division;
}

// Gives the span of the selected numeric ages: 20, 30 and 40 become "20-40", and 30 alone becomes
// "30". Texts that are not whole numbers, such as "All", do not affect the span.
QString TStartLineSelection::GetAgeText() const
{
    int smallest = -1;
    int largest = -1;
    QStringList selected;
    for (const s_start_line_choice &c : Lists[Ages]) {
        if (!c.selected)
            continue;
        selected << c.text;
        bool ok = false;
        const int value = c.text.toInt(&ok);
        if (!ok || value <= 0)
            continue;
        // Values from 100 up can only be the upper end: 40 and 100 give "40-100". With 100 alone,
        // smallest stays -1 and the single selected text is returned below.
        if (value < 100 && (smallest < 0 || value < smallest))
            smallest = value;
        largest = std::max(largest, value);
    }
    if (smallest > 0)
        return smallest == largest ? QString::number(smallest) : QStringLiteral("%1-%2").arg(smallest).arg(largest);
    if (selected.isEmpty())
        return {};
    // Reached when no selected age is a number from 1 to 99; several such texts become "Mix".
    return selected.size() == 1 ? selected.first() : QStringLiteral("Mix");
}

QString TStartLineSelection::GetGenderText() const
{
    QStringList selected;
    for (const s_start_line_choice &c : Lists[Genders])
        if (c.selected)
            selected << c.text;
    if (selected.isEmpty())
        return {};
    return selected.size() == 1 ? selected.first() : QStringLiteral("Mix");
}

// The parts always come in the same order, with a "No ... selected" text for an empty one, for
// example "Sprint - Heat_A - 20-40 - Mix". A file source has no heat part.
QString TStartLineSelection::SelectionLabel() const
{
    const QString event = GetSelectedEvent();
    QString text = event.isEmpty() ? QStringLiteral("No event selected") : event;
    text += QStringLiteral(" - ");
    if (!FileSource) {
        const QString key = GetHeatKey();
        text += (key.isEmpty() ? QStringLiteral("No division selected") : key) + QStringLiteral(" - ");
    }
    const QString age = GetAgeText();
    text += (age.isEmpty() ? QStringLiteral("No age selected") : age) + QStringLiteral(" - ");
    const QString gender = GetGenderText();
    text += gender.isEmpty() ? QStringLiteral("No gender selected") : gender;
    return text;
}

QList<s_wave_group> TStartLineSelection::BuildWaveList(const QList<s_member_data_ptr> &members, bool onlyOnline,
                                                       const TStartLineResultLookup &lookup) const
{
    QList<s_event_result_guids> rows;
    // An event must be chosen, and a heat too unless the source is a file. Otherwise no member is
    // taken and the result is a single empty wave 0.
    const bool takeMembers = !GetSelectedEvent().isEmpty() && (FileSource || !GetSelectedHeat().isEmpty());
    for (const s_member_data_ptr &m : takeMembers ? members : QList<s_member_data_ptr>()) {
        if (!m || !IsItemSelected(Ages, m->agegroup) || !IsItemSelected(Genders, m->gender))
            continue;
        s_event_result_guids row;
        bool found = false;
        if (FileSource) {
            bool ok = false;
            const int wave = m->WaveNo.text().toInt(&ok);
            // A file member whose wave number is not a whole number of 0 or more is left out
            // altogether, even when onlyOnline is false.
            if (!ok || wave < 0)
                continue;
            row.firstName = m->firstname;
            row.surname = m->surname;
            row.membershipNumber = m->membershipnumber;
            row.WaveId = m->WaveNo;
            row.TimeHC = m->WaveTime;
            found = true;
        } else if (lookup) {
            bool known = false;
            // A result that is found but not known still counts as found, so it passes onlyOnline,
            // but whatever the lookup wrote into the row is discarded.
            found = lookup(*m, row, known);
            if (found && !known)
                row = s_event_result_guids();
        }
        if (!found) {
            // Without a result the member is dropped when onlyOnline is set; otherwise it joins
            // with wave and time "0". The row is reset first because the lookup may have written
            // to it.
            if (onlyOnline)
                continue;
            row = s_event_result_guids();
            row.firstName = m->firstname;
            row.surname = m->surname;
            row.membershipNumber = m->membershipnumber;
            row.WaveId = QStringLiteral("0");
            row.TimeHC = QStringLiteral("0");
        }
        rows << row;
    }
    return GroupWaveRows(rows);
}

// An empty wave list is no sign of missing members, as GroupWaveRows returns at least wave 0 even
// for no rows; the rows themselves have to be checked.
bool TStartLineSelection::HasMembers(const QList<s_wave_group> &waves)
{
    for (const s_wave_group &g : waves)
        if (!g.rows.isEmpty())
            return true;
    return false;
}

QList<s_wave_group> GroupWaveRows(const QList<s_event_result_guids> &rows)
{
    // By offset, rows in the order met; members of different wave numbers
    // with one start time share a wave.
    std::map<qint32, s_wave_group> byOffset;
    for (const s_event_result_guids &r : rows) {
        const QString waveNo = r.WaveId.isEmpty() ? QStringLiteral("0") : r.WaveId;
        const qint32 offset = qint32(ParseTimeTextMs(r.TimeHC));
        s_wave_group &g = byOffset[offset];
        // The first row with a given offset creates the wave's info. Its wave number is only
        // provisional, since the loop at the end renumbers the waves.
        if (!g.info)
            g.info = std::make_shared<s_wave_info>(s_wave_info{waveNo, offset});
        g.rows << r;
    }
    QList<s_wave_group> out;
    // The result always has a wave with offset 0; if no row starts there, an empty one is put in
    // front.
    const bool fromZero = byOffset.count(0) > 0;
    if (!fromZero)
        out << s_wave_group{std::make_shared<s_wave_info>(s_wave_info{QStringLiteral("0"), 0}), {}};
    // Offsets 0, 30000 and 60000 become waves 0, 1 and 2. With only 30000 and 60000, the empty
    // wave takes 0 and these become 1 and 2.
    int number = fromZero ? 0 : 1;
    for (auto &[offset, g] : byOffset) {
        g.info->wave_no = QString::number(number++);
        out << g;
    }
    return out;
}
