#pragma once

// Payloads of the messages that the finish computer, the checkpoint computers
// and the checkpoint synchronisation screen exchange over the radio hub:
// builders and readers. Texts are ANSI bytes ended by one 0 byte; integers are
// little-endian. Every reader is bounded by the payload length it is given: a
// text without its 0 byte inside the payload, or an integer cut short, makes
// the message malformed (the reader answers false and the caller drops it).

#include <QByteArray>
#include <QLoggingCategory>
#include <QtGlobal>

Q_DECLARE_LOGGING_CATEGORY(lcStations)

struct xbee_port;
struct xbee_message;

// Reads a received message's header; false when it cannot be read or is
// addressed to neither every computer (0) nor this one.
bool UnpackStationMessage(const quint8 *rf, int rfLength, xbee_message &msg);

// Bounded reader of one station payload. A failed read leaves the reader
// failed for every later read, so a caller may read all fields and test once.
class StationPayloadReader
{
  public:
    StationPayloadReader(const quint8 *data, int length) : m_data(data), m_length(data ? qMax(0, length) : 0) {}
    // Up to the next 0 byte. `maxLength` limits the text (the 0 must follow
    // within it); -1: any length the payload holds.
    bool text(QByteArray &out, int maxLength = -1);
    bool u8(quint8 &value);
    bool u16(quint16 &value);
    bool u32(quint32 &value);
    // The rest of the payload.
    QByteArray rest();
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos >= m_length; }
    int position() const { return m_pos; }
    int remaining() const { return m_length - m_pos; }

  private:
    bool need(int n);
    const quint8 *m_data;
    int m_length;
    int m_pos = 0;
    bool m_ok = true;
};

// Appends fields to a payload.
class StationPayloadWriter
{
  public:
    StationPayloadWriter &text(const QByteArray &value);
    StationPayloadWriter &text(const QString &value) { return text(value.toLatin1()); }
    StationPayloadWriter &u8(quint8 value);
    StationPayloadWriter &u16(quint16 value);
    StationPayloadWriter &u32(quint32 value);
    StationPayloadWriter &raw(const QByteArray &value);
    const QByteArray &bytes() const { return m_bytes; }

  private:
    QByteArray m_bytes;
};

// A computer name never exceeds 15 characters; other texts of the payloads
// are limited by the payload itself.
constexpr int STATION_NAME_MAX = 15;
// The time record's texts are read up to this many characters.
constexpr int STATION_RECORD_TEXT_MAX = 100;
// The buffer of one member record, on both sides of the transfer.
constexpr int STATION_MEMBER_RECORD_MAX = 1000;
// Most data bytes a member-list chunk carries.
constexpr int STATION_CHUNK_MAX = 71;
// The 194 header: position, member index, chunk number, chunk count.
constexpr int STATION_CHUNK_HEADER = 5;

// The data bytes a 194 chunk carries: what the smaller module family's
// payload holds after the header, so that every chunk crosses either family.
int StationChunkSize();
// Chunks of a record of `length` bytes: length / chunk size + 1 (a record of
// an exact multiple ends with a chunk without data bytes).
int StationChunkCount(int length, int chunkSize);

// 181, 189, 198: computer name and description.
struct s_station_announce
{
    QByteArray name;
    QByteArray description;
};
bool ReadStationAnnounce(const quint8 *payload, int length, s_station_announce &out);
QByteArray BuildStationAnnounce(const QByteArray &name, const QByteArray &description);

// A payload that begins with a computer name (180, 182 echo, 183, 184, 190,
// 192 request, 193 echo); the rest is ignored.
bool ReadStationName(const quint8 *payload, int length, QByteArray &name);
QByteArray BuildStationName(const QByteArray &name);

// Name and a 32-bit value: 182 to a checkpoint (start time), 185 and 191
// (clock value), 187 (record key).
struct s_station_name_value
{
    QByteArray name;
    quint32 value = 0;
};
bool ReadStationNameValue(const quint8 *payload, int length, s_station_name_value &out);
QByteArray BuildStationNameValue(const QByteArray &name, quint32 value);

// 182 from the start-line station: its name, the race id, the event name,
// the heat key and the start time already on the finish's clock.
struct s_start_line_race_start
{
    QByteArray name;
    QByteArray raceId;
    QByteArray event;
    QByteArray heatKey;
    quint32 start = 0;
    int textsLength = 0; // bytes of the four texts: what the finish echoes
};
bool ReadStartLineRaceStart(const quint8 *payload, int length, s_start_line_race_start &out);
QByteArray BuildStartLineRaceStart(const s_start_line_race_start &start);

// 186: one time record of a checkpoint.
struct s_station_time_record
{
    QByteArray checkpoint;
    QByteArray rfid;
    quint32 key = 0;
    quint32 rawTime = 0;
    quint8 type = 0;
    QByteArray id; // empty when the payload ends after the type byte
};
bool ReadStationTimeRecord(const quint8 *payload, int length, s_station_time_record &out);
// The payload within `maxPayload` bytes: when the whole record does not fit,
// the ID text is left out (`idDropped` set); empty when even that does not fit.
QByteArray BuildStationTimeRecord(const s_station_time_record &record, int maxPayload, bool *idDropped = nullptr);

// 188 answer: the finish's elapsed race time. Only a payload of at least four
// bytes is an answer; the checkpoints' own requests carry none.
bool ReadStationRaceSyncAnswer(const quint8 *payload, int length, quint32 &elapsed);

// 192 answer: a checkpoint's status.
struct s_checkpoint_status
{
    QByteArray name;
    quint32 currentElapsed = 0;
    quint32 nextElapsed = 0;
    quint32 memberCount = 0;
    quint8 desktopReader = 0;
    quint8 raceReaders[3] = {0, 0, 0};
    quint8 clock = 0;
};
bool ReadCheckpointStatus(const quint8 *payload, int length, s_checkpoint_status &out);
QByteArray BuildCheckpointStatus(const s_checkpoint_status &status);

// 193: checkpoint name and the position byte, then the number of members the
// transfer will bring (32-bit unsigned), so the checkpoint knows when its new
// list is whole. A 193 without that count (an older finish computer) reads
// with `total` 0.
bool ReadMemberListClear(const quint8 *payload, int length, QByteArray &name, quint8 &position);
bool ReadMemberListClear(const quint8 *payload, int length, QByteArray &name, quint8 &position, quint32 &total);
QByteArray BuildMemberListClear(const QByteArray &name, quint8 position);
QByteArray BuildMemberListClear(const QByteArray &name, quint8 position, quint32 total);
// The sender id every computer's station messages carry; the radio units
// send their serial numbers.
constexpr qint32 STATION_COMPUTER_SENDER = qint32(0xFFFFFFFF);

// 194: one chunk of a member record; its echo is the first five bytes.
struct s_member_list_chunk
{
    quint8 position = 0;
    quint16 memberIndex = 0;
    quint8 chunk = 0;
    quint8 count = 0;
    QByteArray data;
};
bool ReadMemberListChunk(const quint8 *payload, int length, s_member_list_chunk &out);
QByteArray BuildMemberListChunk(const s_member_list_chunk &chunk);
QByteArray BuildMemberListChunkEcho(const s_member_list_chunk &chunk);

// One member as the transfer carries it: nine texts.
struct s_station_member
{
    QByteArray rfid, number, firstName, surname, club, ageGroup, gender, course, category;
};
// Always within the member-record buffer: when the texts would not fit, the
// longest are cut until they do (`shortened` set).
QByteArray BuildStationMemberRecord(const s_station_member &member, bool *shortened = nullptr);
bool ReadStationMemberRecord(const QByteArray &record, s_station_member &out);

// 195 from a check-in station: its description, the member's RFID and
// membership number. The finish's echo carries the description and the text
// that found the member (the RFID or the number).
struct s_station_check_in
{
    QByteArray description;
    QByteArray rfid;
    QByteArray number;
};
bool ReadStationCheckIn(const quint8 *payload, int length, s_station_check_in &out);
QByteArray BuildStationCheckIn(const s_station_check_in &checkIn);
bool ReadStationCheckInEcho(const quint8 *payload, int length, QByteArray &description, QByteArray &key);
QByteArray BuildStationCheckInEcho(const QByteArray &description, const QByteArray &key);

// 197 from a check-in station: one corrected member field, keyed by the
// membership number the finish knows; echoed unchanged.
constexpr int CHECK_IN_FIELD_COUNT = 12;
struct s_station_check_in_edit
{
    QByteArray description;
    QByteArray number;
    quint8 field = 0;
    QByteArray value;
};
bool ReadStationCheckInEdit(const quint8 *payload, int length, s_station_check_in_edit &out);
QByteArray BuildStationCheckInEdit(const s_station_check_in_edit &edit);

// Sends a station message over the hub to `destination` (0: every unit and
// computer); false when it is too long for the radio or was not sent.
bool SendStationPayload(quint8 code, const QByteArray &payload, qint32 destination = 0);

// Station clock offset: remote - ((now - sent) / 2) - sent, the difference
// taken as unsigned 32 bits and halved by a logical shift.
qint32 StationClockOffset(quint32 remote, quint32 sent, quint32 now);
// Reception percentage from a received frame's signal byte (-dBm).
qint32 StationReception(quint8 signal);
// The signal byte of the frame a link is handing over; -1 where the module
// family reports none.
int StationFrameSignal(const xbee_port *link);
