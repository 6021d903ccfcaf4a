/*
 * Builds one race from a stream of comma-separated fields. Feed gathers a field in m_fieldText, a
 * comma sends it to storeField(), which places it by m_fieldIndex, and a carriage return at the
 * start of a field sends the record to complete(). There the window's choices are added and the
 * race is passed to OnRace if it is long enough and of a stored mode. Over-long input sets
 * m_overflow, which ignores bytes up to the next carriage return, and a stall ends in Reset().
 */
#include "external/KTB301DRecordReader.h"

#include "core/Pc_file.h"
#include "external/ExternalSourceTexts.h"
#include "external/KTBTexts.h"
#include "platform/PlatformClock.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcKTB301D, "velmora.external.ktb301d", QtWarningMsg)

namespace {

constexpr quint8 Comma = 0x2C;
constexpr quint8 CR = 0x0D;
constexpr int FirstLaneField = 11;

// Spaces only: the line feed after a record's CR starts the next field 0.
QString TrimSpaces(const QByteArray &bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (end > begin && bytes.at(end - 1) == ' ')
        --end;
    while (begin < end && bytes.at(begin) == ' ')
        ++begin;
    return FromAnsi(bytes.mid(begin, end - begin));
}

// The mode may be shortened: "L", "LA" and "LANE" all pass, while "LANES" and lower case do not.
// An empty mode is refused first, as every string starts with the empty one.
bool IsStoredMode(const QString &mode)
{
    return !mode.isEmpty() && (QStringLiteral("LANE").startsWith(mode) || QStringLiteral("MULTI").startsWith(mode));
}

} // namespace

void KTB301DRecordReader::Feed(const QByteArray &bytes)
{
    for (const char c : bytes)
        Feed(quint8(c));
}

void KTB301DRecordReader::Feed(quint8 byte)
{
    m_timeout = TimeoutTicks;
    if (m_overflow) {
        // The rest of an over-long record, up to its line end.
        if (byte == CR)
            Reset();
        return;
    }
    if (byte == Comma) {
        // Fields 0 to 71 may each end in a comma; at index 72 only the closing carriage return
        // fits.
        if (m_fieldIndex > LastField) {
            overflow("more than 72 fields");
            return;
        }
        storeField();
        return;
    }
    m_fieldText.append(char(byte));
    // A carriage return later in a field is kept as part of its text and does not end the record.
    if (m_fieldText.size() == 1 && byte == CR) {
        complete();
        return;
    }
    if (m_fieldText.size() > MaxFieldLength)
        overflow("field too long");
}

void KTB301DRecordReader::storeField()
{
    const QString text = TrimSpaces(m_fieldText);
    const s_ktb_choices choices = Choices ? Choices() : s_ktb_choices();
    switch (m_fieldIndex) {
    // The texts of fields 0 and 1 are not used: time and date come from the computer's clock as
    // each field's comma arrives. This also makes a line feed left in field 0 harmless.
    case 0:
        m_race.time = LongTimeText(PlatformClock::now().time());
        break;
    case 1:
        m_race.date = GatedRecordDate(PlatformClock::now().date());
        break;
    case 2:
        m_race.race_number = text;
        break;
    case 3:
        m_race.mode = text;
        break;
    case 4: {
        // The window's choices are the fallback; a code that can be split replaces both age and
        // gender.
        m_race.age = choices.age;
        m_race.gender = choices.gender;
        QString age, gender;
        if (SplitBoxAgeGroup(text, age, gender)) {
            m_race.age = age;
            m_race.gender = gender;
        }
        m_race.gender = m_race.gender.isEmpty() ? QStringLiteral("Open") : MapBoxGender(m_race.gender);
        break;
    }
    case 5:
        // An event chosen in the window wins over the box's, and a code without a known name is
        // stored as it came.
        if (!choices.event.isEmpty()) {
            m_race.event = choices.event;
        } else {
            const QString name = KTB301DEventName(text);
            m_race.event = name.isEmpty() ? text : name;
        }
        break;
    default:
        if (m_fieldIndex >= FirstLaneField && m_fieldIndex < FirstLaneField + 3 * KTB_LANE_ENTRIES) {
            // Three fields make an entry. Field 18 is 7 past the first: 7 / 3 = 2 and 7 % 3 = 1,
            // so it is the time of the third entry.
            s_KTBX01D_data::lane_entry &entry = m_race.lanes[size_t((m_fieldIndex - FirstLaneField) / 3)];
            switch ((m_fieldIndex - FirstLaneField) % 3) {
            case 0:
                entry.place = text;
                break;
            case 1:
                entry.time = KTB301DTimeText(text);
                break;
            default:
                entry.lane = text;
                break;
            }
        }
        break;
    }
    ++m_fieldIndex;
    m_fieldText.clear();
}

void KTB301DRecordReader::complete()
{
    // The choices are copied before OnLineEnd, so a handler that clears the comments does not take
    // them from this record.
    const s_ktb_choices choices = Choices ? Choices() : s_ktb_choices();
    m_race.race_type = choices.race_type.isEmpty() ? QStringLiteral("Heat") : choices.race_type;
    m_race.division = choices.division;
    m_race.comments = choices.comments;
    m_race.age_lookup = choices.age;
    m_race.gender_lookup = choices.gender;
    if (OnLineEnd)
        OnLineEnd();
    if (m_fieldIndex < FirstLaneField) {
        qCWarning(lcKTB301D) << "record dropped: only" << m_fieldIndex << "fields";
        Reset();
        if (OnShortRecord)
            OnShortRecord();
        return;
    }
    // Copied because Reset() empties m_race; the reader is then ready for the next record before
    // OnRace runs.
    const s_KTBX01D_data race = m_race;
    Reset();
    if (!IsStoredMode(race.mode)) {
        qCInfo(lcKTB301D).noquote() << "record of mode" << race.mode << "not stored";
        return;
    }
    if (OnRace)
        OnRace(race);
}

void KTB301DRecordReader::overflow(const char *why)
{
    qCWarning(lcKTB301D) << "record dropped:" << why;
    m_overflow = true;
    m_fieldText.clear();
}

void KTB301DRecordReader::Reset()
{
    // The window's choices stay until the next record sets them.
    const s_KTBX01D_data kept = m_race;
    m_race = s_KTBX01D_data();
    m_race.race_type = kept.race_type;
    m_race.division = kept.division;
    m_race.age_lookup = kept.age_lookup;
    m_race.gender_lookup = kept.gender_lookup;
    m_race.comments = kept.comments;
    m_fieldIndex = 0;
    m_fieldText.clear();
    m_overflow = false;
}

void KTB301DRecordReader::TimeoutTick()
{
    if (!Reading())
        return;
    if (--m_timeout <= 0) {
        // The line feed after a record counts as reading and times out too. With at most one field
        // stored, the reader is cleared without a warning.
        if (m_fieldIndex > 1 || m_overflow)
            qCWarning(lcKTB301D) << "record dropped: no byte for half a second";
        Reset();
    }
}
