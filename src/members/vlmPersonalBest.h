#pragma once

#include "core/Pc_file.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

// The personal bests of one event: six parallel lists, entry k of the event
// being element k of each. A member has at most one entry per location.
struct s_pb_event_record
{
    QStringList ids;           // membership numbers
    QStringList guids;         // member GUIDs
    QStringList results;       // PB result texts
    QStringList units;         // result format of each text ("ss.ss", "m.cm", ...)
    QStringList locationGuids; // where the PB stands
    QStringList locationNames;

    int Count() const { return int(guids.size()); }
};

// One day's personal bests: event record n belongs to catalogue entry n.
using TPBTable = std::vector<std::unique_ptr<s_pb_event_record>>;

// The personal-best store: one table per day, kept in pb_list.dat (a current
// copy in the user-data folder and a dated copy per day in the Pack folder),
// and the personal-best test that judges a result against them. Never shown;
// one instance (vlmPersonalBestForm).
class TvlmPersonalBestForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmPersonalBestForm(QWidget *owner = nullptr);
    ~TvlmPersonalBestForm() override;

    // ---- store ----
    // Path of the dated copy of a day (its day folder created); empty for an
    // invalid date.
    QString GetPBFileName(const QDate &date);
    // The path of the current copy.
    QString GetCurrentPBFileName() const;
    TPBTable *GetDatedTable(const QDate &date);
    // The event record of that catalogue index in the day's table (the table
    // grows to reach it); none for a negative index. Valid until the day's
    // table is next cleared.
    s_pb_event_record *GetEventPBsForDate(int index, const QDate &date);
    s_pb_event_record *GetEventPBs(int index);
    void ClearPBsForDate(bool save, const QDate &date);
    void ClearPBs(bool save);
    void LoadPBList();
    void LoadPBListForDate(const QDate &date);
    void SaveAllPBs();
    void SetPBsFromWeb(const QStringList &memberID, const QStringList &memberGuid, const QStringList &eventName,
                       const QStringList &resultValue, const QStringList &unitofmeasure,
                       const QStringList &locationGuid, const QStringList &locationName);

    // ---- test and hints ----
    bool CheckPB(const QString &eventName, const QString &locationGuid, const QString &memberKey, const QString &result,
                 bool &equalled);
    bool CheckPBForDate(const QString &eventName, const QString &locationGuid, const QString &memberKey,
                        const QString &result, bool &equalled, const QDate &date);
    // The better of two results of a catalogue event, A or B (B on a tie);
    // empty when the index is out of range or the event has no direction.
    QString BetterResult(int index, const QString &resultA, const QString &formatA, const QString &resultB,
                         const QString &formatB, bool &equal);
    QString BetterResultOf(int index, const QString &resultA, const QString &formatA, const QString &resultB,
                           const QString &formatB);
    bool IsEqualPBCounted() const;
    bool IsPBExcluded() const;
    QString GetMemberPBText(const QString &eventName, const QString &locationGuid, const QString &memberKey);
    QString GetMemberPBTextForDate(const QString &eventName, const QString &locationGuid, const QString &memberKey,
                                   const QDate &date);

    // Day keys of the tables ("dd-MM-yyyy"), in the order the tables were made.
    QStringList PBTableKeys;
    // PB entries added since the last clear.
    qint32 PBCount = 0;

    static QString DayKey(const QDate &date);

  private:
    enum class PBCopy { Current, Dated };
    TPBTable *AddTable(const QString &key);
    void FillEmptyTable(TPBTable &table) const;
    // Reads a copy into the day's table; false when a copy that exists could
    // not be read (it is then left alone).
    bool ReadPBFile(const QDate &date, PBCopy copy);
    void WritePBFile(PBCopy copy);
    // Puts an incoming entry into the event record: a better result replaces
    // the matched entry's result, no match appends it.
    void MergePBEntry(int index, s_pb_event_record &event, int match, const QString &id, const QString &guid,
                      const QString &result, const QString &unit, const QString &locationGuid,
                      const QString &locationName);
    static int FindMemberEntry(const s_pb_event_record &event, const QString &locationGuid, const QString &memberKey);
    void PublishPBCount();

    std::vector<std::unique_ptr<TPBTable>> FTables; // parallel to PBTableKeys
    clFile FFile;
    // Set while FFile is in use: an open that waits for a held file lets other
    // handlers run, and they must not reuse FFile meanwhile.
    bool FFileInUse = false;
};

extern TvlmPersonalBestForm *vlmPersonalBestForm;
