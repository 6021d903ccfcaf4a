#include "rfid/StadiumUnits.h"

#include "core/Pc_file.h"
#include "members/vlmMemberData.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioPayloads.h"
#include "radio/xbee_message.h"
#include "rfid/StadiumEvent.h"

#include <QFileInfo>

const QByteArray TStadiumUnits::UnitsHeader = QByteArrayLiteral("Serial,Name,Direction,");

bool TStadiumUnits::HandleRadioMessage(xbee_port *, const quint8 *rf, int rfLength, quint16 address16,
                                       const quint8 *address64)
{
    xbee_message msg;
    if (!xbee_unpack_message(&msg, rf, rfLength))
        return true;
    if (msg.destination != 0 && msg.destination != LocalRadioId)
        return true;

    if (msg.type == MSG_I_AM_HERE) {
        const s_i_am_here here = ReadIAmHere(msg.payload.data(), msg.length);
        if (here.type != UNIT_TYPE_RFID)
            return true;
        s_unit_data record = BlankUnitRecord;
        record.state = UNIT_STATE_CONNECTED;
        record.MY_address = address16;
        if (address64)
            std::copy_n(address64, 8, record.address64.begin());
        record.serial = msg.sender;
        record.type = here.type;
        SetUnitIdText(record, here.id);
        record.version = here.version;
        record.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED;
        record.lane_order = 14;
        AddUnit(record);
        return true;
    }

    if (msg.type != MSG_TRIGGER)
        return true;
    const int row = FindRowBySerial(msg.sender);
    if (row < 0) {
        qCInfo(lcStadium) << "batch of unit" << msg.sender << "not listed: dropped";
        return true;
    }
    const s_rfid_batch batch = ReadRFIDBatch(msg.payload.data(), msg.length);
    if (!batch.valid) {
        qCWarning(lcStadium) << "batch of unit" << msg.sender << "with" << batch.count << "reads dropped";
        return true;
    }
    // A batch sent again because our acknowledgement was lost is answered
    // again but counted once.
    const quint32 memo = quint32(batch.sequence) + 1;
    const bool repeated = Rows[row].LastBatch == memo;
    Rows[row].LastBatch = memo;
    if (repeated) {
        qCInfo(lcStadium) << "batch" << batch.sequence << "of unit" << msg.sender << "again: acknowledged only";
    } else {
        if (batch.readsInPayload < batch.count)
            qCWarning(lcStadium) << "batch of unit" << msg.sender << "holds" << batch.readsInPayload << "of"
                                 << batch.count << "reads";
        for (int k = 0; k < batch.readsInPayload; ++k) {
            const s_rfid_read &read = batch.reads[size_t(k)];
            const QByteArray epc(reinterpret_cast<const char *>(read.tag.data()), int(read.tag.size()));
            // The row may have gone while an earlier read was handled.
            const int at = FindRowBySerial(msg.sender);
            if (at >= 0 && OnTagRead)
                OnTagRead(at, QString::fromLatin1(epc.toHex()), read.time, read.value);
        }
    }
    const int at = FindRowBySerial(msg.sender);
    if (at < 0)
        return true;
    const QByteArray ack = BuildTriggerReceivedRFID(batch.sequence, batch.count);
    const s_unit_data &unit = Rows[at].Record;
    if (SendAcknowledgement)
        return SendAcknowledgement(unit, ack);
    return xbee_send_message(&xbee_send_port, unit.serial, unit.MY_address, unit.address64.data(), MSG_TRIGGER_RECEIVED,
                             0, int(ack.size()), reinterpret_cast<const uint8_t *>(ack.constData()));
}

void TStadiumUnits::AddUnit(const s_unit_data &record)
{
    const QString serial = QString::number(record.serial);
    bool found = false;
    for (s_stadium_unit_row &r : Rows) {
        if (r.HasRecord && r.Record.serial == record.serial) {
            r.Record = record;
            // A unit that announces itself again has restarted its numbering.
            r.LastBatch = 0;
            found = true;
            break;
        }
    }
    if (!found) {
        s_stadium_unit_row r;
        r.Record = record;
        r.SerialText = serial;
        r.Name = GetUnitIdText(&record);
        Rows.append(r);
    }
    qCInfo(lcStadium) << "unit" << serial << (found ? "announced again" : "added");
    if (OnUnitAnnounced)
        OnUnitAnnounced(serial);
    SaveUnits();
}

void TStadiumUnits::RemoveUnit(int row)
{
    if (row < 0 || row >= Rows.size() || !Rows[row].HasRecord)
        return;
    Rows.removeAt(row);
    SaveUnits();
}

bool TStadiumUnits::SaveUnits() const
{
    if (FileName.isEmpty())
        return false;
    clFile file;
    if (!file.OpenCreate(FileName))
        return false;
    QByteArray out = UnitsHeader + "\r\n";
    for (const s_stadium_unit_row &r : Rows) {
        if (!r.HasRecord)
            continue;
        out += ToAnsi(TvlmMemberDataForm::EscapeFieldText(r.SerialText) + QLatin1Char(',') +
                      TvlmMemberDataForm::EscapeFieldText(r.Name) + QLatin1Char(',') +
                      TvlmMemberDataForm::EscapeFieldText(r.Direction) + QLatin1Char(',')) +
               "\r\n";
    }
    const bool ok = file.WriteBytes(out.constData(), out.size());
    if (!ok) {
        file.Abandon();
        return false;
    }
    return file.Close();
}

void TStadiumUnits::LoadUnits()
{
    Rows.clear();
    if (FileName.isEmpty())
        return;
    clFile file;
    if (!QFileInfo::exists(FileName)) {
        if (!file.OpenCreate(FileName) || !file.WriteBytes(UnitsHeader.constData(), UnitsHeader.size()) ||
            !file.WriteBytes("\r\n", 2) || !file.Close())
            return;
    }
    if (!file.OpenRead(FileName))
        return;
    QByteArray line;
    if (!file.ReadLineString(line) || line.trimmed() != UnitsHeader) {
        qCWarning(lcStadium) << "units not loaded, the first line is not the header:" << FileName;
        return;
    }
    while (file.ReadLineString(line)) {
        QByteArray rest = line.trimmed();
        if (rest.isEmpty())
            continue;
        QByteArray serial, name, direction;
        clFile::NextCsvField(rest, serial);
        clFile::NextCsvField(rest, name);
        clFile::NextCsvField(rest, direction);
        s_stadium_unit_row r;
        r.SerialText = TvlmMemberDataForm::UnescapeFieldText(FromAnsi(serial));
        r.Name = TvlmMemberDataForm::UnescapeFieldText(FromAnsi(name));
        r.Direction = TvlmMemberDataForm::UnescapeFieldText(FromAnsi(direction));
        r.Record = BlankUnitRecord;
        r.Record.serial = r.SerialText.toInt();
        Rows.append(r);
    }
    file.Close();
}

int TStadiumUnits::CountUnits() const
{
    int n = 0;
    for (const s_stadium_unit_row &r : Rows)
        n += r.HasRecord ? 1 : 0;
    return n;
}

int TStadiumUnits::FindRowBySerial(qint32 serial) const
{
    for (int i = 0; i < Rows.size(); ++i)
        if (Rows[i].HasRecord && Rows[i].Record.serial == serial)
            return i;
    return -1;
}

qint32 TStadiumUnits::FindUnitSerialByName(const QString &name) const
{
    qint32 serial = -1;
    for (const s_stadium_unit_row &r : Rows) {
        if (r.Name != name)
            continue;
        bool ok = false;
        const int s = r.SerialText.toInt(&ok);
        serial = ok ? s : -1;
    }
    return serial;
}

void TStadiumUnits::GetUnitSourceAndDirection(qint32 serial, QString &source, QString &direction) const
{
    source.clear();
    direction.clear();
    const QString text = QString::number(serial);
    for (const s_stadium_unit_row &r : Rows) {
        if (r.SerialText == text) {
            source = r.Name;
            direction = r.Direction;
        }
    }
}
