// The start-line app's hold on the race screen: the settings screen's app
// box follows the start-line exchange's list of apps, and the race engine's
// intake names times from the start lists while they show.

#include "race/RaceData.h"
#include "settings/SettingsWebBox.h"
#include "settings/vlmSettings.h"
#include "stations/RaceStartLineExchange.h"
#include "stations/RaceStationScreen.h"
#include "stations/vlmDrovoraStations.h"
#include "stations/vlmStartLineRFIDList.h"

void InstallStartLineApps(RaceStationScreen &screen)
{
    // While the start lists show, the race engine's intake names times from them.
    screen.NameRecordsFromStartLists(
        [] { return vlmStartLineRFIDListForm && vlmStartLineRFIDListForm->isVisible(); },
        [](s_RFID_trigger_data &record, bool byTag, bool current) {
            return byTag ? vlmStartLineRFIDListForm->FindByRFID(record, record.rfid, current)
                         : vlmStartLineRFIDListForm->FindByNumber(record, record.id, current);
        });
    if (!vlmSettingsForm || !vlmSettingsForm->BoxWeb)
        return;
    SettingsWebBox *box = vlmSettingsForm->BoxWeb;
    RaceStartLineExchange *startLines = &screen.StartLineExchange();
    box->StartLineAppBoxChanged = [startLines] { startLines->StartLineAppBoxChange(); };
    box->FillStartLineAppBox = [startLines] { startLines->FillStartLineAppCombo(); };
}
