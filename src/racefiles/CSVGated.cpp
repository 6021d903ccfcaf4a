// The gated race record: its template, the reader of one record, the two
// writers, the file check, the box-time repair and small text helpers.

#include "racefiles/CSVGatedStore.h"

#include "core/Appversion.h"
#include "core/TimeText.h"
#include "radio/vlmSharedRace.h"

namespace {

const char *const ColumnHeads[14] = {"Lane",   "Time",   "Place",    "Athlete", "Status", "Name",  "Age",
                                     "Gender", "Extras", "AG Place", "Club",    "Time2",  "Time3", "GUID"};

bool isKnownVersion(const QByteArray &version)
{
    return version == "Sv2" || version == "Cv2";
}

} // namespace

QString CleanGatedFieldText(const QString &text)
{
    // Characters are replaced one for one, so a CR LF pair inside a field becomes two blanks. A
    // NUL is treated like a line end.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char(','))
            continue;
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            out += QLatin1Char(' ');
        else
            out += c;
    }
    return out;
}

QByteArray GatedRecordBytes(const s_csv_gated &record)
{
    QByteArray bytes;
    bytes.reserve(GATED_LINE_COUNT * 64);
    // Each field is followed by a comma, the last one included, so a line ends in a comma before
    // its CR LF. Because the fields are cleaned first, a line holds exactly 15 commas.
    for (const s_csv_gated_row &row : record.line) {
        for (const QString &field : row) {
            bytes += ToAnsi(CleanGatedFieldText(field));
            bytes += ',';
        }
        bytes += "\r\n";
    }
    return bytes;
}

QString GatedBackupFileName(const s_csv_gated &record)
{
    // The cut is made on the ANSI bytes, before the id is made safe for a file name.
    const QString id = FromAnsi(ToAnsi(record.line[1][1]).left(8));
    return QStringLiteral("HV_Gated_") + MakeSafeFileName(id) + QStringLiteral(".kdc");
}

bool IsPlaceholderName(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("Unknown") || text == QLatin1String("Name?");
}

bool IsRoundName(const QString &text)
{
    return text == QLatin1String("Heat") || text == QLatin1String("Semi") || text == QLatin1String("Final");
}

QString NormaliseRoundName(const QString &text)
{
    // The exact test comes first so that a correct name returns at once. Otherwise "heat_2" is cut
    // to "heat" and then capitalised to "Heat", while "heat 2" has no underscore, matches nothing
    // and comes back as it was.
    if (IsRoundName(text))
        return text;
    QString rest = text;
    const qsizetype cut = rest.indexOf(QLatin1Char('_'));
    if (cut >= 0)
        rest = rest.left(cut);
    if (IsRoundName(rest))
        return rest;
    if (!rest.isEmpty())
        rest = rest.left(1).toUpper() + rest.mid(1).toLower();
    if (IsRoundName(rest))
        return rest;
    return text;
}

quint32 GatedTimeValue(const QString &text)
{
    qint32 h = 0, m = 0, s = 0, unused = 0;
    // The part after the last point is split off and read as a whole number, not as a decimal
    // fraction: 34 gives 340 ms, 5 gives 50 ms, and the box's 100 gives 1000 ms, a full second. A
    // fraction that is no number or is negative counts as 0, and the rest of the time still
    // counts.
    const qsizetype point = text.lastIndexOf(QLatin1Char('.'));
    qint32 fraction = 0;
    if (point >= 0) {
        bool ok = false;
        fraction = text.mid(point + 1).trimmed().toInt(&ok);
        if (!ok || fraction < 0)
            fraction = 0;
        ParseTimeTextParts(text.left(point), h, m, s, unused);
    } else {
        ParseTimeTextParts(text, h, m, s, unused);
    }
    return TimePartsToMs(h, m, s, fraction * 10);
}

void TGatedRaceStore::InitRaceRecord(s_csv_gated &record)
{
    // Everything is cleared first, so a record used before carries nothing over. Labels stand in
    // even fields with the value in the field after them, such as the race id in line[1][1].
    for (s_csv_gated_row &row : record.line) {
        for (QString &field : row)
            field.clear();
        row[14] = QStringLiteral(" ");
    }
    record.line[0][0] = QStringLiteral("HVGR");
    record.line[0][1] = QStringLiteral("Cv2");
    record.line[1][0] = QStringLiteral("Race ID:");
    record.line[2][0] = QStringLiteral("Date:");
    record.line[3][0] = QStringLiteral("Time:");
    record.line[4][0] = QStringLiteral("Race Type:");
    record.line[4][2] = QStringLiteral("Race Type Number:");
    record.line[4][4] = QStringLiteral("Trigger Type:");
    record.line[4][6] = QStringLiteral("Division:");
    record.line[6][0] = QStringLiteral("Age");
    record.line[6][2] = QStringLiteral("Gender");
    record.line[6][4] = QStringLiteral("Event");
    record.line[6][6] = QStringLiteral("Comments");
    record.line[7][0] = QStringLiteral("Age Lookup");
    record.line[7][2] = QStringLiteral("Gender Lookup");
    for (int f = 0; f < 14; ++f)
        record.line[GATED_HEAD_LINE][f] = QLatin1String(ColumnHeads[f]);
}

bool TGatedRaceStore::nextLine(QByteArray &line)
{
    // A line put back by holdLine is delivered before the file is read again. Its size is added
    // again below, which balances what holdLine took off.
    if (m_lineHeld) {
        m_lineHeld = false;
        line = m_heldLine;
    } else if (!file.ReadLineString(line)) {
        return false;
    }
    m_readOffset += line.size();
    return true;
}

void TGatedRaceStore::holdLine(const QByteArray &line)
{
    // There is room for one line only, and it must be passed whole, as nextLine gave it: a line
    // already shortened by NextCsvField would put the offset wrong.
    m_heldLine = line;
    m_lineHeld = true;
    m_readOffset -= line.size();
}

namespace {

// The line is taken by value because NextCsvField removes the fields it reads, and the caller
// still needs the whole line for holdLine.
bool isRecordHeader(QByteArray line)
{
    QByteArray field;
    clFile::NextCsvField(line, field);
    if (field.left(4) != "HVGR")
        return false;
    clFile::NextCsvField(line, field);
    return isKnownVersion(field.left(3));
}

} // namespace

bool TGatedRaceStore::ReadRaceRecord(s_csv_gated &destination)
{
    QByteArray line;
    QByteArray field;
    QByteArray version;
    // The record is built here and copied out only at the end, so a failed read leaves the
    // destination untouched. m_readEnd then tells why it failed.
    s_csv_gated record;

    // Whatever stands between records (such as the unread 30th line of the
    // one before) is passed over.
    for (;;) {
        // A held line counts as input even at the end of the file, otherwise a header read ahead
        // there would be lost.
        if (!m_lineHeld && (file.IsEof() || !file.IsOpen())) {
            m_readEnd = ReadEnd::End;
            return false;
        }
        // Taken before the line is read, so that m_recordOffset points at the start of the header
        // line.
        const qint64 start = m_readOffset;
        if (!nextLine(line)) {
            m_readEnd = ReadEnd::End;
            return false;
        }
        clFile::NextCsvField(line, field);
        field = field.left(4);
        if (field != "HVGR")
            continue;
        clFile::NextCsvField(line, version);
        version = version.left(3);
        if (!isKnownVersion(version))
            continue;
        m_recordOffset = start;
        break;
    }
    record.line[0][0] = FromAnsi(field);
    record.line[0][1] = FromAnsi(version);
    for (int f = 2; f < GATED_FIELD_COUNT; ++f) {
        clFile::NextCsvField(line, field);
        record.line[0][f] = FromAnsi(field);
    }

    bool oldLayout = false;
    for (int l = 1; l < GATED_LINE_COUNT; ++l) {
        if (l == GATED_HEAD_LINE + 1) {
            s_csv_gated_row &head = record.line[GATED_HEAD_LINE];
            if (head[GATED_PLACE] != QLatin1String("Place")) {
                m_readEnd = ReadEnd::Rejected;
                return false;
            }
            // Older files had the extras where the status is now.
            if (head[GATED_STATUS] == QLatin1String("Extras") ||
                (head[GATED_STATUS].isEmpty() && head[GATED_EXTRAS].isEmpty())) {
                oldLayout = true;
                head[GATED_STATUS] = QStringLiteral("Status");
                head[GATED_EXTRAS] = QStringLiteral("Extras");
            }
        }
        if (l < GATED_LINE_COUNT - 1) {
            if (!nextLine(line)) {
                m_readEnd = ReadEnd::Incomplete;
                return false;
            }
        } else if (!nextLine(line)) {
            // The last line (lane 21) may be missing at the end of the file:
            // lines 0 to 28 make a record.
            line.clear();
        } else if (isRecordHeader(line)) {
            // Nor is the next record taken for it.
            holdLine(line);
            line.clear();
        }
        s_csv_gated_row &row = record.line[l];
        for (int f = 0; f < GATED_FIELD_COUNT; ++f) {
            clFile::NextCsvField(line, field);
            row[f] = FromAnsi(field);
        }
        if (l <= GATED_HEAD_LINE)
            continue;
        // The swap must come before the status checks, or the extras of an old file would be taken
        // for a status and overwritten with "OK".
        if (oldLayout)
            std::swap(row[GATED_STATUS], row[GATED_EXTRAS]);
        QString &status = row[GATED_STATUS];
        if (!row[GATED_TIME].isEmpty() && status.isEmpty())
            status = QStringLiteral("OK");
        // Letter case is ignored and the spelling kept. statusList must be filled before reading:
        // with an empty list every status given becomes "OK".
        if (!status.isEmpty() && !statusList.contains(status, Qt::CaseInsensitive))
            status = QStringLiteral("OK");
    }

    destination = record;
    RepairBoxTimes(destination);
    m_readEnd = ReadEnd::Record;
    return true;
}

bool TGatedRaceStore::WriteRaceRecord(s_csv_gated &record)
{
    // This changes the caller's record too, even when the file is not open.
    record.line[0][1] = QStringLiteral("Cv2");
    if (!file.IsOpen())
        return false;
    const QByteArray bytes = GatedRecordBytes(record);
    return file.WriteBytes(bytes.constData(), bytes.size());
}

void TGatedRaceStore::WriteSingleRaceFile(s_csv_gated &record, const QString &path)
{
    if (record.line[1][1].isEmpty())
        return;
    record.line[0][1] = QStringLiteral("Sv2");
    // The shared file member is used, so whatever it had open is closed here, and it is left
    // closed afterwards.
    file.Close();
    if (!file.OpenCreate(path))
        return;
    const QByteArray bytes = GatedRecordBytes(record);
    file.WriteBytes(bytes.constData(), bytes.size());
    file.Close();
    StoreFileStamp(path);
}

bool TGatedRaceStore::IsGatedRaceFile(const QString &path)
{
    // A local file object leaves the store's own file and read position alone. Only a header with
    // a known version is looked for, so ReadRaceRecord may still reject the record.
    clFile check;
    if (!check.OpenRead(path))
        return false;
    QByteArray line;
    QByteArray field;
    while (check.ReadLineString(line)) {
        clFile::NextCsvField(line, field);
        if (field.left(4) != "HVGR")
            continue;
        clFile::NextCsvField(line, field);
        if (isKnownVersion(field.left(3)))
            return true;
    }
    return false;
}

void TGatedRaceStore::RepairBoxTimes(s_csv_gated &record)
{
    // "hh:mm:ss.cc" has 11 characters and the box's "hh:mm:ss.100" has 12. A repair needs at least
    // two such times, one of them of 11, so a race whose times all have three decimals is left
    // alone.
    int boxTimes = 0;
    bool shortTime = false;
    for (int lane = 1; lane <= GATED_LANE_LAST; ++lane) {
        const qsizetype length = record.line[GATED_HEAD_LINE + lane][GATED_TIME].size();
        if (length == 11 || length == 12)
            ++boxTimes;
        if (length == 11)
            shortTime = true;
    }
    if (boxTimes < 2 || !shortTime)
        return;
    bool changed = false;
    for (int lane = 1; lane <= GATED_LANE_LAST; ++lane) {
        QString &time = record.line[GATED_HEAD_LINE + lane][GATED_TIME];
        // The length is tested first, which keeps at(8) within the text.
        if (time.size() != 12 || time.mid(9) != QLatin1String("100") || time.at(8) != QLatin1Char('.'))
            continue;
        qint32 h = 0, m = 0, s = 0, unused = 0;
        ParseTimeTextParts(time.left(8), h, m, s, unused);
        // Going through milliseconds carries the added second: "00:00:59.100" becomes 60 s, that
        // is one minute.
        const QString repaired = FormatTimeHMSCentis(TimePartsToMs(h, m, s + 1, 0));
        // Until the screen has been shown the record stays as it was read.
        if (screenShown) {
            time = repaired;
            changed = true;
        }
    }
    // Places are worked out once, after the last lane, so that they rest on repaired times only.
    if (changed)
        CalculatePlaces(&record);
}
