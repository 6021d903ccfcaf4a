#pragma once

// The reader sets: long-range readers 1 to 3 (positions 0 to 2) and the
// desktop reader (position 3), each a set of four reader objects, one per
// class in the slot order R2000, FDY-8100U/Integrated, Integrated Fixed,
// ZK105, with a serial channel each; only the chosen model's channel of a
// position is open. Reader 1's objects are the program's global readers.

#include <QObject>
#include <QPointer>
#include <QString>

#include "rfid/RFIDReader.h"

#include <array>
#include <functional>

class TTSerial;

class TRFIDLongRangeReaders : public QObject
{
    Q_OBJECT
  public:
    static constexpr int Positions = 4;
    static constexpr int DesktopPosition = 3;
    static constexpr int SlotR2000 = 0;
    static constexpr int SlotFDY = 1;
    static constexpr int SlotFixed = 2;
    static constexpr int SlotZK105 = 3;
    // The class slot of a model text (compared exactly); -1 for another text.
    static int SlotOfModel(const QString &model);

    // Creates the channels (owned by `owner`) and the objects of readers 2
    // and 3; reader 1 takes the global reader objects.
    explicit TRFIDLongRangeReaders(QObject *owner);
    // Unlinks the global readers and the race engine from the readers that go.
    ~TRFIDLongRangeReaders() override;

    TvlmRFIDReader *Reader(int position, int slot) const { return m_readers[size_t(position)][size_t(slot)].data(); }
    TTSerial *Channel(int position, int slot) const { return m_channels[size_t(position)][size_t(slot)]; }

    // Closes the four channels of a position (0 to 3), stopping its readers,
    // then opens the one of `model` in plain serial mode at the model's baud
    // rate on `port`; false when it did not open.
    bool Open(int position, const QString &model, int port);
    // Closes the four channels of a position and stops its readers.
    void Close(int position);
    // Whether the chosen model's channel of a position is open.
    bool IsOpen(int position) const;
    // Sets the long-range R2000 readers' antennas from "RFID Antenna 1" to 4;
    // the desktop R2000 keeps all four.
    void ApplyAntennas();
    // Opens long-range positions 1 to 3 from the settings (model "RFID
    // Module", ports "RFID Serial Port" 1 to 3) when "Use RFID" is on, and
    // clears their R2000 readers' antenna faults.
    void OpenFromSettings();

    // Gives the race screen the long-range readers: the tag handler, the readers of each
    // position, the seen lists linked across positions within a class, and
    // the engine's start and stop of the chosen model's readers.
    void BindRaceScreen();

  signals:
    // A position's chosen channel was found open or closed.
    void PortStateChanged(int position, bool open);

  private:
    // Reader 1's objects are the program's globals, which may go first at exit.
    std::array<std::array<QPointer<TvlmRFIDReader>, 4>, Positions> m_readers{};
    std::array<std::array<TTSerial *, 4>, Positions> m_channels{};
    std::array<int, Positions> m_openSlot{-1, -1, -1, -1};
};
