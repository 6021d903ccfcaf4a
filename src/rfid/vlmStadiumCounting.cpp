// The stadium screen's counting, event files, radio units and export.

#include "rfid/vlmStadiumMain.h"

#include "core/Appversion.h"
#include "core/vlmImageLists.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "radio/SerialXBEE_RealTime.h"
#include "rfid/RFIDReader.h"
#include "rfid/StadiumDetailExport.h"

#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QValueAxis>

// ---------------------------------------------------------------------------
// Radio units

bool TvlmStadium::StadiumRadioHook(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                                   const uint8_t *address64)
{
    // RadioMessageHandler is a plain function pointer, so this static hook has to reach the screen
    // through the global instance. Without an instance it answers true.
    return vlmStadium ? vlmStadium->HandleRadioMessage(link, rf, rfLength, address16, address64) : true;
}

// Units works on its own rows and reports back to the screen through OnTagRead and
// OnUnitAnnounced, which the constructor sets.
bool TvlmStadium::HandleRadioMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                                     const quint8 *address64)
{
    return Units.HandleRadioMessage(link, rf, rfLength, address16, address64);
}

// Rebuilds both grids from Units.Rows. Unit r is row r of UnitGrid and column r of UnitGrid2, and
// RefreshUnitStatus, UnitGridClickCell and the name edit handler rely on that shared index. Call
// it after units are added, removed or loaded.
void TvlmStadium::FillUnitGrid()
{
    // Filling the cells would otherwise fire itemChanged, whose handler writes the text of column
    // 1 back into Units.Rows.
    const QSignalBlocker block(UnitGrid);
    const int rows = int(Units.Rows.size());
    UnitGrid->setRowCount(rows);
    UnitGrid2->setColumnCount(rows);
    // Without the image list a row is 25 + 4 = 29 pixels high and a strip column 32 + 10 = 42
    // wide.
    const int imageHeight = il && il->ButtonGates ? il->ButtonGates->Height : 25;
    for (int r = 0; r < rows; ++r) {
        const s_stadium_unit_row &row = Units.Rows[r];
        UnitGrid->setRowHeight(r, imageHeight + 4);
        auto *image = new QTableWidgetItem;
        // Enabled alone means the cell can be clicked but neither edited nor selected. The name
        // cell keeps the default flags, so the user can type a new name there.
        image->setFlags(Qt::ItemIsEnabled);
        UnitGrid->setItem(r, 0, image);
        UnitGrid->setItem(r, 1, new QTableWidgetItem(row.Name));
        auto *remove = new QTableWidgetItem(QStringLiteral("Remove"));
        remove->setFlags(Qt::ItemIsEnabled);
        remove->setForeground(Qt::red);
        QFont underlined = remove->font();
        underlined.setUnderline(true);
        remove->setFont(underlined);
        UnitGrid->setItem(r, 3, remove);
        UnitGrid->setItem(r, 4, new QTableWidgetItem(row.SerialText));
        auto *direction = new QComboBox(UnitGrid);
        direction->addItems({QStringLiteral("In"), QStringLiteral("Out")});
        // Set before the connect below, so that showing the stored direction does not run the
        // change handler.
        direction->setCurrentText(row.Direction);
        // The handler looks the unit up by its serial text, not by row number, so it does not
        // depend on the unit's place in the list.
        const QString serial = row.SerialText;
        connect(direction, &QComboBox::currentTextChanged, this, [this, serial](const QString &text) {
            for (s_stadium_unit_row &u : Units.Rows)
                if (u.SerialText == serial)
                    u.Direction = text;
        });
        // The table takes ownership of the box and deletes it when the cell widget is replaced or
        // the row goes.
        UnitGrid->setCellWidget(r, 2, direction);
        auto *strip = new QTableWidgetItem;
        strip->setFlags(Qt::ItemIsEnabled);
        UnitGrid2->setItem(0, r, strip);
        UnitGrid2->setColumnWidth(r, (il && il->ButtonGates ? il->ButtonGates->Width : 32) + 10);
    }
    RefreshUnitStatus();
}

// Runs at the end of each FillUnitGrid and every 270 ms while the screen is visible. It updates
// the state inside the unit's own record and then shows the same image and hint in both grids.
void TvlmStadium::RefreshUnitStatus()
{
    if (Units.CountUnits() == 0) {
        // isVisible is also false while the grid itself is hidden, so the hint is centred again at
        // each call until it can really be seen, using the grid width of that moment.
        if (!LabelConnect->isVisible()) {
            LabelConnect->adjustSize();
            LabelConnect->move((UnitGrid->width() - LabelConnect->width()) / 2,
                               (UnitGrid->height() - LabelConnect->height()) / 2);
            LabelConnect->show();
        }
        return;
    }
    LabelConnect->hide();
    // Both limits count: the unit list and the grid may differ in length until FillUnitGrid has
    // run.
    for (int r = 0; r < Units.Rows.size() && r < UnitGrid->rowCount(); ++r) {
        s_unit_data &unit = Units.Rows[r].Record;
        UpdateUnitState(&unit);
        const QPixmap image = il && il->ButtonGates
                                  ? il->ButtonGates->GetBitmap(GetUnitStateImageIndex(unit.state, unit.gps_locked))
                                  : QPixmap();
        if (QTableWidgetItem *item = UnitGrid->item(r, 0)) {
            item->setData(Qt::DecorationRole, image);
            item->setToolTip(GetRFIDUnitHint(&unit));
        }
        if (QTableWidgetItem *item = UnitGrid2->item(0, r)) {
            item->setData(Qt::DecorationRole, image);
            item->setToolTip(GetRFIDUnitHint(&unit));
        }
    }
}

// Only the Remove cell in column 3 reacts. The grid is rebuilt straight after the removal, because
// every later unit has moved up one row.
void TvlmStadium::UnitGridClickCell(int row, int column)
{
    if (column != 3 || row < 0 || row >= Units.Rows.size())
        return;
    Units.RemoveUnit(row);
    FillUnitGrid();
}

// Puts a blinking arrow at the left of the unit's row. There is at most one per serial: a unit
// announced again while its arrow still blinks changes nothing, and an unknown serial is ignored.
void TvlmStadium::FlashUnitArrow(const QString &serial)
{
    if (m_flash.contains(serial))
        return;
    for (int r = 0; r < Units.Rows.size(); ++r) {
        if (Units.Rows[r].SerialText != serial)
            continue;
        Flash f;
        f.changed = PlatformClock::tickMs();
        f.arrow = new QLabel(QStringLiteral("\u27A4"), UnitGrid->viewport());
        f.arrow->setStyleSheet(QStringLiteral("color: rgb(0, 120, 215); font-size: 18px;"));
        // A row scrolled off above the view has a negative position; its arrow is held at the top
        // edge.
        f.arrow->move(0, qMax(0, UnitGrid->rowViewportPosition(r)));
        f.arrow->show();
        m_flash.insert(serial, f);
        if (!TimerFlash->isActive())
            TimerFlash->start();
        break;
    }
}

// Ticks every 50 ms, but an arrow changes only once 500 ms have passed. From a count of 0 it hides
// at 1, 3 and 5, shows at 2 and 4, and is deleted at 6, about 3 seconds after it appeared.
void TvlmStadium::TimerFlashTimer()
{
    const qint64 now = PlatformClock::tickMs();
    for (auto it = m_flash.begin(); it != m_flash.end();) {
        Flash &f = it.value();
        if (now - f.changed >= 500) {
            ++f.count;
            f.changed = now;
            if (f.count > 5) {
                delete f.arrow.data();
                // erase returns the next entry, so the step at the loop's end must be skipped.
                it = m_flash.erase(it);
                continue;
            }
            if (f.arrow)
                f.arrow->setVisible(f.count % 2 == 0);
        }
        ++it;
    }
    // Runs only while an arrow flashes.
    if (m_flash.isEmpty())
        TimerFlash->stop();
}

void TvlmStadium::TimerUpdateTimer()
{
    if (!isVisible())
        return;
    drawHubButton();
    RefreshUnitStatus();
}

// ---------------------------------------------------------------------------
// Counting

bool TvlmStadium::FindMember(const QString &tag, s_stadium_tag_member &member)
{
    // Serves both the event's FindMember callback and the detail export. Without the member form
    // or a match it returns false and leaves the member as it was given.
    if (!vlmMemberDataForm)
        return false;
    const s_member_data_ptr m = vlmMemberDataForm->FindMemberByRFID(tag);
    if (!m)
        return false;
    member.ID = m->membershipnumber;
    member.PostCode = m->club;
    member.Age = m->agegroup;
    member.Gender = m->gender;
    return true;
}

// A wired read is known by its reader object, so there is no unit row to pass on.
void TvlmStadium::ReaderTagRead(QObject *sender, const QByteArray &tag)
{
    ProcessTag(sender, -1, QString::fromLatin1(tag));
}

// Wired and radio reads meet here: a wired one has a reader, a radio one has a null reader and its
// row in Units. The time is taken before anything else, so a read that must wait still counts at
// the moment it came.
void TvlmStadium::ProcessTag(QObject *reader, int unitRow, const QString &tag)
{
    const QDateTime at = PlatformClock::now();
    qint32 serial = -1;
    if (!reader) {
        if (unitRow < 0 || unitRow >= Units.Rows.size() || !Units.Rows[unitRow].HasRecord)
            return;
        bool ok = false;
        // The serial is kept in place of the row number, because LoadEvent can load other units
        // while the read waits in the queue. A serial that is not a number drops the read.
        serial = Units.Rows[unitRow].SerialText.toInt(&ok);
        if (!ok)
            return;
    }
    // An export or an event load is under way: the read waits for its end.
    if (Event.Busy) {
        // setBusy(false) empties this queue, oldest read first.
        m_queued.append({reader, serial, tag, at});
        return;
    }
    processRead(reader, serial, tag, at);
}

// Finds where the read came from, lets the event count it and shows the new figures. A wired
// reader is matched by pointer against the eight slots, and one that belongs to no slot is
// dropped.
void TvlmStadium::processRead(QObject *reader, qint32 unitSerial, const QString &tag, const QDateTime &at)
{
    s_tag read;
    read.Tag = tag;
    QString source, direction;
    if (reader) {
        int slot = -1;
        for (int s = 0; s < 8 && slot < 0; ++s)
            for (TvlmRFIDReader *r : SlotReaders[size_t(s)])
                if (r == reader)
                    slot = s;
        if (slot < 0)
            return;
        read.Slot = slot;
        TStadiumEvent::GetSlotSourceAndDirection(slot, source, direction);
    } else {
        read.UnitSerial = unitSerial;
        Units.GetUnitSourceAndDirection(unitSerial, source, direction);
    }
    Event.ProcessRead(read, source, direction, at);
    ShowCounts();
}

// Index 0 to 3 stands for North, South, Wireless and Total, the order in which buildScreen lays
// out the labels.
void TvlmStadium::ShowCounts()
{
    const auto &c = Event.Counts;
    const int ins[4] = {c[TStadiumEvent::NorthIn], c[TStadiumEvent::SouthIn], c[TStadiumEvent::WirelessIn],
                        Event.InTotal()};
    const int outs[4] = {c[TStadiumEvent::NorthOut], c[TStadiumEvent::SouthOut], c[TStadiumEvent::WirelessOut],
                         Event.OutTotal()};
    for (int i = 0; i < 4; ++i) {
        LabelIn[size_t(i)]->setText(QString::number(ins[i]));
        LabelOut[size_t(i)]->setText(QString::number(outs[i]));
    }
    LabelAccumulative->setText(QString::number(Event.CurrentAccumulative()));
    // Logs the label texts, not the counters, so the log holds what the user saw.
    qCInfo(lcStadium).noquote() << QStringLiteral("shown: in %1 %2 %3 %4, out %5 %6 %7 %8, current %9")
                                       .arg(LabelIn[0]->text(), LabelIn[1]->text(), LabelIn[2]->text(),
                                            LabelIn[3]->text(), LabelOut[0]->text(), LabelOut[1]->text(),
                                            LabelOut[2]->text(), LabelOut[3]->text(), LabelAccumulative->text());
}

namespace {

// Whole-number ticks, about five of them.
void setValueRange(QValueAxis *axis, int max)
{
    // At least 1, so that the axis never has an empty range. For 23 the interval is (23 + 4) / 5 =
    // 5, with ticks at 0, 5, 10, 15 and 20; for 3 it is 1.
    max = qMax(1, max);
    const qreal interval = qMax(1, (max + 4) / 5);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    // The axis lays out its ticks at every change: with the old interval over
    // a wider range (or the new one over the old wider range) it would build
    // thousands of tick items for a moment.
    if (interval >= axis->tickInterval()) {
        axis->setTickInterval(interval);
        axis->setRange(0, max);
    } else {
        axis->setRange(0, max);
        axis->setTickInterval(interval);
    }
}

} // namespace

// A point goes into the batch and is drawn at once, unless LoadEvent is batching. Its x is a
// running number and its label is appended in the same order, which keeps labels and points in
// step.
void TvlmStadium::addChartPoint(const QString &label, int accumulative, int ins, int outs)
{
    const int x = m_points++;
    m_maxInOut = qMax(m_maxInOut, qMax(ins, outs));
    m_batchCategories.append(label);
    m_batchAccumulative.append(QPointF(x, accumulative));
    m_batchIn.append(QPointF(x, ins));
    m_batchOut.append(QPointF(x, outs));
    if (!m_chartBatching)
        applyChartBatch();
}

void TvlmStadium::applyChartBatch()
{
    if (m_batchCategories.isEmpty())
        return;
    m_minutes.append(m_batchCategories);
    // Starts from the present axis maximum, so the axis grows with the data and shrinks only in
    // clearCharts.
    int maxAccumulative = int(m_valueAccumulative->max());
    for (const QPointF &p : std::as_const(m_batchAccumulative))
        maxAccumulative = qMax(maxAccumulative, int(p.y()));
    if (m_batchCategories.size() == 1) {
        m_seriesAccumulative->append(m_batchAccumulative.first());
        m_seriesIn->append(m_batchIn.first());
        m_seriesOut->append(m_batchOut.first());
    } else {
        // replace redraws the series once for the whole batch, where appending would signal each
        // point.
        m_seriesAccumulative->replace(m_seriesAccumulative->points() + m_batchAccumulative);
        m_seriesIn->replace(m_seriesIn->points() + m_batchIn);
        m_seriesOut->replace(m_seriesOut->points() + m_batchOut);
    }
    m_batchCategories.clear();
    m_batchAccumulative.clear();
    m_batchIn.clear();
    m_batchOut.clear();
    setValueRange(m_valueAccumulative, maxAccumulative);
    setValueRange(m_valueInOut, m_maxInOut);
}

// Drops a pending batch as well, and numbers points from 0 again; otherwise old labels would stand
// beside new points.
void TvlmStadium::clearCharts()
{
    m_seriesAccumulative->clear();
    m_seriesIn->clear();
    m_seriesOut->clear();
    m_minutes.clear();
    m_batchCategories.clear();
    m_batchAccumulative.clear();
    m_batchIn.clear();
    m_batchOut.clear();
    m_points = 0;
    m_maxInOut = 1;
    setValueRange(m_valueAccumulative, 1);
    setValueRange(m_valueInOut, 1);
}

void TvlmStadium::RollUpMinute()
{
    Event.RollUpMinute(PlatformClock::now());
}

// The timer is a single shot, armed again only after the tick's work is done, so ticks cannot pile
// up. A hidden screen lets it lapse and FormShow starts it again.
void TvlmStadium::TimerMinuteTickTimer()
{
    TimerMinuteTick->stop();
    Event.MinuteTick(PlatformClock::now());
    if (isVisible())
        TimerMinuteTick->start();
}

// ---------------------------------------------------------------------------
// The event

void TvlmStadium::setBusy(bool busy, const QString &text)
{
    // While this flag is set ProcessTag queues reads instead of counting them. Each call with true
    // needs one with false, or the queue is never emptied.
    Event.Busy = busy;
    if (busy) {
        LabelProgress->setText(text);
        // A range of 0 to 0 makes the bar show activity without a percentage.
        ProgressBar->setRange(0, 0);
        PanelProgress->show();
        PanelProgress->raise();
        return;
    }
    PanelProgress->hide();
    // Reads that came while busy are counted now, with the time they came.
    while (!m_queued.isEmpty() && !Event.Busy) {
        const QueuedRead q = m_queued.takeFirst();
        // A wired read carries serial -1, so one whose reader has become null is skipped and not
        // mistaken for a radio read.
        if (q.reader || q.unitSerial >= 0)
            processRead(q.reader, q.unitSerial, q.tag, q.at);
    }
}

void TvlmStadium::ResetCounts()
{
    // The event goes first: the units file name and the folder shown below are read from it
    // afterwards.
    Event.ResetCounts(PlatformClock::now());
    CheckBoxShowExtraInListClick();
    ShowCounts();
    Units.FileName = Event.UnitsFileName;
    LabelFileName->setText(QStringLiteral("Saving results to: ") + Event.EventFolder);
}

// Loads only when the name differs from the loaded one, so leaving the name box unchanged costs no
// reload. Reads that come meanwhile are queued until the last line.
void TvlmStadium::LoadEvent()
{
    setBusy(true, QStringLiteral("Loading..."));
    QString name = EditEventName->text();
    if (name != LoadedEventName && TStadiumEvent::EventFolderName(name).isEmpty()) {
        // No folder can be made of it: the loaded event (or today's) stays.
        qCWarning(lcStadium) << "event name refused:" << name;
        name = Event.EventName.isEmpty()
                   ? QLocale::c().toString(PlatformClock::now().date(), QStringLiteral("dd-MM-yyyy"))
                   : Event.EventName;
        EditEventName->setText(name);
    }
    if (name != LoadedEventName) {
        // Must be set before ResetCounts, which saves the settings by way of the check box handler
        // and would store the previous name.
        LoadedEventName = name;
        Event.EventName = name;
        ResetCounts();
        // Points reported during the load are gathered and drawn together by applyChartBatch.
        m_chartBatching = true;
        Event.LoadEventFiles();
        m_chartBatching = false;
        applyChartBatch();
        // Needs the Units.FileName that ResetCounts has just set.
        Units.LoadUnits();
        FillUnitGrid();
        ShowCounts();
    }
    RefreshMemberColumns();
    SaveSettings();
    setBusy(false, QString());
}

void TvlmStadium::EditEventNameExit()
{
    LoadEvent();
}

void TvlmStadium::ButtonResetClick()
{
    if (!DialogGateway::askYesNo(QStringLiteral("Are you sure you want to clear all saved data for ") +
                                     EditEventName->text() + QStringLiteral("'s event?"),
                                 QStringLiteral("Warning"), this))
        return;
    // The files go before the counts are cleared. The loaded event name stays, so counting goes on
    // under the same event.
    Event.DeleteEventFiles();
    ResetCounts();
}

void TvlmStadium::CheckBoxShowExtraInListClick()
{
    // Hides or shows the run of columns from ID to Gender. LoadSettings calls this too, and the
    // save at the end then does nothing.
    const bool show = CheckBoxShowExtraInList->isChecked();
    for (int c = TStadiumListModel::ID; c <= TStadiumListModel::Gender; ++c)
        StadiumGrid->setColumnHidden(c, !show);
    SaveSettings();
}

void TvlmStadium::RefreshMemberColumns()
{
    Event.RefreshMemberColumns();
    CheckBoxShowExtraInListClick();
}

void TvlmStadium::ButtonExportClick()
{
    if (Event.Busy)
        return;
    // Busy stays set while the file dialog is open and while the workbook is written, so no queued
    // read changes the list during the export.
    setBusy(true, QStringLiteral("Processing..."));
    // An event named Final is offered as "Final Detail.xlsx" in the event's own folder.
    const QString preset =
        Event.EventFolder + QLatin1Char('/') + MakeSafeFileName(LoadedEventName) + QStringLiteral(" Detail.xlsx");
    QString path =
        DialogGateway::getSaveFileName(QStringLiteral("Export"), preset, QStringLiteral("Excel File (*.xlsx)"), this);
    // A cancelled dialog gives an empty path. The write is skipped, but the busy state below must
    // still be ended.
    if (!path.isEmpty()) {
        if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
            path += QStringLiteral(".xlsx");
        ProgressBar->setRange(0, 0);
        QString error;
        if (StadiumDetailExport::WriteWorkbook(path, Event.List.Rows(), &TvlmStadium::FindMember, error)) {
            qCInfo(lcStadium) << "exported" << path;
        } else {
            qCWarning(lcStadium) << "export failed:" << error;
            DialogGateway::message(QStringLiteral("The export could not be written: ") + error,
                                   QStringLiteral("Export"), QMessageBox::Ok, QMessageBox::Ok,
                                   DialogGateway::Icon::Warning, this);
        }
    }
    setBusy(false, QString());
}
