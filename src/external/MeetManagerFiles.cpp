// Meet Manager start lists and results of the shared race services: the
// start list (CSV, one race line followed by its athlete lines) becomes one
// start-list race per item of the race screen's Meet Manager box; a saved
// race's result is written back as a .hw7 file beside the start list.

#include "external/MeetManagerFiles.h"

#include "radio/vlmSharedRace.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "core/SpreadsheetIO.h"
#include "racescreen/vlmDrovora.h"
#include "racefiles/GatedRaceData.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMeetManager, "velmora.external.meetmanager", QtWarningMsg)

namespace {

// The loader compares these names and their order exactly, then reads fields by fixed position
// (lane at 3, title at 9), so a change here must be matched there. Further columns after the tenth
// are accepted.
const QStringList kStartListHeader{QStringLiteral("Event Code"), QStringLiteral("Date"),
                                   QStringLiteral("Time"),       QStringLiteral("Lane/order"),
                                   QStringLiteral("Bib"),        QStringLiteral("Family Name"),
                                   QStringLiteral("Firstname"),  QStringLiteral("Nation"),
                                   QStringLiteral("Length"),     QStringLiteral("Title 1")};
// Here the first name comes before the family name, the reverse of the start list.
const QStringList kMembersHeader{QStringLiteral("Bib"), QStringLiteral("Firstname"), QStringLiteral("Family name"),
                                 QStringLiteral("Nation")};

// The file may number lanes up to 499, but a lane is kept in 8 bits: a
// higher lane would wrap onto a low one and take its athlete's place.
constexpr int kMaxStartListLane = 255;
// A start list is untrusted input: a longer text is not a real name or code.
constexpr int kMaxFieldLength = 255;
constexpr int kMaxExportLane = 45;

// The start-list folder: the file name cut after its last separator (the
// separator stays); empty when there is none.
QString StartListFolder(const QString &file)
{
    // Either kind of separator counts: "C:/meets/list.csv" gives "C:/meets/". Callers append a
    // file name directly, which is why the separator must stay.
    const int cut = std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : file.left(cut + 1);
}

// Besides the length limit this guarantees that at(0) to at(count - 1) exist, so callers may index
// the row directly afterwards. Fields beyond `count` are not looked at.
bool FieldsFit(const QStringList &row, int count)
{
    if (row.size() < count)
        return false;
    for (int i = 0; i < count; ++i)
        if (row.at(i).size() > kMaxFieldLength)
            return false;
    return true;
}

// "12" from the characters of a text that read as a whole number; 0 otherwise.
QString IntegerText(const QString &text)
{
    // Going through a number also drops leading zeros: "02" becomes "2".
    bool ok = false;
    const int value = text.toInt(&ok);
    return QString::number(ok ? value : 0);
}

// The row must have passed FieldsFit for the whole header, since fields 0 to 9 are read with at().
GatedRaceRef NewStartListRace(const QStringList &row)
{
    auto race = std::make_shared<s_gated_race_data>();
    for (int n = 0; n < GATED_LANE_COUNT; ++n)
        race->lanes[size_t(n)].lane = quint8(n);
    if (vlmDrovoraForm)
        vlmDrovoraForm->InitLaneData(*race);
    s_race_data &header = race->race;
    // This is the moment of loading; the date and time of the start list are kept only as texts
    // below.
    header.start_date_time = PlatformClock::now();
    header.event_code = row.at(0);
    header.title = row.at(9);
    header.date_text = row.at(1);
    header.time_text = row.at(2);
    SetRaceIdText(header, ToAnsi(QStringLiteral("R") + row.at(0)));
    header.second_id.fill(0);
    return race;
}

// A null race is accepted because the first race line has no race before it to add. The race
// itself travels in the item's user data, where MarkExportedRaces reads it back.
void AddRaceItem(QComboBox *box, const GatedRaceRef &race)
{
    if (race)
        box->addItem(race->race.event_code + QLatin1Char(' ') + race->race.title, QVariant::fromValue(race));
}

} // namespace

TMeetManagerFiles::TMeetManagerFiles(QObject *parent) : QObject(parent) {}

TMeetManagerFiles &MeetManagerFiles()
{
    // vlmSharedRaceForm must exist before the first call, as it is dereferenced here without a
    // test.
    return vlmSharedRaceForm->Part<TMeetManagerFiles>();
}

void TMeetManagerFiles::LoadMeetManagerStartList(QLabel *fileLabel, QComboBox *raceBox, bool showMessages)
{
    const QString path = TRegForm ? TRegForm->MeetManagerFile : QString();
    // An empty setting or a file that went away leaves everything as it is.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !raceBox)
        return;
    if (fileLabel) {
        fileLabel->setText(path);
        fileLabel->setToolTip(path);
    }
    // The blocker lasts until the function returns, so neither emptying and refilling the box nor
    // the final setCurrentIndex runs its change handlers.
    const QSignalBlocker block(raceBox);
    raceBox->clear();
    // Item 0 carries no race; MarkExportedRaces relies on this and starts at item 1.
    raceBox->addItem(QStringLiteral("-- Select event --"));

    SpreadsheetIO::Rows rows;
    QString error;
    if (!SpreadsheetIO::readCsv(path, rows, error)) {
        if (showMessages)
            DialogGateway::message(QStringLiteral("Could not load file\n\n") + path + QStringLiteral("\n\n") + error,
                                   QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical);
        // This also empties the setting, so later loads return at the first test instead of
        // failing on the same file again. The box is left with its prompt item only.
        ClearMeetManagerFile(fileLabel);
        return;
    }
    // mid() on a short row gives a shorter list, which simply compares unequal, so a file with too
    // few columns is refused without reading past the row.
    if (rows.isEmpty() || rows.first().mid(0, kStartListHeader.size()) != kStartListHeader) {
        if (showMessages)
            DialogGateway::message(QStringLiteral("Bad Meet Manager start list file format."), QString(),
                                   QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical);
        ClearMeetManagerFile(fileLabel);
        return;
    }

    MeetManagerSkippedLines = 0;
    // The race that athlete lines are currently added to; null means that no race is open.
    GatedRaceRef building;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList &row = rows.at(i);
        if (row.isEmpty() || (row.size() == 1 && row.first().isEmpty()))
            continue; // a blank line
        // The first column tells the two kinds of line apart: filled for a race, empty for an
        // athlete of the race above.
        if (!row.first().isEmpty()) {
            if (!FieldsFit(row, kStartListHeader.size())) {
                ++MeetManagerSkippedLines;
                building.reset(); // its athletes must not join the race above
                continue;
            }
            // A race is complete only when the next one starts, because its athletes follow its
            // own line. The last race has no successor and is added after the loop.
            AddRaceItem(raceBox, building);
            building = NewStartListRace(row);
            continue;
        }
        // These lines are passed over without being counted as malformed.
        if (!building)
            continue; // athletes before the first race
        bool ok = false;
        // value() gives an empty text for a short row, so this is possible before FieldsFit has
        // checked the length; `ok` is then false.
        const int lane = row.value(3).trimmed().toInt(&ok);
        // Eight fields reach up to the nation; an athlete line may leave out the length and title
        // columns.
        if (!FieldsFit(row, 8) || !ok || lane < 1 || lane > kMaxStartListLane) {
            ++MeetManagerSkippedLines;
            continue;
        }
        // The lane number is the index, so when a lane appears twice in a race the later line
        // overwrites the earlier one.
        s_lane_data &l = building->lanes[size_t(lane)];
        l.lane = quint8(lane);
        l.text[LANE_TEXT_ID].text = row.at(4);
        l.text[LANE_TEXT_NAME].text = row.at(6) + QLatin1Char(' ') + row.at(5);
        l.text[LANE_TEXT_FIRST].text = row.at(6);
        l.text[LANE_TEXT_SURNAME].text = row.at(5);
        l.text[LANE_TEXT_CLUB].text = row.at(7);
    }
    AddRaceItem(raceBox, building);
    if (MeetManagerSkippedLines > 0)
        qCWarning(lcMeetManager).noquote()
            << "Start list" << path << ":" << MeetManagerSkippedLines << "malformed lines skipped";
    // Has to follow the last AddRaceItem, since it marks only the items already in the box.
    MarkExportedRaces(raceBox);
    if (raceBox->count() > 0)
        raceBox->setCurrentIndex(0);
    LoadMeetManagerMembers();
}

void TMeetManagerFiles::LoadMeetManagerMembers()
{
    const QString path = TRegForm ? TRegForm->MeetManagerFile : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // Emptied before reading, so a missing or unsuitable athletes file leaves an empty list and
    // not the athletes of an earlier start list. When no start list is set, the old list stays.
    MeetManagerMembers.clear();
    SpreadsheetIO::Rows rows;
    QString error;
    if (!SpreadsheetIO::readCsv(StartListFolder(path) + QStringLiteral("concat.txt"), rows, error))
        return;
    if (rows.isEmpty() || rows.first().mid(0, kMembersHeader.size()) != kMembersHeader)
        return;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList &row = rows.at(i);
        // An overlong bib drops the line, whereas overlong names are cut to 255 characters below.
        // Missing trailing fields become empty texts.
        if (row.value(0).isEmpty() || !FieldsFit(row, 1))
            continue;
        MeetManagerMembers.append({row.value(0), row.value(1).left(kMaxFieldLength), row.value(2).left(kMaxFieldLength),
                                   row.value(3).left(kMaxFieldLength)});
    }
}

void TMeetManagerFiles::ClearMeetManagerFile(QLabel *fileLabel)
{
    if (TRegForm)
        TRegForm->SetMeetManagerFile(QString());
    if (fileLabel) {
        fileLabel->setText(QStringLiteral("No Meet Manager start list file loaded."));
        fileLabel->setToolTip(QString());
    }
}

void TMeetManagerFiles::MarkExportedRaces(QComboBox *raceBox)
{
    if (!raceBox)
        return;
    const TImageList *marks = il ? il->TickCrossLock : nullptr;
    for (int i = 1; i < raceBox->count(); ++i) {
        const GatedRaceRef race = raceBox->itemData(i).value<GatedRaceRef>();
        // Image 0 stands for a race whose result file exists, 1 for any other, including an item
        // without a race.
        const int image = race && HasResultFile(*race) ? 0 : 1;
        // Qt::UserRole itself already holds the race, so the mark needs a role of its own.
        raceBox->setItemData(i, image, Qt::UserRole + 1);
        if (marks)
            raceBox->setItemIcon(i, QIcon(marks->GetBitmap(image)));
    }
}

// The answer comes from the disk each time and is not remembered: once the .hw7 file is deleted,
// the next marking shows the race as not exported. The name must be built exactly as in
// ExportMeetManagerResult.
bool TMeetManagerFiles::HasResultFile(const s_gated_race_data &race) const
{
    const QString folder = StartListFolder(TRegForm ? TRegForm->MeetManagerFile : QString());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    return QFileInfo(folder + MakeSafeFileName(race.race.event_code) + QStringLiteral(".hw7")).isFile();
}

void TMeetManagerFiles::ExportMeetManagerResult(const s_gated_race_data &race, QComboBox *raceBox)
{
    const QString folder = StartListFolder(TRegForm ? TRegForm->MeetManagerFile : QString());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // Both writes below take their rows from this grid, so it must be built first.
    BuildMeetManagerResultGrid(race);
    // The event code comes from the start list: it names a file in the
    // folder, never a path out of it.
    const QString name = MakeSafeFileName(race.race.event_code) + QStringLiteral(".hw7");
    if (!WriteExportGridCsv(folder + name))
        qCWarning(lcMeetManager).noquote() << "Could not write" << folder + name;
    // The day copy is tried even when the first write failed; either failure is only logged.
    if (!WriteMeetManagerDayCopy(race))
        qCWarning(lcMeetManager).noquote() << "Could not write the day copy of" << name;
    MarkExportedRaces(raceBox);
}

void TMeetManagerFiles::BuildMeetManagerResultGrid(const s_gated_race_data &race)
{
    MeetManagerExportGrid.clear();
    const QString event = race.race.event_code;
    // The code is split at its last dash: "3-102R" gives the event part "3-", round "1" and heat
    // "02", which is written as "2". Without a dash the event part is empty and the whole code is
    // read as round and heat.
    const int dash = event.lastIndexOf(QLatin1Char('-'));
    const QString eventPart = dash < 0 ? QString() : event.left(dash + 1);
    const QString rest = event.mid(dash + 1);
    const QString round = rest.left(1);
    QString heat = rest.mid(1);
    if (heat.endsWith(QLatin1Char('R')))
        heat.chop(1);
    // A round that is not a digit is written as "0", so this column always holds a number.
    MeetManagerExportGrid.append({eventPart, round.isEmpty() || !round.at(0).isDigit() ? QStringLiteral("0") : round,
                                  IntegerText(heat), race.race.title, QStringLiteral("-"), QStringLiteral("m/s"),
                                  QStringLiteral("OFFICIAL")});
    // Places on the outside and lanes on the inside sort the rows by place; lanes sharing a place
    // are all written, in lane order. A lane with place 0 matches no pass and is left out.
    for (int place = 1; place <= kMaxExportLane; ++place)
        for (int lane = 1; lane <= kMaxExportLane; ++lane) {
            const s_lane_data &l = race.lanes[size_t(lane)];
            if (l.place != place)
                continue;
            // A negative time is raised to 0 first, since the cast to unsigned would turn it into
            // a huge one.
            MeetManagerExportGrid.append({QString::number(place), QStringLiteral("0"), QString::number(lane),
                                          l.text[LANE_TEXT_SURNAME].text, l.text[LANE_TEXT_FIRST].text,
                                          l.text[LANE_TEXT_CLUB].text,
                                          FormatTimeTrimmedCentis(quint32(std::max(l.time[0], 0)))});
        }
}

bool TMeetManagerFiles::WriteExportGridCsv(const QString &path) const
{
    QByteArray text;
    for (const QStringList &row : MeetManagerExportGrid) {
        QStringList cells;
        // A cell made of just two quote characters is written as an empty cell.
        for (const QString &cell : row)
            cells << (cell == QLatin1String("\"\"") ? QString() : cell);
        text += ToAnsi(cells.join(QLatin1Char(','))) + "\r\n";
    }
    clFile file;
    if (!file.OpenCreate(path))
        return false;
    // A failed write abandons the file; after a complete one, the result of Close still decides
    // whether the export succeeded.
    if (!file.WriteBytes(text.constData(), text.size())) {
        file.Abandon();
        return false;
    }
    return file.Close();
}

// Writes the grid as it was last built; `race` supplies only the file name. Call
// BuildMeetManagerResultGrid for the same race first.
bool TMeetManagerFiles::WriteMeetManagerDayCopy(const s_gated_race_data &race) const
{
    return WriteExportGridCsv(GetTodayMeetManagerFolder() + MakeSafeFileName(race.race.event_code) +
                              QStringLiteral(".hw7"));
}
