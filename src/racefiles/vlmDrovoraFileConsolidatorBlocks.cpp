// The pack race block: a race's header lines and one line per time record,
// comma-separated Windows-1252 text with CR LF, every field followed by ",".
// The same reader takes the finish computer's files and the checkpoints'.

#include "racefiles/vlmDrovoraFileConsolidator.h"

#include "core/EventCatalogueParse.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "members/vlmMemberData.h"
#include "racefiles/PackDayBlocks.h"

#include <QLoggingCategory>

// Turns races into the text blocks of the pack files and back. BuildBlockHeader,
// BuildTimeRecordLine and BuildBlockEndLine give the pieces of a block; ReadRaceBlock walks the
// same layout line by line and hands each record line to ParseTimeRecordLine. Fields carry no
// names of their own in a record, so writer and parser must agree on their order. Lines come
// through readWholeLine, either from the store's open file or from bytes in memory, and both kinds
// of source keep a position that moves only forward.
Q_LOGGING_CATEGORY(lcPackFiles, "velmora.racefiles.pack", QtWarningMsg)

namespace {

// These twelve characters also begin kEndTag, so hasLabel accepts an end line as well; the version
// field after the tag is what tells the start of a block from its end.
const QByteArray kBlockTag = "HV File Data";
const QByteArray kVersionTag = "Cv1";
const QByteArray kEndTag = "HV File Data End";
const char *const kFillerLine = ",,,,,,,,,,,,,, ,\r\n";

// Five more than the names in kColumnNames: the beams, millisecond flag, agecheck, spareText and
// tripTime fields at the end of a record line have no column title.
constexpr int kRecordFieldCount = 37;

const char *const kColumnNames[] = {"ID",
                                    "Athlete",
                                    "Age",
                                    "Gender",
                                    "Course",
                                    "Category",
                                    "Place P/C/G/O",
                                    "Wave",
                                    "Lap",
                                    "Lap Time",
                                    "Wave Time",
                                    "Race Time",
                                    "Source",
                                    "SourceNo",
                                    "Trigger Type",
                                    "RFID",
                                    "RFID Uploaded",
                                    "Sent",
                                    "Status",
                                    "Lane",
                                    "Club",
                                    "Index",
                                    "Event",
                                    "Uploaded",
                                    "GUID",
                                    "Place Category",
                                    "Place Actual",
                                    "Place Gender",
                                    "Place Overall",
                                    "Place Outright",
                                    "Place Final Course",
                                    "Place Final Category"};
static_assert(sizeof(kColumnNames) / sizeof(kColumnNames[0]) == 32);

// ParseTimeRecordLine and ReadRaceBlock compare with exactly "true", so any other spelling, "True"
// included, would be read back as false.
QString boolText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Appends one field and its comma.
void put(QString &line, const QString &field)
{
    line += field;
    line += QLatin1Char(',');
}

// The text goes to the file's code page and back, so the line under construction already holds
// what the written bytes will give a reader.
void putText(QString &line, const QString &text)
{
    put(line, FromAnsi(TvlmDrovoraFileConsolidatorForm::BlockFieldText(text)));
}

void putNumber(QString &line, qint64 value)
{
    put(line, QString::number(value));
}

void putEmpty(QString &line, int count)
{
    for (int i = 0; i < count; ++i)
        line += QLatin1Char(',');
}

// The label test: the field cut to the label's length equals the label.
bool hasLabel(const QByteArray &field, const QByteArray &label)
{
    return field.left(label.size()) == label;
}

// Cuts the first field off `line` itself. Calls must therefore follow the field order, and a
// caller that still needs the whole line has to keep a copy.
QByteArray nextField(QByteArray &line)
{
    QByteArray field;
    clFile::NextCsvField(line, field);
    return field;
}

// Reverses putText: the bytes are decoded first, then the escapes that kept commas and line ends
// out of the field are undone.
QString fieldText(const QByteArray &field)
{
    return TvlmMemberDataForm::UnescapeFieldText(FromAnsi(field));
}

// A decimal of the C locale that fits the range, else `fallback`.
qint64 decimal(const QByteArray &field, qint64 low, qint64 high, qint64 fallback)
{
    bool ok = false;
    const qint64 v = field.trimmed().toLongLong(&ok);
    if (!ok || v < low || v > high)
        return fallback;
    return v;
}

// A time text to milliseconds through the web client's shared rule; false
// when the text is no time (the record then keeps its 0).
bool timeOfText(const QByteArray &field, quint32 &ms)
{
    const QString seconds = TimeTextToSecondsText(FromAnsi(field));
    if (seconds.isEmpty())
        return false;
    const qsizetype dot = seconds.indexOf(QLatin1Char('.'));
    bool okWhole = false;
    bool okFraction = false;
    const qint64 whole = seconds.left(dot).toLongLong(&okWhole);
    const qint64 fraction = seconds.mid(dot + 1).toLongLong(&okFraction);
    // The digits after the point are added as whole milliseconds, so the sum relies on the seconds
    // text having exactly three of them: "83.456" gives 83 * 1000 + 456 = 83456.
    const qint64 total = whole * 1000 + fraction;
    // The total must fit the record's unsigned 32-bit milliseconds, a little under 50 days.
    // Anything beyond is dropped with a warning, as a cast would wrap it to a small, believable
    // time.
    if (!okWhole || !okFraction || total < 0 || total > qint64(0xFFFFFFFFu)) {
        qCWarning(lcPackFiles) << "time out of range dropped:" << field;
        return false;
    }
    ms = quint32(total);
    return true;
}

} // namespace

QByteArray TvlmDrovoraFileConsolidatorForm::BlockFieldText(const QString &text)
{
    QString clean = TvlmMemberDataForm::EscapeFieldText(text);
    // ReadRaceBlock sets aside a record line that contains a zero byte as damaged, so a NUL left
    // in one text would cost the whole record when it is read again.
    clean.remove(QChar(0));
    return ToAnsi(clean);
}

QString TvlmDrovoraFileConsolidatorForm::BuildColumnHeaderLine()
{
    QString line;
    for (const char *name : kColumnNames)
        put(line, QLatin1String(name));
    line += QStringLiteral(" ,\r\n");
    return line;
}

QString TvlmDrovoraFileConsolidatorForm::BuildBlockHeader(const s_race_info &race)
{
    // The flag tells readers whether lap and wave times are in use; it is
    // that of the finish computer of an RFID race at the time of writing.
    const bool lapAndWave = TRegForm && TRegForm->RFIDUseLapAndWaveTime && TRegForm->RFIDLayout == 3 &&
                            !TRegForm->UseRFIDRaceScreenAsCheckpoint;

    QString text;
    put(text, QLatin1String(kBlockTag));
    put(text, QLatin1String(kVersionTag));
    putText(text, race.racing);
    putNumber(text, race.raceType);
    putNumber(text, race.laneCount);
    putText(text, race.startType);
    putText(text, race.finishType);
    // An empty field stands for no second file, and ReadRaceBlock takes it that way. A race
    // without a file entry always writes it empty.
    putText(text, race.fileEntry ? race.fileEntry->secondFilePath : QString());
    put(text, boolText(lapAndWave));
    // The padding is counted by hand: nine fields, eight empty ones and the closing blank make 18.
    // The next four lines come to 15 each, for example Date with 2 + 12 + 1.
    putEmpty(text, 8);
    text += QStringLiteral(" ,\r\n");

    put(text, QStringLiteral("Race ID:"));
    putText(text, race.raceId);
    put(text, QStringLiteral("Event Name:"));
    putText(text, race.eventName);
    putEmpty(text, 10);
    text += QStringLiteral(" ,\r\n");

    put(text, QStringLiteral("Date:"));
    putText(text, race.date);
    putEmpty(text, 12);
    text += QStringLiteral(" ,\r\n");

    put(text, QStringLiteral("Time:"));
    putText(text, race.time);
    putEmpty(text, 12);
    text += QStringLiteral(" ,\r\n");

    put(text, QStringLiteral("Event:"));
    putText(text, race.event);
    put(text, QStringLiteral("Heat:"));
    putText(text, race.heat);
    put(text, QStringLiteral("Division:"));
    putText(text, race.division);
    put(text, QStringLiteral("Age:"));
    putText(text, race.age);
    put(text, QStringLiteral("Gender:"));
    putText(text, race.gender);
    put(text, QStringLiteral("HeatNo:"));
    putNumber(text, race.heatNumber);
    put(text, QStringLiteral("Comments:"));
    putText(text, race.comments);
    text += QStringLiteral(" ,\r\n");

    for (int i = 0; i < 4; ++i)
        text += QLatin1String(kFillerLine);
    text += BuildColumnHeaderLine();
    return text;
}

// Writes the 37 fields in the order ParseTimeRecordLine numbers them. A field inserted anywhere
// but at the end would shift all later ones in files already written, and a field added at the end
// needs kRecordFieldCount raised.
QString TvlmDrovoraFileConsolidatorForm::BuildTimeRecordLine(const s_RFID_trigger_data &r)
{
    const bool ms = r.msDigits != 0;
    // A lap time below zero is no time; it must not wrap to a huge one.
    const quint32 lapTime = r.lapTime > 0 ? quint32(r.lapTime) : 0u;

    QString line;
    putText(line, r.id);
    putText(line, r.athlete);
    putText(line, r.age);
    putText(line, r.gender);
    putText(line, r.course);
    putText(line, r.category);
    // A combined text such as "3/1/2/5" for actual, category, gender and overall place. The parser
    // ignores it, so the single place fields further on are the ones that count.
    put(line, QString::asprintf("%u/%u/%u/%u", unsigned(r.placeActual), unsigned(r.placeCategory),
                                unsigned(r.placeGender), unsigned(r.placeOverall)));
    putNumber(line, r.waveNo);
    putNumber(line, r.lap);
    put(line, FormatTimeHMS(lapTime, ms));
    put(line, FormatTimeHMS(r.waveTime, ms));
    put(line, FormatTimeHMS(r.time, ms));
    putText(line, r.sourceText);
    putNumber(line, r.source);
    putNumber(line, r.type);
    putText(line, r.rfid);
    put(line, boolText(r.rfidUploaded != 0));
    put(line, boolText(r.sent != 0));
    putText(line, r.status);
    putNumber(line, r.lane);
    putText(line, r.club);
    putNumber(line, r.index);
    putText(line, r.event);
    put(line, boolText(r.uploaded != 0));
    putText(line, r.guid);
    putNumber(line, r.placeCategory);
    putNumber(line, r.placeActual);
    putNumber(line, r.placeGender);
    putNumber(line, r.placeOverall);
    putNumber(line, r.placeOutright);
    putNumber(line, r.placeFinalCourse);
    putNumber(line, r.placeFinalCategory);
    putNumber(line, r.beams);
    // Stored because the time texts are formatted by this flag; without it a record read back
    // would not know how its times are to be written.
    put(line, boolText(ms));
    putText(line, r.agecheck);
    putText(line, r.spareText);
    putNumber(line, r.tripTime);
    line += QStringLiteral("\r\n");
    return line;
}

bool TvlmDrovoraFileConsolidatorForm::SameTimeRecordLine(const s_RFID_trigger_data &a, const s_RFID_trigger_data &b)
{
    // Every field BuildTimeRecordLine writes, compared as it is held (at
    // least as strict as the text written): a field added to the line must
    // be added here too, or its changes would not reach the backup.
    static_assert(sizeof(s_RFID_trigger_data) == 536, "is the new field of s_RFID_trigger_data on the line?");
    // Numbers and flags come first, so most differences are found before a text is compared.
    // Comparing held values can report a difference the text lacks: lap times of -5 and 0 are
    // written alike but count as different, which costs a needless write and never loses a change.
    // `row` is left out because it is not on the line.
    return a.time == b.time && a.lap == b.lap && a.lapTime == b.lapTime && a.waveTime == b.waveTime &&
           a.waveNo == b.waveNo && a.source == b.source && a.type == b.type && a.lane == b.lane &&
           a.index == b.index && a.beams == b.beams && a.tripTime == b.tripTime && a.msDigits == b.msDigits &&
           a.rfidUploaded == b.rfidUploaded && a.sent == b.sent && a.uploaded == b.uploaded &&
           a.placeActual == b.placeActual && a.placeCategory == b.placeCategory && a.placeGender == b.placeGender &&
           a.placeOverall == b.placeOverall && a.placeOutright == b.placeOutright &&
           a.placeFinalCourse == b.placeFinalCourse && a.placeFinalCategory == b.placeFinalCategory &&
           a.id == b.id && a.athlete == b.athlete && a.age == b.age && a.gender == b.gender && a.course == b.course &&
           a.category == b.category && a.sourceText == b.sourceText && a.rfid == b.rfid && a.status == b.status &&
           a.club == b.club && a.event == b.event && a.guid == b.guid && a.agecheck == b.agecheck &&
           a.spareText == b.spareText;
}

QString TvlmDrovoraFileConsolidatorForm::BuildBlockEndLine()
{
    // Spelled out apart from kEndTag, so the two must change together: ReadRaceBlock reports a
    // block as complete only on a line that starts with that tag.
    return QStringLiteral("HV File Data End,\r\n");
}

bool TvlmDrovoraFileConsolidatorForm::WriteRaceBlock(const s_race_info *race)
{
    // No race means nothing to write, which counts as success; false is kept for a write that
    // failed.
    if (!race)
        return true;
    return File.WriteString(RaceBlockBytes(*race));
}

TriggerRef TvlmDrovoraFileConsolidatorForm::ParseTimeRecordLine(const QByteArray &text)
{
    TriggerRef rec = NewTimeRecord();
    s_RFID_trigger_data &r = *rec;
    // nextField eats the line it is given, so the fields are taken from a copy and the caller's
    // line stays whole.
    QByteArray line = text;
    std::array<QByteArray, kRecordFieldCount + 1> f; // f[1] .. f[37]
    // Fields are stored from 1 so that the numbers below match their position on the line; f[0]
    // stays empty.
    for (int i = 1; i <= kRecordFieldCount; ++i)
        f[size_t(i)] = nextField(line);

    r.id = fieldText(f[1]);
    r.athlete = fieldText(f[2]);
    r.age = fieldText(f[3]);
    r.gender = fieldText(f[4]);
    r.course = fieldText(f[5]);
    r.category = fieldText(f[6]);
    // Field 7 is rebuilt from the seven places.
    r.waveNo = quint32(decimal(f[8], 0, 0xFFFFFFFFLL, 0));
    r.lap = quint32(decimal(f[9], 0, 0xFFFFFFFFLL, 0));
    quint32 t = 0;
    // `t` is shared by the three times, but each is assigned only after its own field was read, so
    // a bad text never picks up the time before it. The limit keeps a large lap time from turning
    // negative in the signed field: 0xFFFFFFFF would become -1.
    if (!f[10].isEmpty() && timeOfText(f[10], t))
        r.lapTime = qint32(qMin<quint32>(t, 0x7FFFFFFFu));
    if (!f[11].isEmpty() && timeOfText(f[11], t))
        r.waveTime = t;
    if (!f[12].isEmpty() && timeOfText(f[12], t))
        r.time = t;
    r.sourceText = fieldText(f[13]);
    // The source number picks one of eleven place names downstream.
    const qint64 source = decimal(f[14], std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0);
    if (source < 0 || source >= SOURCE_COUNT) {
        qCWarning(lcPackFiles) << "source number out of range read as 0:" << f[14];
        r.source = 0;
    } else {
        r.source = quint32(source);
    }
    r.type = quint32(decimal(f[15], 0, 0xFFFFFFFFLL, TRIGGER_NONE));
    r.rfid = fieldText(f[16]);
    r.rfidUploaded = f[17] == "true";
    r.sent = f[18] == "true";
    r.status = fieldText(f[19]);
    // A blank status does not survive a round trip: it is written empty and comes back as "OK".
    if (r.status.isEmpty())
        r.status = QStringLiteral("OK");
    r.lane = qint32(decimal(f[20], std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), 0));
    r.club = fieldText(f[21]);
    r.index = quint32(decimal(f[22], 0, 0xFFFFFFFFLL, 0));
    r.event = fieldText(f[23]);
    r.uploaded = f[24] == "true";
    r.guid = fieldText(f[25]);
    // Category comes before actual here, as in kColumnNames, while the combined field 7 has them
    // the other way round.
    r.placeCategory = quint16(decimal(f[26], 0, 0xFFFF, 0));
    r.placeActual = quint16(decimal(f[27], 0, 0xFFFF, 0));
    r.placeGender = quint16(decimal(f[28], 0, 0xFFFF, 0));
    r.placeOverall = quint16(decimal(f[29], 0, 0xFFFF, 0));
    r.placeOutright = quint16(decimal(f[30], 0, 0xFFFF, 0));
    r.placeFinalCourse = quint16(decimal(f[31], 0, 0xFFFF, 0));
    r.placeFinalCategory = quint16(decimal(f[32], 0, 0xFFFF, 0));
    // A missing or unreadable value gives 255 rather than 0, so it differs from a stored zero.
    r.beams = quint32(decimal(f[33], 0, 0xFFFFFFFFLL, 255));
    r.msDigits = f[34] == "true";
    r.agecheck = fieldText(f[35]);
    r.spareText = fieldText(f[36]);
    r.tripTime = quint16(decimal(f[37], 0, 0xFFFF, 0));
    return rec;
}

bool TvlmDrovoraFileConsolidatorForm::readWholeLine(QByteArray &line)
{
    if (m_lineSource) {
        // As the file helper reads: a last line without its line feed is not
        // returned.
        const qsizetype end = m_lineSource->indexOf('\n', m_linePos);
        if (end < 0) {
            // Moving to the end makes later calls fail as well, so an unfinished last line cannot
            // be offered again.
            m_linePos = m_lineSource->size();
            return false;
        }
        // The line feed stays on the line: from "ab\ncd\n" at position 0 the feed is at 2, the
        // line is "ab\n" and the next call starts at 3. Damaged records can thus be written back
        // with their own line ends.
        line = m_lineSource->mid(m_linePos, end + 1 - m_linePos);
        m_linePos = end + 1;
        return true;
    }
    // The file helper hands over long lines in pieces; a block line is one
    // line however long its texts are.
    QByteArray piece;
    if (!File.ReadLineString(piece))
        return false;
    line = piece;
    // Pieces are joined until one ends in a line feed or the file has no more; otherwise the tail
    // of a long record would be parsed as a record of its own.
    while (!line.endsWith('\n') && File.ReadLineString(piece))
        line += piece;
    return true;
}

// Returns false in two different states. If a header line is missing, the record list is empty; if
// only the end line is missing, the records read so far remain, so callers must look at the list
// as well as the result.
bool TvlmDrovoraFileConsolidatorForm::ReadRaceBlock(s_race_info &race)
{
    // The caller may pass a race that was used before, so the header fields are reset first; a
    // field the block lacks then shows its default and not the previous race's value.
    race.racing.clear();
    race.startType.clear();
    race.finishType.clear();
    race.raceType = 1;
    race.laneCount = 0;
    race.lapAndWave = false;
    race.raceId.clear();
    race.eventName.clear();
    race.date.clear();
    race.time.clear();
    race.event.clear();
    race.heat.clear();
    race.division.clear();
    race.age.clear();
    race.gender.clear();
    race.comments.clear();
    race.heatNumber = 0;

    QByteArray line;
    QByteArray field;

    // Header line.
    for (;;) {
        if (!readWholeLine(line)) {
            race.timeRecords.clear();
            return false;
        }
        // Lines that do not open a block are skipped, so reading can begin in the middle of a
        // file. An end line passes the first test, as its tag begins with the block tag, and is
        // turned away by the second.
        if (!hasLabel(nextField(line), kBlockTag) || !hasLabel(nextField(line), kVersionTag))
            continue;
        race.racing = fieldText(nextField(line));
        race.raceType =
            qint32(decimal(nextField(line), std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), 1));
        race.laneCount =
            qint32(decimal(nextField(line), std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), 0));
        race.startType = fieldText(nextField(line));
        race.finishType = fieldText(nextField(line));
        const QString second = fieldText(nextField(line));
        // The entry can be shared by several races of one file, so the first accepted path stays
        // and later blocks do not replace it.
        if (race.fileEntry && race.fileEntry->secondFilePath.isEmpty() && !second.isEmpty()) {
            // Another computer's path is no path here: only a file inside
            // the data folder is ever followed.
            if (IsInsideDataFolder(second)) {
                race.fileEntry->secondFilePath = second;
                race.fileEntry->secondFile = true;
            } else {
                qCWarning(lcPackFiles) << "second file outside the data folder ignored:" << second;
            }
        }
        race.lapAndWave = nextField(line) == "true";
        break;
    }

    // On success `line` holds what follows the label, so the next nextField gives the value. Lines
    // passed over are gone, which is why the labels must be searched in the order in which the
    // block has them.
    const auto findLabelLine = [&](const QByteArray &label) {
        for (;;) {
            if (!readWholeLine(line))
                return false;
            if (hasLabel(nextField(line), label))
                return true;
        }
    };

    if (!findLabelLine("Race ID:")) {
        race.timeRecords.clear();
        return false;
    }
    race.raceId = fieldText(nextField(line));
    if (hasLabel(nextField(line), "Event Name:"))
        race.eventName = fieldText(nextField(line));

    if (!findLabelLine("Date:")) {
        race.timeRecords.clear();
        return false;
    }
    race.date = fieldText(nextField(line));

    if (!findLabelLine("Time:")) {
        race.timeRecords.clear();
        return false;
    }
    race.time = fieldText(nextField(line));

    // Taken as the very next line after "Time:", without a search, so nothing may stand between
    // the two.
    if (!readWholeLine(line)) {
        race.timeRecords.clear();
        return false;
    }
    // The labels in their order, each with its value; a wrong label ends
    // the line.
    const QByteArray labels[] = {"Event:", "Heat:", "Division:", "Age:", "Gender:", "HeatNo:", "Comments:"};
    for (const QByteArray &label : labels) {
        // Labels and values alternate, so one wrong label puts the rest in doubt. If "Heat:" is
        // missing after the event, the event is kept, the other texts stay empty and the heat
        // number stays 0.
        if (!hasLabel(nextField(line), label))
            break;
        field = nextField(line);
        if (label == "Event:")
            race.event = fieldText(field);
        else if (label == "Heat:")
            race.heat = fieldText(field);
        else if (label == "Division:")
            race.division = fieldText(field);
        else if (label == "Age:")
            race.age = fieldText(field);
        else if (label == "Gender:")
            race.gender = fieldText(field);
        else if (label == "HeatNo:")
            race.heatNumber =
                qint32(decimal(field, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), 0));
        else
            race.comments = fieldText(field);
    }

    if (!findLabelLine("ID")) {
        race.timeRecords.clear();
        return false;
    }

    race.timeRecords.clear();
    race.damagedRecords.clear();
    bool ended = false;
    while (readWholeLine(line)) {
        // Tested before parsing, since the parser takes any text and would turn the end line into
        // a record.
        if (line.startsWith(kEndTag)) {
            ended = true;
            break;
        }
        // A zero byte is no part of any record: the line is kept unread.
        if (line.contains('\0')) {
            qCWarning(lcPackFiles) << "race" << race.raceId << ": damaged record line skipped, kept as it stands";
            race.damagedRecords.append(line);
            continue;
        }
        TriggerRef rec = ParseTimeRecordLine(line);
        // Rows count readable records from 1, so a damaged line leaves no gap: with the second of
        // three lines damaged, the rows are 1 and 2.
        rec->row = quint32(race.timeRecords.size() + 1);
        race.timeRecords.append(rec);
    }

    bool anyIndex = false;
    for (const TriggerRef &r : race.timeRecords)
        anyIndex = anyIndex || r->index != 0;
    // Files are merged by race id and Index, so records that all carry 0 could not be told apart.
    // They are numbered 0, 1, 2 in file order, but one index other than 0 is enough to leave all
    // of them as read.
    if (!anyIndex)
        for (qsizetype i = 0; i < race.timeRecords.size(); ++i)
            race.timeRecords[i]->index = quint32(i);
    return ended;
}
