// The wave times of the settings screen: the list the race engine reads,
// rebuilt from the member data and edited on the Wave Times tab.

#include "settings/SettingsWaveTimes.h"

#include "core/THVStringGrid.h"
#include "members/vlmMemberData.h"
#include "racescreen/vlmAddTime.h"
#include "settings/SettingsTexts.h"
#include "settings/SettingsWaveTimesBox.h"

#include <QLoggingCategory>
#include <QPushButton>

#include <limits>

Q_LOGGING_CATEGORY(lcSettingsWaves, "velmora.settings.members", QtWarningMsg)

SettingsWaveTimes::SettingsWaveTimes(SettingsWaveTimesBox *box, QObject *parent) : QObject(parent), m_box(box)
{
    connect(m_box, &SettingsWaveTimesBox::WaveClicked, this, &SettingsWaveTimes::WaveTimesGridClick);
    connect(m_box->ButtonReset, &QPushButton::clicked, this, &SettingsWaveTimes::ButtonResetClick);
}

// Discards edited starts, since both fields of an entry are set from the member data. Members are
// read in order, so when several share a wave, the last one with a time of 0 or more decides its
// start.
void SettingsWaveTimes::RefreshWaveTimes()
{
    WaveList.clear();
    m_box->ClearGrids();
    bool any = false;
    for (int i = 0; vlmMemberDataForm && i < vlmMemberDataForm->MemberCount; ++i) {
        const s_member_data_ptr m = vlmMemberDataForm->GetMember(i);
        if (!m)
            continue;
        bool isNumber = false;
        const int n = m->WaveNo.text().trimmed().toInt(&isNumber);
        if (!isNumber || n <= 0)
            continue;
        if (n > SettingsTexts::MaxWaveNumber) {
            qCWarning(lcSettingsWaves) << "wave number" << n << "of member" << m->membershipnumber << "ignored: above"
                                       << SettingsTexts::MaxWaveNumber;
            continue;
        }
        any = true;
        bool readable = true;
        const qint32 t = SettingsTexts::ParseWaveTime(m->WaveTime, &readable);
        if (!readable)
            qCWarning(lcSettingsWaves) << "wave time of member" << m->membershipnumber << "unreadable";
        // The wave number is the list index, so the list is padded up to it: wave 3 on an empty
        // list makes entries 0 to 3, the gaps starting at 0. The limit checked above bounds this
        // growth.
        while (WaveList.size() <= n)
            WaveList.append(WaveEntry());
        // A negative time leaves the entry as it was.
        if (t >= 0) {
            WaveList[n] = WaveEntry{t, t};
            m_box->SetWaveRow(n, quint32(t));
        }
    }
    m_box->ShowGrids(any);
}

void SettingsWaveTimes::RefreshWaveGrid()
{
    m_box->ClearGrids();
    for (int i = 1; i < WaveList.size(); ++i)
        m_box->SetWaveRow(i, quint32(qMax(0, WaveList.at(i).Start)));
}

void SettingsWaveTimes::WaveTimesGridClick(int row)
{
    // Row 0 belongs to wave 1. The number in the cell must agree as well, which rules out blank
    // rows.
    const int wave = row + 1;
    bool isNumber = false;
    const int shown = m_box->WaveTimesGrid->Cells(0, row).toInt(&isNumber);
    if (!isNumber || shown != wave || wave >= WaveList.size())
        return;
    WaveEntry &entry = WaveList[wave];
    quint32 ms = quint32(qMax(0, entry.Start));
    const QString title = QStringLiteral("Edit wave ") + QString::number(wave) + QStringLiteral(" time");
    bool confirmed = false;
    if (EditWaveTime) {
        confirmed = EditWaveTime(title, ms);
    } else if (vlmAddTimeForm) {
        // The dialog changes ms in place and reports nothing else used here, so a changed value is
        // what counts as confirmation.
        const quint32 before = ms;
        vlmAddTimeForm->ShowEditClockTime(ms, title, int((ms / 3600000) % 60), int((ms / 60000) % 60),
                                          int((ms / 1000) % 60), 0);
        confirmed = ms != before;
    }
    // The range test keeps a value above 2,147,483,647 from turning negative in the signed Start.
    // Reset is offered only once a start really differs.
    if (confirmed && qint32(ms) != entry.Start && ms <= quint32(std::numeric_limits<qint32>::max())) {
        m_box->ButtonReset->show();
        entry.Start = qint32(ms);
    }
    RefreshWaveGrid();
}

// Reads the member data again instead of copying DataStart back, so member changes made since the
// last rebuild come in too.
void SettingsWaveTimes::ButtonResetClick()
{
    m_box->ButtonReset->hide();
    RefreshWaveTimes();
}
