#pragma once

// The 301D timing box sends each race as one record of comma-separated
// fields ended by a carriage return at the start of a field: time, date,
// race number, mode, age and gender code, event, five fields not used, then
// 20 lane entries of place mark, time and lane code, and one more field.
// This reader collects the fields byte by byte into an s_KTBX01D_data.

#include "racefiles/KTBX01DData.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class KTB301DRecordReader
{
  public:
    // The window's boxes, asked when a field or the record needs them.
    std::function<s_ktb_choices()> Choices;
    // A lane or multi-lane race is complete.
    std::function<void(const s_KTBX01D_data &)> OnRace;
    // A record ended before its lane fields ("Wrong data stream format").
    std::function<void()> OnShortRecord;
    // Every line end, before the record is judged: the window's comments
    // have been taken.
    std::function<void()> OnLineEnd;

    void Feed(quint8 byte);
    void Feed(const QByteArray &bytes);
    // One tick of the byte time-out (100 ms); the fifth without a byte drops
    // the record under way.
    void TimeoutTick();
    // Drops what was received so far.
    void Reset();

    bool Reading() const { return m_fieldIndex > 0 || !m_fieldText.isEmpty() || m_overflow; }
    int FieldIndex() const { return m_fieldIndex; }

    static constexpr int TimeoutTicks = 5;
    static constexpr int LastField = 71;
    // No field of the box is longer; a longer one is not the box's.
    static constexpr int MaxFieldLength = 64;

  private:
    void storeField();
    void complete();
    void overflow(const char *why);

    s_KTBX01D_data m_race;
    int m_fieldIndex = 0;
    QByteArray m_fieldText;
    bool m_overflow = false; // dropping the rest of a record up to its line end
    int m_timeout = 0;
};
