#include "core/IndicatorLeft.h"
#include "core/IndicatorRight.h"
#include "core/Registry.h"
#include "app/vlmDrovoraSplash.h"
#include "core/vlmImageLists.h"
#include "core/vlmProgress.h"
#include "core/vlmRFIDHelp.h"
#include "core/vlmSoundPlayer.h"
#include "external/vlmImport.h"
#include "external/vlmKTB201D.h"
#include "external/vlmKTB301D.h"
#include "external/vlmVideo.h"
#include "maintenance/RemoteAudioConfigForm.h"
#include "maintenance/ServiceLiteDownload.h"
#include "maintenance/ServiceLiteForm.h"
#include "maintenance/ServiceLiteSetProduction.h"
#include "maintenance/vlmErrorLog.h"
#include "core/vlmLogging.h"
#include "platform/RegistryStore.h"
#include "maintenance/vlmUpdate.h"
#include "maintenance/vlmUpdateUnit.h"
#include "setup/vlmBarcodes.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformCrashReports.h"
#include "platform/PlatformTermination.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "racescreen/CSVGated.h"
#include "racefiles/vlmAccelerationEditor.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/ClockText.h"
#include "racescreen/RaceScreenLinks.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/vlmAddTime.h"
#include "racescreen/vlmClockInterface.h"
#include "racescreen/vlmClockInterfaceOld.h"
#include "racescreen/vlmDrovoraMemberInOut.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"
#include "racescreen/vlmMeetManagerMembers.h"
#include "racescreen/vlmMemberStatus.h"
#include "racescreen/vlmMoveTime.h"
#include "racescreen/vlmRecords.h"
#include "racescreen/vlmSelectColumns.h"
#include "radio/RadioScreenLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/vlmPackTest.h"
#include "setup/vlmSetupUnits.h"
#include "radio/vlmSharedRace.h"
#include "rfid/vlmAcceleration.h"
#include "rfid/vlmRFIDClouIoTInterface.h"
#include "rfid/vlmRFIDFDY8100UInterface.h"
#include "rfid/vlmRFIDR2000Interface.h"
#include "rfid/vlmRFIDZK105Interface.h"
#include "rfid/vlmStadiumMain.h"
#include "savedevents/vlmDrovoraPoints.h"
#include "savedevents/vlmDrovoraSavedEvents.h"
#include "settings/SettingsHelpBox.h"
#include "settings/vlmNetworkScan.h"
#include "settings/vlmSettings.h"
#include "setup/vlmDrovoraEventSetup.h"
#include "setup/vlmDrovoraSetup.h"
#include "stations/vlmDrovoraCheckIn.h"
#include "stations/vlmDrovoraCheckInFinish.h"
#include "stations/vlmMemberCheckInStatus.h"
#include "stations/vlmDrovoraStartLine.h"
#include "stations/vlmStartLineRFIDList.h"
#include "stations/vlmCheckpointSync.h"
#include "stations/vlmDrovoraStations.h"
#include "web/vlmAnnouncements.h"
#include "web/vlmFeedBack.h"
#include "web/vlmRaceList.h"
#include "web/vlmStatistics.h"
#include "web/vlmSugarSync.h"
#include "web/vlmUploadStatus.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {

// Every form created, in creation order; they live until the program ends.
std::vector<QObject *> g_forms;

template <class Form, class Global> void Create(Global *&global)
{
    auto *form = new Form(nullptr);
    global = form;
    g_forms.push_back(form);
}

// The race screen reaches the screens above it through these links.
void InstallRaceScreenLinks()
{
    auto closeIfShown = [](QWidget *w) {
        if (w && w->isVisible())
            w->close();
    };
    RaceScreenLinks.ShowSetupScreen = [] {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->show();
    };
    RaceScreenLinks.CloseSetupScreen = [closeIfShown] { closeIfShown(vlmDrovoraSetupForm); };
    RaceScreenLinks.ShowSavedEvents = [] {
        if (!vlmDrovoraSavedEventsForm)
            return;
        vlmDrovoraSavedEventsForm->show();
        vlmDrovoraSavedEventsForm->raise();
    };
    RaceScreenLinks.RefreshSavedEvents = [](bool reload) {
        if (vlmDrovoraSavedEventsForm && vlmDrovoraSavedEventsForm->isVisible())
            vlmDrovoraSavedEventsForm->RefreshView(reload);
    };
    RaceScreenLinks.CloseSavedEvents = [closeIfShown] { closeIfShown(vlmDrovoraSavedEventsForm); };
    RaceScreenLinks.ShowStartLine = [] {
        if (!vlmDrovoraStartLineForm || !vlmDrovoraForm)
            return;
        if (vlmDrovoraStartLineForm->isVisible()) {
            vlmDrovoraStartLineForm->raise();
            return;
        }
        TvlmDrovoraForm *race = vlmDrovoraForm;
        vlmDrovoraStartLineForm->ShowForRaceScreen(
            [race](qint32 value) { race->Engine.StartFromStartLine(value); }, [race] { race->Lifecycle->StopRace(); },
            [race] { return race->SystemButtons->IsStartButtonShown(); }, race->SelectionPanel->ComboBoxEvent,
            race->SelectionPanel->RaceTypeList, race->SelectionPanel->ComboBoxDivision);
    };
    RaceScreenLinks.RefreshStartLine = [] {
        if (vlmDrovoraStartLineForm && vlmDrovoraStartLineForm->isVisible())
            vlmDrovoraStartLineForm->RefreshStatus();
    };
    RaceScreenLinks.CloseStartLine = [closeIfShown] { closeIfShown(vlmDrovoraStartLineForm); };
}

// The race save and the desktop reader reach the saved-events screen.
void InstallSavedEventsLinks()
{
    if (vlmDrovoraFileConsolidatorForm)
        vlmDrovoraFileConsolidatorForm->OnRaceScreenSave = [](const s_race_info &race) {
            if (vlmDrovoraSavedEventsForm && vlmDrovoraSavedEventsForm->isVisible())
                vlmDrovoraSavedEventsForm->ReloadIfRaceShown(race);
        };
    RadioLinks.SavedEventsTag = [](QObject *, const QByteArray &tag) {
        if (!vlmDrovoraSavedEventsForm || QApplication::activeWindow() != vlmDrovoraSavedEventsForm)
            return false;
        vlmDrovoraSavedEventsForm->HandleRFIDTag(QString::fromLatin1(tag));
        return true;
    };
}

// The non-gated race data window's help and settings pictures.
void InstallNonGatedWindowLinks()
{
    if (!vlmAccelerationEditorForm)
        return;
    vlmAccelerationEditorForm->OnHelp = [] {
        if (vlmSettingsForm && TRegForm)
            vlmSettingsForm->OpenWithShell(TRegForm->HelpAddress);
    };
    vlmAccelerationEditorForm->OnSettings = [] {
        if (vlmSettingsForm)
            vlmSettingsForm->ShowModal();
    };
}

// Error reports and the settings screen's support archive go to the cloud
// upload; the error report file is kept, the archive deleted.
void InstallCloudUpload()
{
    if (vlmErrorLogForm)
        vlmErrorLogForm->SendReport = [](const QString &path, const QString &name, std::function<void(bool)> done) {
            if (!vlmSugarSyncForm)
                return done(false);
            vlmSugarSyncForm->DeleteAfterUpload = false;
            vlmSugarSyncForm->OnUploadDone = std::move(done);
            vlmSugarSyncForm->UploadFile(path, name);
        };
    if (vlmSettingsForm)
        vlmSettingsForm->SupportUpload = [](const QString &archive, std::function<void(bool)> done) {
            if (!vlmSugarSyncForm || !vlmSettingsForm)
                return done(false);
            vlmSugarSyncForm->DeleteAfterUpload = true;
            vlmSugarSyncForm->OnUploadDone = std::move(done);
            const SettingsHelpBox *help = vlmSettingsForm->BoxHelp;
            vlmSugarSyncForm->UploadFile(archive, QFileInfo(archive).fileName(), help->LabelZipProgress,
                                         help->ProgressBarZip, help->PanelHelpSendFiles, true);
        };
}

// The application-wide forms, each created once, in this fixed order, with
// its global set. The splash comes first and is the main window; the settings
// store comes second, before every screen. A form not built yet is listed as
// a comment at its place; whoever builds it puts its line there.
void CreateForms()
{
    Create<TvlmDrovoraSplashForm>(vlmDrovoraSplashForm); //  1
    Create<TTRegForm>(TRegForm);                         //  2
    Create<Til>(il);                                     //  3
    Create<TvlmWebForm>(vlmWebForm);                     //  4
    Create<TvlmRFIDR2000InterfaceForm>(vlmRFIDR2000InterfaceForm); // 5
    Create<TvlmCentreRecordsForm>(vlmCentreRecordsForm); //  6
    Create<TvlmDrovoraPointsForm>(vlmDrovoraPointsForm); //  7
    Create<TvlmMemberDataForm>(vlmMemberDataForm);                           //  8
    Create<TvlmPersonalBestForm>(vlmPersonalBestForm);                       //  9
    Create<TvlmSettingsForm>(vlmSettingsForm);                               // 10
    Create<TvlmAddTimeForm>(vlmAddTimeForm);                                 // 11
    Create<TvlmSoundPlayerForm>(vlmSoundPlayerForm);                         // 12
    Create<TvlmDrovoraFileConsolidatorForm>(vlmDrovoraFileConsolidatorForm); // 13
    Create<TvlmSelectColumnsForm>(vlmSelectColumnsForm);                     // 14
    Create<TPackTestForm>(PackTestForm);                                     // 15
    Create<TvlmSharedRaceForm>(vlmSharedRaceForm);                           // 16
    Create<TvlmRFIDHelpForm>(vlmRFIDHelpForm);                               // 17
    Create<TvlmRFIDZK105InterfaceForm>(vlmRFIDZK105InterfaceForm);           // 18
    Create<TvlmBarcodeForm>(vlmBarcodeForm); // 19
    Create<TvlmErrorLogForm>(vlmErrorLogForm);         // 20
    Create<TvlmMemberStatusForm>(vlmMemberStatusForm); // 21
    Create<TvlmUpdateForm>(vlmUpdateForm);             // 22
    InstallUpdateChecks();
    Create<TvlmLog>(vlmLog);                                       // 23
    Create<TvlmProgressForm>(vlmProgressForm);                     // 24
    Create<TvlmMoveTimeForm>(vlmMoveTimeForm);                     // 25
    Create<TvlmDrovoraSavedEventsForm>(vlmDrovoraSavedEventsForm); // 26
    Create<TvlmDrovoraStartLineForm>(vlmDrovoraStartLineForm);     // 27
    Create<TFormIndicatorRight>(FormIndicatorRight);               // 28
    Create<TTSerial>(TSerial);                                     // 29, the hub channel
    InstallHubChannel(TSerial);
    // The hub's port is read as bytes arrive on a thread of its own, so that
    // a frame's time is its arrival however busy the screens are.
    TSerial->SetReadThread();
    Create<TvlmRFIDClouIoTInterfaceForm>(vlmRFIDClouIoTInterfaceForm); // 30
    Create<TvlmFeedBackForm>(vlmFeedBackForm);     // 31
    Create<TvlmSetupUnitsForm>(vlmSetupUnitsForm); // 32
    Create<TvlmRFIDFDY8100UInterfaceForm>(vlmRFIDFDY8100UInterfaceForm); // 33
    Create<TvlmMeetManagerMembersForm>(vlmMeetManagerMembersForm); // 34
    Create<TvlmRaceListForm>(vlmRaceListForm);                     // 35
    Create<TvlmUploadStatusForm>(vlmUploadStatusForm);             // 36
    Create<TvlmAccelerationForm>(vlmAccelerationForm);             // 37
    Create<TvlmAccelerationEditorForm>(vlmAccelerationEditorForm); // 38
    Create<TvlmDrovoraForm>(vlmDrovoraForm);                       // 39
    Create<TvlmDrovoraSetupForm>(vlmDrovoraSetupForm);             // 40
    Create<TvlmRecordsForm>(vlmRecordsForm);                       // 41
    Create<TvlmImportForm>(vlmImportForm);                         // 42
    Create<ThvGatedFile>(hvGatedFile);                             // 43
    Create<TvlmKTB201DForm>(vlmKTB201DForm);                       // 44
    Create<TvlmKTB301DForm>(vlmKTB301DForm);                       // 45
    Create<TvlmUpdateUnitForm>(vlmUpdateUnitForm);                 // 46
    Create<TvlmNetworkScanForm>(vlmNetworkScanForm); // 47
    Create<TvlmDrovoraCheckInForm>(vlmDrovoraCheckInForm); // 48
    Create<TvlmMemberCheckInStatusForm>(vlmMemberCheckInStatusForm); // 49
    Create<TvlmCheckpointSyncForm>(vlmCheckpointSyncForm); // 50
    Create<TUnitDataSyncTestForm>(UnitDataSyncTestForm);                 // 51
    Create<TvlmMemberInOutForm>(vlmMemberInOutForm);                     // 52
    Create<TvlmDrovoraEventSetupForm>(vlmDrovoraEventSetupForm);         // 53
    Create<TvlmDrovoraCheckInFinishForm>(vlmDrovoraCheckInFinishForm);   // 54
    Create<TvlmClockInterfaceForm>(vlmClockInterfaceForm);               // 55
    Create<TvlmDrovoraRaceInfoScreenForm>(vlmDrovoraRaceInfoScreenForm); // 56
    Create<TvlmStartLineRFIDListForm>(vlmStartLineRFIDListForm);         // 57
    Create<TServiceLiteMain>(ServiceLiteMain); // 58
    Create<TServiceLiteSetProduction>(ServiceLiteSetProduction); // 59
    Create<TFormIndicatorLeft>(FormIndicatorLeft);               // 60
    Create<TClockTextForm>(ClockTextForm);                       // 61
    Create<TvlmClockInterfaceOldForm>(vlmClockInterfaceOldForm); // 62
    Create<TServiceLiteDownload>(ServiceLiteDownload); // 63
    Create<TRemoteAudioServiceMain>(RemoteAudioServiceMain); // 64
    Create<TvlmStadium>(vlmStadium);                         // 65
    Create<TvlmVideoForm>(vlmVideoForm);                     // 66
    Create<TvlmSugarSyncForm>(vlmSugarSyncForm);         // 67
    Create<TvlmStats>(vlmStats);                         // 68
    Create<TvlmAnnouncementsForm>(vlmAnnouncementsForm); // 69

    // The radio services reach the screens above them through these links.
    InstallDrovoraRadioLinks();
    InstallDrovoraSetupRadioLinks();
    InstallRaceScreenLinks();
    InstallSavedEventsLinks();
    InstallNonGatedWindowLinks();
    InstallCloudUpload();
    InstallStationNetwork(vlmDrovoraForm->StationScreen());
    InstallFinishVideoLinks(vlmDrovoraForm);
    vlmDrovoraForm->AdvanceStartLists = [] {
        if (vlmStartLineRFIDListForm)
            vlmStartLineRFIDListForm->AdvanceStartLists();
    };
    ShowCheckpointSyncScreen = [] {
        if (vlmCheckpointSyncForm && !vlmCheckpointSyncForm->isVisible())
            vlmCheckpointSyncForm->show();
    };
    // While the splash shows, start-up is under way.
    RadioLinks.splashVisible = [] { return vlmDrovoraSplashForm && vlmDrovoraSplashForm->isVisible(); };
    RadioLinks.LogText = [](const QString &text) {
        if (vlmLog)
            vlmLog->LogText(text);
    };
    RadioLinks.UploadPendingStatistics = [](const QString &dateText) {
        if (vlmStats)
            vlmStats->UploadPendingStatistics(dateText);
    };
}

// How long the units' switch-off may take when the system asks the program
// to end; the rest of the end must fit in the few seconds the system gives.
constexpr int UnattendedTurnOffLimitMs = 2500;

// Set by a close request from the system; acted on once the main loop runs.
bool g_closeRequested = false;
bool g_running = false;

void RequestClose()
{
    g_closeRequested = true;
    if (!g_running || !vlmDrovoraSplashForm)
        return;
    // A second request while the units are being switched off changes nothing.
    static bool closing = false;
    if (closing)
        return;
    closing = true;
    // Nobody may be there to answer (a system shutdown, a kill): nothing
    // waits on a person, and what a race holds stays on disk. A running race
    // keeps its units, as a close answered Retry does, so that the next start
    // recovers it; otherwise the units are switched off as at any exit.
    static_cast<TvlmDrovoraSplashForm *>(vlmDrovoraSplashForm)->EndUnattended = true;
    const bool raceKept = vlmDrovoraForm && vlmDrovoraForm->Recovery->KeepRaceForUnattendedEnd();
    // The system gives a program a few seconds: the switch-off gets part of
    // them (and a switch-off the user's close began is cut to as much).
    if (!raceKept)
        TurnOffUnits(UnattendedTurnOffLimitMs);
    UnitSyncAllowed = false;
    vlmDrovoraSplashForm->close();
}

// Set once main has come to its own end. An exit from anywhere else, such as
// the platform layer's when the connection to the display is lost, is an end
// with nobody to answer.
bool g_mainEnded = false;

void EndOnExitFromElsewhere()
{
    if (g_mainEnded)
        return;
    g_mainEnded = true;
    // The windows and threads still live here, before the static objects
    // are torn down: what a race holds goes to disk, and the program leaves
    // without the teardown that the live windows would trip over.
    std::fprintf(stderr, "velmora: ended from outside its main loop; the race is kept\n");
    if (vlmDrovoraForm)
        vlmDrovoraForm->Recovery->KeepRaceForUnattendedEnd();
    if (vlmLog)
        vlmLog->Flush();
    RegistryStore::instance().flush();
    std::fflush(nullptr);
    std::_Exit(1);
}

void DestroyForms()
{
    for (auto it = g_forms.rbegin(); it != g_forms.rend(); ++it)
        delete *it;
    g_forms.clear();
}

void ShowException(const QString &text)
{
    DialogGateway::message(text, QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok,
                           DialogGateway::Icon::Critical);
}

} // namespace

int main(int argc, char *argv[])
{
    TPlatformApplication app(argc, argv);
    // Non-zero when an error report ended the program.
    int loopStatus = 0;
    const int status = RunProgramGuarded(
        [&] {
            QApplication::setApplicationName(QStringLiteral("Velmora"));
            QApplication::setApplicationVersion(QStringLiteral(VELMORA_FILE_VERSION));
            // The program ends when the main window (the splash) closes, hidden
            // or not; the splash closes itself when the last window shown is
            // closed.
            QApplication::setQuitOnLastWindowClosed(false);
            // A request from the system to end the program (logout, kill,
            // Ctrl+C) closes the main window like any other exit, so the final
            // shutdown runs and the program ends with status 0. Installed first:
            // the splash is on screen while the other forms are still created.
            InstallTerminationHandler(&app, RequestClose);
            CreateForms();
            std::atexit(EndOnExitFromElsewhere);
            // Queued, so the program ends from its main loop, after whatever
            // modal window the shutdown showed has gone.
            QObject::connect(vlmDrovoraSplashForm, &TvlmDrovoraSplashForm::MainWindowClosed, &app,
                             &QCoreApplication::quit, Qt::QueuedConnection);
            QTimer::singleShot(0, &app, [] {
                g_running = true;
                if (g_closeRequested)
                    RequestClose();
            });
            loopStatus = app.exec();
        },
        ShowException);
    g_mainEnded = true;
    DestroyForms();
    return status != 0 ? status : loopStatus;
}
