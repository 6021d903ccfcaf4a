// Laps counted again from the raw times of records read back from a file.

#include "racefiles/vlmDrovoraRaceReload.h"

#include <QHash>
#include <QList>

void RecountLapsFromRawTimes(const TriggerList &list, const std::function<void(int, int)> &progress)
{
    // Candidates are found through indexes by ID, RFID and name instead of
    // comparing every record with every other.
    QHash<QString, QList<int>> byId, byRfid, byName;
    for (int i = 0; i < list.size(); ++i) {
        const s_RFID_trigger_data &r = *list[i];
        if (!r.id.isEmpty())
            byId[r.id].append(i);
        if (!r.rfid.isEmpty())
            byRfid[r.rfid].append(i);
        if (!r.athlete.isEmpty())
            byName[r.athlete].append(i);
    }
    const int n = int(list.size());
    for (int c = 0; c < n; ++c) {
        if (progress && (c % 200 == 0 || c == n - 1))
            progress(c, n);
        s_RFID_trigger_data &r = *list[c];
        r.lap = 1;
        const QList<int> *candidates = nullptr;
        if (!r.id.isEmpty())
            candidates = &byId[r.id];
        else if (!r.rfid.isEmpty())
            candidates = &byRfid[r.rfid];
        else if (!r.athlete.isEmpty())
            candidates = &byName[r.athlete];
        if (!candidates)
            continue;
        bool earlier = false;
        quint32 previous = 0;
        for (int o : *candidates) {
            if (o == c)
                continue;
            const s_RFID_trigger_data &other = *list[o];
            if (other.source == r.source && other.time < r.time) {
                ++r.lap;
                if (!earlier || other.time > previous)
                    previous = other.time;
                earlier = true;
            }
        }
        // Measured from the passing just before, whatever the list order.
        if (earlier)
            r.lapTime = qint32(r.time - previous);
    }
}
