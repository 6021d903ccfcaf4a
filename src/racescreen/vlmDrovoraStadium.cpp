// The stadium panel: in and out counts per open reader (source) and section
// (club), with a total per source and the signed total of all below.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "racescreen/RaceStadiumPanel.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"

void TvlmDrovoraForm::BuildStadiumGrid()
{
    const int type = RaceType();
    if (type != 5 && type != 6)
        return;
    StadiumPanel->ResetGrids();
    Engine.StadiumSections.clear();

    QStringList clubs;
    if (vlmMemberDataForm) {
        for (int i = 0; i < int(vlmMemberDataForm->MemberList.size()); ++i)
            if (const s_member_data_ptr m = vlmMemberDataForm->GetMember(i); m && !clubs.contains(m->club))
                clubs << m->club;
    }
    const std::array<QString, 3> names{TRegForm->StadiumScannerDescription1, TRegForm->StadiumScannerDescription2,
                                       TRegForm->StadiumScannerDescription3};
    const std::array<bool, 3> ins{TRegForm->StadiumScannerIO1, TRegForm->StadiumScannerIO2,
                                  TRegForm->StadiumScannerIO3};
    int number = 0;
    for (int r = 1; r <= 3; ++r) {
        if (!vlmSettingsForm || !vlmSettingsForm->Peripherals->IsLongRangeReaderOpen(r))
            continue;
        ++number; // sources count the open readers only
        s_stadium_section section;
        section.name = names[size_t(r - 1)];
        for (const QString &club : clubs)
            section.counts << s_stadium_count{club, 0, ins[size_t(r - 1)], number};
        Engine.StadiumSections << section;
    }
    StadiumPanel->ShowSections();
}

void TvlmDrovoraForm::UpdateStadiumGrid()
{
    StadiumPanel->ShowCounts(StadiumCountTexts(), StadiumTotal());
}
