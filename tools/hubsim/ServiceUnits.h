#pragma once

// Units as the service tool meets them on the bench: besides what the unit
// simulator's units answer, they report their firmware version, restart
// into their bootloader when told to reboot (without a word, as the units
// do), keep a configuration record and a production record, take a new
// production number (a unit without one announces id 0), and report
// microphone samples. Messages to id 0 reach every unit, and the unit still
// without a number.

#include "UnitBootloader.h"

#include <QHash>

namespace hubsim {

class ServiceUnitSimulator : public BootloaderUnitSimulator
{
    Q_OBJECT
  public:
    struct Production
    {
        uint32_t serial = 0;
        uint16_t year = 0;
        uint8_t month = 0;
        uint8_t day = 0;
        bool set = false;
    };

    explicit ServiceUnitSimulator(Family family = Family24, QObject *parent = nullptr);

    // The configuration record's size by unit type: gates and triggers 51,
    // clocks 50, RFID units 48, every other type 52; the name leads it.
    static int configurationSize(uint8_t type);
    // Gives the unit a configuration record (size of its type, named by its
    // name, the other bytes a pattern that must come back unchanged).
    void addConfiguration(int32_t serial);
    QByteArray configuration(int32_t serial) const { return m_config.value(serial); }
    Production production(int32_t serial) const { return m_production.value(serial); }
    // Set Production answers are withheld while this is false.
    void setAnswersProduction(bool on) { m_answersProduction = on; }
    void setMicSample(int32_t serial, int16_t sample) { m_mic.insert(serial, sample); }
    // Puts a unit with a bootloader straight into it (it announces with Boot ID).
    void startInBootloader(int32_t serial);

  protected:
    bool handleMessage(const Transmit &transmit) override;

  private:
    bool answerFor(int32_t serial, const AppMessage &m);
    void from(int32_t serial, uint8_t type, const QByteArray &payload);
    void renumber(int32_t from, int32_t to);

    QHash<int32_t, QByteArray> m_config;
    QHash<int32_t, Production> m_production;
    QHash<int32_t, int16_t> m_mic;
    bool m_answersProduction = true;
};

} // namespace hubsim
