#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;

// One event of a day's event list as the results service sends it.
struct s_event_guids
{
    QString eventGuid;
    QString eventType;
    QString heatType;
    QString age;
    QString gender;
    QString uom;
    QString UseRounding;
    QString EventViewOrder;
    QString hasRaceSetup;
    QString setupLaneCount;
    QString memberCount;
    QString eventTime;
    QString eventInfo;
    QString locationGuid;
    QString locationName;
};

// The centre's options as the results service sends them, kept in
// centre_options.dat. The personal-best test reads excludePb and equalPB.
struct s_centre_options
{
    QString id;
    QString autoNumber;
    QString excludePb;
    QString mobilePin;
    QString centreAdminEmail;
    QString fiveCentSMSPassword;
    QString familyAthleteCap;
    QString payPalFee;
    QString hVFee;
    QString phoneNumber;
    QString physicalAddress;
    QString postalAddress;
    QString contactPerson;
    QString ageGroupUpdateDate;
    QString historyTableMoveDate;
    QString paypalPayments;
    QString paypalEmail;
    QString startingMemberNumber;
    QString currentSequence;
    QString imgNumberType;
    QString imgClubUpdate;
    QString showPositions;
    QString equalPB;
    QString allowMemberImport;
    QString AllowCalendarAPI;
};

// Client of the results web service. Holds the day's lists that other
// screens read and the small conversions that every result test shares.
class TvlmWebForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmWebForm(QWidget *parent = nullptr);

    // Position of the catalogue event with exactly this name, searched from
    // entry 1; the catalogue size when no entry has it.
    static int FindEventCatalogueIndex(const QString &eventName);
    // The age text as a whole number; 105 (no age slot) when it is not one.
    static int ParseAge(const QString &age);
    // 0 male, 1 female, 2 mixed, 3 not recognised (exact comparison).
    static int ParseGender(const QString &gender);
    // A result text as a comparable number: milliseconds for time formats,
    // centimetres for distance formats, 0 for an empty text or unknown format.
    static int ParseResultFormat(const QString &result, const QString &format);
    // "h:m:s.f" as seconds with three decimals ("1:02:03.4" gives "3723.400");
    // a fraction of one or two digits counts tenths or hundredths. Empty when
    // a part is missing or no number.
    static QString TimeTextToSecondsText(const QString &text);
    // "Version " and the program's three-part version, in plain black. The
    // update notices on it come with the update checks.
    static void ShowVersionLabel(QLabel *label);

    // True once the constructor has made every list the client keeps.
    bool AreComponentsReady() const { return ComponentsReady; }
    // Start-up's data step: the first-run question about the centre's
    // login, then the centre's local data files. Fetching from the service
    // comes with the service client; until then the local files are loaded
    // in every case.
    void StartWebSync();
    // Member list, centre options, personal bests and centre records.
    void LoadLocalDataFiles();

    // Empties every centre option and saves the emptied options.
    void ResetCentreOptions();

    // Counts shown in the client's status texts; the stores keep them current.
    qint32 MemberCount = 0;
    qint32 RecordCount = 0;
    qint32 PBCount = 0;

    s_centre_options CentreOptions;

    QList<s_event_guids> TodayEventList;
    bool ComponentsReady = false;
};

extern TvlmWebForm *vlmWebForm;
