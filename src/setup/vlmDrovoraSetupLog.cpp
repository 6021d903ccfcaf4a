// The race configuration log: each time racing starts from the setup screen
// the hardware set-up is appended to unit_configuration.dat, and the same
// units go to the web client as the day's hardware report.

#include "setup/vlmDrovoraSetup.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "web/vlmWeb.h"

namespace {

// The number carries two decimals: 205 gives 205 / 100 = 2 and 205 % 100 = 5, padded to "05", so
// "V2.05". Without the padding it would read "V2.5" and could be taken for 250, which prints as
// "V2.50".
QByteArray versionText(quint16 version)
{
    return QByteArray("V") + QByteArray::number(version / 100) + '.' +
           QByteArray::number(version % 100).rightJustified(2, '0');
}

QByteArray idText(const s_unit_data &u)
{
    return GetUnitIdText(&u).toLatin1();
}

} // namespace

// A null unit gives an empty array, so a caller can append the result without checking. The colon
// is added here; callers pass the bare name, with a leading space where they want the heading
// indented.
QByteArray FormatUnitBlock(const QByteArray &prefix, const s_unit_data *unit)
{
    if (!unit)
        return QByteArray();
    QByteArray out = prefix + ":\r\n";
    out += "  Unit ID:        " + idText(*unit) + "\r\n";
    out += "  Unit Version:   " + versionText(unit->version) + "\r\n";
    // The cast prints the serial as an unsigned 32-bit number, as the unit list further down does,
    // so the two can be compared.
    out += "  Unit Serial:    " + QByteArray::number(quint32(unit->serial)) + "\r\n";
    out += "  Unit Battery:   " + QByteArray::number(unit->battery) + "%\r\n";
    out += "  Unit Reception: " + QByteArray::number(unit->reception) + "%\r\n";
    return out;
}

QString TvlmDrovoraSetupForm::ConfigurationLogPath()
{
    const QString centre = TRegForm ? TRegForm->CentreName : QString();
    const QString season = TRegForm ? TRegForm->CentreSeason : QString();
    // The file name is joined straight on, so the folder must come back ending in a separator.
    return GetUserDataFolder(centre, season) + QStringLiteral("unit_configuration.dat");
}

void TvlmDrovoraSetupForm::WriteRaceConfigurationLog()
{
    // The clock is read once, so the report's time and the heading in the log agree to the second.
    const QDateTime now = PlatformClock::now();
    s_unit_upload report;
    report.uploaded = QStringLiteral("false");
    report.date = GetTodayFolderDate();
    report.time = now.toString(QStringLiteral("hh:mm:ss"));
    report.position = TRegForm ? TRegForm->Position : QString();
    report.version = GetVersionFull();
    report.rating = QStringLiteral("0");
    report.gated_direction = TRegForm && TRegForm->ReverseGateOrder ? QStringLiteral("true") : QStringLiteral("false");

    clFile file;
    if (file.OpenAppend(ConfigurationLogPath())) {
        int index = 0;
        // The index counts calls. A connected hub takes 0 and the next unit 1; without a hub the
        // first unit found takes 0. Missing lanes never call this, so they leave no gap in the
        // numbering.
        auto addToReport = [&](const s_unit_data *unit, const QString &description) {
            if (vlmWebForm && unit)
                vlmWebForm->SetHardwareReportUnit(unit, &report, index, description);
            ++index;
        };
        file.WriteString("New race configured at " + now.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")).toLatin1() +
                         "\r\n\r\n");
        file.WriteString("Velmora V" + GetVersionMajorMinor().toLatin1() + "\r\n\r\n");
        if (HubUnit.state != 0) {
            file.WriteString("VI VeDa Reziza Ved " + versionText(HubUnit.version) + " connected\r\n\r\n");
            addToReport(&HubUnit, QStringLiteral("USB Unit"));
        }
        // The end unit is included in gates_connected: 5 is logged as a 4 lane setup, and 1 or
        // less writes no lane section.
        if (gates_connected > 1) {
            QByteArray lanes = QByteArray::number(gates_connected - 1) + " lane race setup:\r\n";
            const int s = vlmDrovoraForm ? vlmDrovoraForm->Engine.GetStartGate() : 1;
            const int l = vlmDrovoraForm ? vlmDrovoraForm->Engine.GetGateCount() : 0;
            // The walk starts one place before the start gate, because a lane needs the unit on
            // its other side too. Start 3 with count 6 lists places 2 to 6; start 1 begins at
            // place 0, the end unit. qMax keeps a start of 0 from giving -1.
            for (int k = qMax(0, s - 1); k <= l && k < int(LaneGateUnits.size()); ++k) {
                const s_unit_data *u = LaneGateUnits[size_t(k)];
                const QByteArray name = k == 0 ? QByteArray("End Unit") : "Lane " + QByteArray::number(k);
                if (u) {
                    lanes += FormatUnitBlock(' ' + name, u);
                    addToReport(u, QString::fromLatin1(name));
                } else if (k == 0) {
                    lanes += " End unit missing\r\n";
                } else {
                    lanes += " Unit missing for lane " + QByteArray::number(k) + "\r\n";
                }
            }
            file.WriteString(lanes);
        }
        // Empty places are skipped but keep their number: units in places 0 and 2 are logged as 1
        // and 3.
        for (int i = 0; i < int(StartDeviceUnits.size()); ++i) {
            if (const s_unit_data *u = StartDeviceUnits[size_t(i)]) {
                const QByteArray name = "Gated start unit " + QByteArray::number(i + 1);
                file.WriteString(FormatUnitBlock(name, u));
                addToReport(u, QString::fromLatin1(name));
            }
        }
        file.WriteString("\r\n");
        file.WriteString("Unit List:\r\n");
        for (const s_unit_data &u : UnitTable) {
            // A serial of 0 marks an unused table entry.
            if (u.serial == 0)
                continue;
            file.WriteString(idText(u) + ": " + QByteArray::number(quint32(u.serial)) + ' ' +
                             GetUnitTypeName(u.type).toLatin1() + "  " + versionText(u.version) + "\r\n");
        }
        file.WriteString("//" + QByteArray(75, '-') + "\r\n");
        file.Close();
    }
    // The report goes out last, since the calls above are what fill in its units.
    if (vlmWebForm)
        vlmWebForm->SubmitHardwareReport(report);
}
