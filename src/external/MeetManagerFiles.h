#pragma once

// Meet Manager start lists and results: the start list named in the
// settings, its athletes, and the result files written beside it and into
// the day's folder. One of the shared race services' parts.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
struct s_gated_race_data;

// One athlete of a Meet Manager start list's athletes list.
struct s_meet_manager_member_data
{
    QString id; // the bib
    QString firstName;
    QString lastName;
    QString club; // the start list's nation
};

class TMeetManagerFiles : public QObject
{
    Q_OBJECT

  public:
    explicit TMeetManagerFiles(QObject *parent = nullptr);

    // Loads the start list named in "Meet Manager File" into the box, one
    // start-list race per item after "-- Select event --", and its athletes
    // list; with `showMessages` problems are reported.
    void LoadMeetManagerStartList(QLabel *fileLabel, QComboBox *raceBox, bool showMessages);
    void LoadMeetManagerMembers();
    void ClearMeetManagerFile(QLabel *fileLabel);
    void MarkExportedRaces(QComboBox *raceBox);
    bool HasResultFile(const s_gated_race_data &race) const;
    // Writes the race's result beside the start list and into the day's
    // Meet Manager folder, then marks the box.
    void ExportMeetManagerResult(const s_gated_race_data &race, QComboBox *raceBox);
    void BuildMeetManagerResultGrid(const s_gated_race_data &race);
    bool WriteExportGridCsv(const QString &path) const;
    bool WriteMeetManagerDayCopy(const s_gated_race_data &race) const;
    // The start list's athletes (may hold empty entries).
    QList<s_meet_manager_member_data> MeetManagerMembers;
    // The result file's rows, as written.
    QList<QStringList> MeetManagerExportGrid;
    // Start-list lines skipped as malformed by the last load.
    int MeetManagerSkippedLines = 0;
};

// The Meet Manager files of the shared race services (vlmSharedRaceForm).
TMeetManagerFiles &MeetManagerFiles();
