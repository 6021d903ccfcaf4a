#pragma once

// Shared fixture of the unit-service tests: builds received messages as the
// radio library hands them over, and captures what the services send.

#include "core/Registry.h"
#include "radio/RadioScreenLinks.h"
#include "radio/UnitMessages.h"
#include "radio/UnitSettings.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"

#include <QByteArray>
#include <QList>

struct SentMessage
{
    xbee_message msg;
    uint16_t address16 = 0;
    QByteArray payload() const { return QByteArray(reinterpret_cast<const char *>(msg.payload.data()), msg.length); }
};

namespace RadioTestBench {

inline QList<SentMessage> &sent()
{
    static QList<SentMessage> list;
    return list;
}

// Whether the next sends are queued (a full queue answers false).
inline bool &queueAccepts()
{
    static bool accepts = true;
    return accepts;
}

inline bool captureSink(xbee_port *link, int n)
{
    if (!queueAccepts())
        return false;
    xbee_frame frame;
    if (!xbee_parse_frame(&frame, link->serialized.data(), n))
        return false;
    xbee24_tx16 tx;
    xbee24_unpack_tx16(&frame, &tx);
    SentMessage s;
    s.address16 = tx.destination;
    if (xbee_unpack_message(&s.msg, tx.data.data(), xbee_rf_length(&frame)))
        sent().append(s);
    return true;
}

inline void reset()
{
    // Fresh settings with their defaults for every test.
    delete TRegForm;
    TRegForm = new TTRegForm;
    xbee_family = XBEE_FAMILY_24;
    xbee_frame_sink = &captureSink;
    queueAccepts() = true;
    sent().clear();
    RadioLinks = s_radio_screen_links();
    RadioMessageHandler = nullptr;
    HubAnswered = false;
    UnitTable.fill(s_unit_data());
    HubUnit = HubUnitRecord;
    FinishRFIDUnits.fill(nullptr);
    CheckpointRFIDUnits.fill(nullptr);
    BuildUnitLists();
}

// The RF data of a message from `sender` as the radio library hands it on.
inline QByteArray rf(qint32 sender, quint8 code, const QByteArray &payload = QByteArray(), qint32 destination = -1,
                     quint8 second = 0)
{
    xbee_message m;
    m.sender = sender;
    m.destination = destination;
    m.type = code;
    m.second = second;
    m.length = quint8(payload.size());
    std::copy(payload.begin(), payload.end(), m.payload.begin());
    QByteArray out(XBEE_MESSAGE_HEADER + payload.size(), '\0');
    xbee_pack_message(&m, reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

inline const uint8_t *bytes(const QByteArray &b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}

// Messages sent with a given code, in order.
inline QList<SentMessage> sentWith(quint8 code)
{
    QList<SentMessage> out;
    for (const SentMessage &s : sent())
        if (s.msg.type == code)
            out.append(s);
    return out;
}

// A connected unit in slot `slot`.
inline s_unit_data &putUnit(int slot, quint8 type, qint32 serial, quint8 laneOrder = 0,
                            quint32 flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE)
{
    s_unit_data &u = UnitTable[slot];
    u = BlankUnitRecord;
    u.state = UNIT_STATE_CONNECTED;
    u.type = type;
    u.serial = serial;
    u.flags = flags;
    u.lane_order = laneOrder;
    u.MY_address = quint16(0x1000 + serial);
    return u;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

inline QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char(v >> 8);
    return b;
}

} // namespace RadioTestBench
