// The race screen's side of the station network that the setup screen
// drives while it is up: discovery polls of checkpoint and start-line
// computers, their clock requests, and the computer choice boxes.

#include "race/vlmDrovora.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/UnitMessages.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "setup/PeripheralPanel.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace {

// Station messages go to every computer: destination 0, broadcast addresses.
bool broadcastWithName(quint8 code, const QString &name)
{
    QByteArray payload = name.toLatin1();
    payload.append('\0');
    return xbee_send_message(&xbee_send_port, 0, 0xFFFF, xbee_broadcast64.data(), code, 0, int(payload.size()),
                             reinterpret_cast<const uint8_t *>(payload.constData()));
}

bool stationScreenShown()
{
    return RadioLinks.isRaceScreenVisible() || RadioLinks.isSetupScreenVisible();
}

QString itemText(const QString &name, const QString &description)
{
    return description.isEmpty() ? name : name + QStringLiteral(" - ") + description;
}

// Refills one choice box from a list of computers, keeping its choice.
void fillComputerBox(QComboBox *box, const QStringList &names, const QStringList &descriptions)
{
    const QSignalBlocker block(box);
    const QString chosen = box->currentIndex() > 0 ? box->currentText() : QString();
    box->clear();
    box->addItem(names.isEmpty() ? QStringLiteral("None Available") : QStringLiteral("None Selected"));
    for (int n = 0; n < names.size(); ++n)
        box->addItem(itemText(names.at(n), descriptions.value(n)));
    box->setCurrentIndex(qMax(0, chosen.isEmpty() ? 0 : box->findText(chosen)));
}

} // namespace

void TvlmDrovoraForm::SendAreYouThere()
{
    const int type = TRegForm ? TRegForm->RFIDLayout : 0;
    if ((type != 1 && type != 3) || !stationScreenShown() || (TRegForm && TRegForm->UseRFIDRaceScreenAsCheckpoint) ||
        !IsHubAnswering())
        return;
    broadcastWithName(MSG_RFID_ARE_YOU_THERE, GetLocalComputerName());
}

void TvlmDrovoraForm::SendStartLineAppPoll()
{
    if (!RadioLinks.isSetupScreenVisible() || !IsHubAnswering())
        return;
    broadcastWithName(MSG_KICKORA_ARE_YOU_THERE, GetLocalComputerName());
}

void TvlmDrovoraForm::TimeSyncRequestTimerTimer()
{
    if (RaceRunning)
        return;
    const quint32 now = TvlmSharedRaceForm::GetMSecClock();
    for (s_checkpoint &c : Checkpoints) {
        if (c.in_use && !c.time_synced) {
            c.time_request_sent = now;
            broadcastWithName(MSG_RFID_TIME_REQUEST, c.name);
        }
    }
    if (StartLineLink.in_use) {
        StartLineLink.time_request_sent = now;
        broadcastWithName(StartLineLink.time_synced ? MSG_RFID_TIME_REQUEST : MSG_RFID_RESYNC_REQUEST,
                          StartLineLink.name);
    }
}

void TvlmDrovoraForm::FillCheckpointCombos()
{
    for (TPeripheralPanel *p : TPeripheralPanel::All()) {
        for (const TPeripheralPanel::s_checkpoint_row &row : p->CheckpointRows)
            fillComputerBox(row.combo, CheckpointComputerNames, CheckpointComputerDescriptions);
    }
    FillStartLineCombo();
}

void TvlmDrovoraForm::FillStartLineCombo()
{
    for (TPeripheralPanel *p : TPeripheralPanel::All())
        fillComputerBox(p->ComboBoxStartLine, StartLineComputerNames, StartLineComputerDescriptions);
}
