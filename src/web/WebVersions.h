#pragma once

#include "web/WebClientHost.h"
#include "web/vlmWebData.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>

class QLabel;
class QTimer;

// The published versions the web client looks up: the program's latest
// release and beta and the latest firmware of each kind of unit, and the
// notice the version labels of every screen show when a newer program is
// published. Reaches the service only through the client's WebClientHost.
class WebVersions : public QObject
{
    Q_OBJECT
  public:
    WebVersions(WebClientHost &host, QObject *parent);

    // ---- version lookups ----
    // The product name of the program on the service.
    static QString ApplicationTitle();
    // The program's latest release and beta, empty until first fetched.
    s_application_update_data ReleaseVersionRecord;
    s_application_update_data BetaVersionRecord;
    enum TFirmwareRecord {
        FirmwareGate,
        FirmwareGate900,
        FirmwareStartDevice,
        FirmwareStartDeviceV2,
        FirmwareRemoteAudio,
        FirmwareUSB,
        FirmwareLadder,
        FirmwareWater,
        FirmwareTrigger,
        FirmwareClock,
        FirmwareRFID,
        FirmwareRecordCount
    };
    std::array<s_application_update_data, FirmwareRecordCount> FirmwareRecords;
    // The record the most recent lookup filled; none before the first.
    s_application_update_data *LastFilledRecord = nullptr;
    // The product name asked for and the record filled for a unit type and
    // its firmware version; false for a type without published firmware.
    static bool FirmwareProductForUnit(int type, int version, QString *name, TFirmwareRecord *record);
    // The firmware record of a unit type and version; none for other types.
    s_application_update_data *FirmwareRecordForUnit(int type, int version);
    // Empties the record, then fills it from the service's latest version of
    // the named product (the beta when asked). Lookups share one channel and
    // wait for each other in turn, so none abandons another.
    void GetLatestVersionByName(const QString &name, s_application_update_data *record, bool beta,
                                TWebCallback done = {});
    void GetLatestApplicationVersion(s_application_update_data *record, bool beta, TWebCallback done = {});
    void GetLatestReleaseVersion(TWebCallback done = {});
    void GetLatestBetaVersion(TWebCallback done = {});
    // False at once, without a request, for a type without firmware.
    void GetLatestFirmwareForUnit(int type, int version, TWebCallback done = {});
    void GetLatestFirmwareVersion(int type, TWebCallback done = {});
    // Gate, Start Device, Start Device v2, USB, Trigger and Clock, in turn.
    void GetLatestFirmwareVersions();
    // Whether a lookup that fills this record is waiting or under way.
    bool IsVersionLookupPending(const s_application_update_data *record) const;
    // Tells the service that the centre downloaded the version of `record`
    // (the record of the download that finished; the most recently filled
    // one when none is given). True without a request before any lookup;
    // false without one when the centre GUID or the record's id is empty.
    void PostApplicationActivity(const s_application_update_data *record = nullptr, TWebCallback done = {});

    // ---- version labels ----
    // "Version " and the program's three-part version; when a newer release
    // (red) or beta (olive) is published, bold in that colour with the
    // notice as its tool tip, flashing through `versions` when there is one.
    // True when such a notice was put on the label.
    static bool ShowVersionLabel(QLabel *label, WebVersions *versions);
    // The update window's answers whether a newer release or beta of the
    // program is published; installed by the maintenance subsystem at
    // start-up. Without them no notice is shown.
    static inline std::function<bool()> ReleaseUpdateCheck;
    static inline std::function<bool()> BetaUpdateCheck;
    // Opens the update window; installed by the maintenance subsystem. A
    // click on a version label with a notice or a link runs it.
    static inline std::function<void()> ShowUpdateWindow;
    // Labels flashing their notice and the colour they flash in: red for a
    // release, olive for a beta.
    static inline const QColor NoticeRed = QColor(255, 0, 0);
    static inline const QColor NoticeOlive = QColor(128, 128, 0);
    QColor NoticeColour = NoticeRed;
    struct TFlashingLabel
    {
        QPointer<QLabel> label;
        int counter = 0;
    };
    QList<TFlashingLabel> FlashingLabels;
    // Always running, as the version labels of every screen share it.
    QTimer *TimerFlashVersionLabel = nullptr;
    // Every 400 ms: each flashing label shows the notice colour on odd
    // counts and black on even ones; after ten ticks it stays black.
    void TimerFlashVersionLabelTimer();
    // The colour a version label was given (black when none).
    static QColor VersionLabelColour(const QLabel *label);

  signals:
    // A lookup filled a record with a published version: whoever answered
    // "no update" while it was missing may ask again.
    void VersionRecordLoaded();

  private:
    WebClientHost &m_host;
    TvlmWebRequest *applicationUpdateJSON = nullptr;
    TvlmWebRequest *applicationDownloadedJSON = nullptr;
    // Version lookups waiting for their channel, in order.
    struct TVersionLookup
    {
        QString name;
        s_application_update_data *record = nullptr;
        bool beta = false;
        TWebCallback done;
    };
    QList<TVersionLookup> VersionLookupQueue;
    bool VersionLookupRunning = false;
    s_application_update_data *VersionLookupRecord = nullptr;
    QString VersionLookupKey;
    void StartNextVersionLookup();
    void applicationUpdateJSONStartElement(const QString &name);
    void applicationUpdateJSONCharacters(const QString &text);
    void applicationUpdateJSONEndElement(const QString &name);
};
