#pragma once

// The stadium's own list of radio RFID units, without widgets: each row's
// unit record, name and direction, the event's Units.csv, and the radio
// receive side (announcements and tag batches with their acknowledgement).
// The stadium neither admits these units into lanes nor polls them.

#include "radio/Unitdata.h"

#include <QList>
#include <QString>

#include <functional>

struct xbee_port;

struct s_stadium_unit_row
{
    bool HasRecord = true;
    s_unit_data Record;
    QString SerialText; // the serial in decimal, as listed or as read from the file
    QString Name;
    QString Direction = QStringLiteral("In");
    // The last batch counted from this row as sequence + 1; 0: none yet.
    quint32 LastBatch = 0;
};

class TStadiumUnits
{
  public:
    static const QByteArray UnitsHeader;

    QList<s_stadium_unit_row> Rows;
    QString FileName; // the event's Units.csv

    // One read of a batch, from the unit of `row`.
    std::function<void(int row, const QString &tag, quint32 time, quint8 antenna)> OnTagRead;
    // A unit announced itself (the screen blinks its arrow).
    std::function<void(const QString &serial)> OnUnitAnnounced;
    // The acknowledgement of a batch; unset: through the hub channel.
    std::function<bool(const s_unit_data &unit, const QByteArray &payload)> SendAcknowledgement;

    // Result true for anything not answered; for a batch, whether its
    // acknowledgement was sent.
    bool HandleRadioMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                            const quint8 *address64);

    void AddUnit(const s_unit_data &record);
    void RemoveUnit(int row);
    bool SaveUnits() const;
    // Rebuilds the list from Units.csv (created with its header when missing).
    void LoadUnits();

    int CountUnits() const;
    int FindRowBySerial(qint32 serial) const;
    // The serial of the last row with that name; -1 when none.
    qint32 FindUnitSerialByName(const QString &name) const;
    // Name and direction of the last row listing the serial; empty when none.
    void GetUnitSourceAndDirection(qint32 serial, QString &source, QString &direction) const;
};
