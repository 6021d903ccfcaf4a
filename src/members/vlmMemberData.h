#pragma once

#include "members/CompactText.h"
#include "members/MemberIndex.h"
#include "members/vlmMemberDataCentre.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

class clFile;
class QThread;
class TMemberFileWriter;
class TMemberSheetExports;
class TMemberListWriter;
struct TMemberListMerge;

// One member of the centre. The same record fills the member entries of
// every race slot.
struct s_member_data
{
    QString guid;
    QString club;
    QString athlete;
    QString firstname;
    QString surname;
    QString agegroup;
    QString gender;
    QString membershipnumber;
    QString rfid;
    QString status;
    // Filled by every download (the age group's text).
    QString Category;
    // Empty unless the member spreadsheet or a check-in station fills them:
    // at most centres each takes one pointer in the record, no QString.
    TCompactText tagnumber;
    TCompactText Course;
    TCompactText Suburb;
    TCompactText State;
    TCompactText DoB;
    TCompactText WaveNo;
    TCompactText WaveTime;
    TCompactText AgeCheck;
    TCompactText TALicenseNumber;
    // The description of the check-in station whose check-in named the
    // member last; like racestatus and checkedin, never in the member files.
    TCompactText checkinsource;
    TCompactText spare;
    qint32 racestatus = 0;
    quint8 checkedin = 0;
    bool printed = false;
};

// Members are shared: a record handed out by a lookup stays valid after the
// list has been reloaded or replaced.
using s_member_data_ptr = std::shared_ptr<s_member_data>;

// A member record of the store's lists, on an allocation of its own: the
// settings screen's member list holds weak references to the store's
// members, and a weak reference to a make_shared record keeps the record's
// whole block allocated after the store has let it go (a replaced list of a
// big centre would stay in memory until the next refresh).
inline s_member_data_ptr NewMember(const s_member_data &values = s_member_data())
{
    return s_member_data_ptr(new s_member_data(values));
}

// The member store: the centre's members with their lookups, member_list.dat,
// the member spreadsheet with its watch, and the line form of every local
// data file. Never shown; one instance (vlmMemberDataForm).
class TvlmMemberDataForm : public QObject
{
    Q_OBJECT
  public:
    explicit TvlmMemberDataForm(QObject *parent = nullptr);
    ~TvlmMemberDataForm() override;

    // --- Line form of the local data files -----------------------------
    static quint8 EncodeDataByte(quint8 b);
    static quint8 DecodeDataByte(quint8 b);
    // The record line without its line end: byte count, ",", encoded bytes.
    static QByteArray EncodeDataLine(const QByteArray &text);
    // The record text of one line as read (a trailing CR LF is ignored).
    static QByteArray DecodeDataLine(const QByteArray &line);
    // Reads the next whole line of a data file (pieces of an overlong line are
    // joined). False at the end of the file.
    static bool ReadDataLine(clFile &file, QByteArray &line);
    // Writes a data file of the line form: tag line, one encoded line per
    // record text, and the CRC-8 trailer when asked. The old file is replaced
    // only when the new one was written completely.
    static bool SaveDataFile(const QString &path, const QByteArray &tag, const QList<QByteArray> &records,
                             bool trailer);
    // Every store file that exists but could not be loaded is handled this
    // way: the caller keeps the file as it is; this logs it every time and
    // tells the user once, until the file has been written again.
    static void ReportUnloadedFile(const QString &path, const QString &reason);
    // The file was written again: a later failed load is told again.
    static void ForgetUnloadedFile(const QString &path);
    // Before a file that could not be loaded is written over, its bytes are
    // copied beside it ("<name>.unread-<time>"); false when that failed.
    static bool KeepUnloadedFileAside(const QString &path);
    // Version of a tag line: the text after its first character, trailing
    // blanks and control characters removed, as a decimal number (0 if not).
    static int TagLineVersion(const QByteArray &tagLine);

    // Free text inside comma-separated records: a comma, LF or CR can
    // neither shift the fields nor split the line.
    static QString EscapeFieldText(const QString &text);
    static QString UnescapeFieldText(const QString &text);
    // One key/value pair of a record text (value escaped, NULs dropped).
    static void AppendPair(QByteArray &record, const char *key, const QString &value);
    // Value of a pair as text (ANSI decoded and unescaped).
    static QString FieldText(const QByteArray &value);

    // --- Member list ---------------------------------------------------
    void LoadMemberList();
    // The same read of member_list.dat on a worker thread: the store takes
    // the members and their indexes in one step on this thread and then
    // tells MemberListLoaded. A lookup (tag, number, guid, id) or a change
    // of the list meanwhile first waits for the read and takes it; a
    // download's merge starts when the read is in.
    void LoadMemberListInBackground();
    // False when the file was not written (also when it was kept because a
    // previous load could not read it).
    bool SaveMemberList();
    // The same save made without holding the screen (the saves asked in one
    // turn make one write); the edits of the screens ask this one.
    void AskMemberListSave();
    // The save asked is made now: the file holds the list when it returns.
    void FinishMemberListSave();
    bool MemberListSavePending() const;
    // The lookups built again after an edit, and the list's save asked.
    void RebuildIndexes();
    // A member edited in place, `before` being its copy from before the edit:
    // only that member is filed again under each key that changed (an edit in
    // a screen must not hold it for a whole rebuild at a big centre). The
    // caller asks the saves.
    void MemberChanged(const s_member_data *member, const s_member_data &before);

    bool FindMember(const QString &id, QString &guid, QString &rfid, QString &number, QString &name, QString &agegroup,
                    QString &gender, QString &club, QString &course, QString &category, int &waveNo);
    bool LookupMember(const QString &id, QString &guid, QString &rfid, QString &number, QString &name,
                      QString &agegroup, QString &gender, QString &club, QString &course, QString &category,
                      QString &waveNo);
    bool GetMemberNumberByGuid(const QString &guid, QString &number) const;
    // The names typed text in the gated race grids completes from: first
    // name, " " and surname, or "Blank" when either is empty; one a member.
    QStringList MemberNameList() const;
    s_member_data_ptr FindMemberByRFID(const QString &tag) const;
    s_member_data_ptr FindMemberByNumber(const QString &number) const;
    s_member_data_ptr FindMemberByGuid(const QString &guid) const;
    s_member_data_ptr GetMember(int index) const;
    // Counts the changes this store made to its list or to its members' keys:
    // with the list's data and size it tells work bound to the list that it
    // is still the list bound.
    quint64 ListChanges() const { return m_listChanges; }

    // Adds the record or copies its values into the member with the same GUID
    // or RFID; returns the member that holds the values.
    s_member_data_ptr AddMember(const s_member_data_ptr &member);
    // The same for each record of a batch, in order, the lookups built once
    // after the last.
    void AddOrReplaceMembers(const QList<s_member_data_ptr> &members);
    void AddMembersFromWeb(const QStringList &memberGuid, const QStringList &memberID, const QStringList &ageGroup,
                           const QStringList &gender, const QStringList &firstname, const QStringList &surname,
                           const QStringList &club, const QStringList &rfid, const QStringList &status);
    // The same merge for a downloaded list of any size: the merged list, its
    // indexes and member_list.dat are built on a worker thread, and the store
    // takes the result in one step on this thread, after which `applied`
    // runs. Until then lookups answer from the list as it was; anything that
    // changes the list first waits for the merge and takes it. Columns in
    // AddMembersFromWeb's order.
    void MergeMembersFromWeb(const std::array<QStringList, 9> &columns, std::function<void()> applied);
    // What a read of member_list.dat gave.
    struct MemberListRead
    {
        enum class Outcome { NoFile, Read, Unreadable };
        Outcome outcome = Outcome::NoFile;
        QList<s_member_data_ptr> list;
        // Unreadable: why, and whether the list is emptied all the same (a
        // file of another version is).
        QString reason;
        bool replaceList = false;
        // The store would write some record otherwise than the file holds it.
        bool rewrite = false;
    };
    // True while a merge (or a read) is being built.
    bool MergePending() const { return m_merge != nullptr; }
    // The lookups' indexes (MemberIndex.h).
    using MemberIndex = TMemberIndex;
    using Indexes = TMemberIndexes;

    // The check-in member line (with its CR LF); empty for no record.
    static QByteArray MemberToText(const s_member_data *member);
    static s_member_data_ptr MemberFromText(const QByteArray &line);

    // --- Member spreadsheet --------------------------------------------
    void LoadMemberFile();
    // Asks the sheet's save (made without holding the screen, as the list's).
    void SaveMemberFile();
    bool MemberFileSavePending() const;
    // The member file exported by hand to `path`, without holding the
    // screen: `done` tells whether it was written (the file is otherwise
    // unchanged), the errors shown meanwhile.
    void ExportMemberFile(const QString &path, std::function<void(bool written)> done = {});
    bool MemberExportPending() const;
    // The race statuses the sheets carry: BeforeStatusesWritten makes a pass
    // still due on the race screen now; WhenStatusesSettled runs its argument
    // now or once that pass is made.
    std::function<void()> BeforeStatusesWritten;
    std::function<void(std::function<void()>)> WhenStatusesSettled;
    void RememberMemberFileDate();
    void CheckMemberFileChanged();
    QString GetMemberFilePath();

    static const std::array<QString, 18> &MemberFileColumns();
    static QString RaceStatusText(int racestatus);

    // --- Centre data files (vlmMemberDataCentre.cpp) ---------------------
    // None of these shows a message; a file that exists but cannot be
    // taken is logged and kept until its list is given new content.
    void LoadExtendedMemberList();
    bool SaveExtendedMemberList();
    void LoadFamilyList();
    bool SaveFamilyList();
    void LoadDutyList();
    bool SaveDutyList();
    void LoadClubList();
    bool SaveClubList();
    void LoadClubUserList();
    bool SaveClubUserList();
    void LoadCentreOptions();
    bool SaveCentreOptions();

    void ClearMembers(bool save);
    void ClearExtendedMembers(bool save);
    void ClearFamilies(bool save);
    void ClearDuties(bool save);
    void ClearClubs(bool save);
    void AddClub(const s_club_data_ptr &club);
    void AddClubUser(const s_club_user_data_ptr &user);

    // Links each extended member of the first (second) list to its family in
    // the first (second) family list; LinkFamilies does the same.
    void LinkMembersToFamilies();
    void LinkFamilies();
    static void LinkMembersToFamilies(const QList<s_member_data_extended_ptr> &members,
                                      const QList<s_family_data_ptr> &families);
    void LinkFamiliesToDuties();

    // Record texts of the centre data files (ANSI bytes). A FromText cuts its
    // record off the front of the decoded line and leaves the rest.
    static QByteArray ExtendedMemberToText(const s_member_data_extended &member);
    static s_member_data_extended_ptr ExtendedMemberFromText(QByteArray &text, int version);
    static QByteArray FamilyToText(const s_family_data &family);
    static s_family_data_ptr FamilyFromText(QByteArray &text, int version);
    static QByteArray DutyToText(const s_duty_data &duty);
    static s_duty_data_ptr DutyFromText(QByteArray &text, int version);
    static QByteArray ClubUserToText(const s_club_user_data &user);
    static s_club_user_data_ptr ClubUserFromText(QByteArray &text);

    static void NormaliseExtendedMember(s_member_data_extended &member);
    static void NormaliseYesNo(QString &value);
    // The member spreadsheet's header line in its CSV form, with CR LF.
    static QString GetMemberFileHeader();

    QString CentreDataPath(const QString &fileName) const;

    QList<s_member_data_extended_ptr> ExtendedMemberList;
    QList<s_member_data_extended_ptr> ExtendedMemberList2;
    QList<s_family_data_ptr> FamilyList;
    QList<s_family_data_ptr> FamilyList2;
    QList<s_duty_data_ptr> DutyList;
    QList<s_duty_data_ptr> DutyList2;
    QList<s_club_data_ptr> ClubList;
    QList<s_club_user_data_ptr> ClubUserList;
    // The centre whose registration data the lists hold.
    QString LoadedCentreName;

    QString MemberListPath() const;
    // The user-data folder of the current centre and season (created).
    static QString UserDataFolder();

    QList<s_member_data_ptr> MemberList;
    int MemberCount = 0;
    s_member_data BlankMember;

    // Column of each of the 17 names in the last imported sheet; 25 = none.
    std::array<int, 18> MemberFileColumnMap{};
    qint32 MemberFileDate = 0;
    QTimer *TimerReloadMembers = nullptr;

  public slots:
    void TimerReloadMembersTimer();

  signals:
    // The member list was replaced from the member data file after the user
    // agreed; screens that show members rebuild their views.
    void MemberFileReloaded();
    // A read of member_list.dat begun by LoadMemberListInBackground is in
    // the store; the same for screens that show members.
    void MemberListLoaded();
    // The list was emptied (ClearMembers): screens let go of the members
    // they show, so that the records' memory can go back to the system.
    void MemberListCleared();

  private:
    // The end of a write of the sheet: its time kept, or the user told.
    void memberFileWritten(const QString &path, bool written, const QString &error, bool unread);
    static void buildIndexes(const QList<s_member_data_ptr> &list, Indexes &indexes);
    static bool writeDataFile(const QString &path, const QByteArray &tag, const QList<QByteArray> &records,
                              bool trailer);
    // The same for records made one by one as they are written.
    static bool writeDataFile(const QString &path, const QByteArray &tag, qsizetype sizeHint,
                              const std::function<bool(QByteArray &record)> &nextRecord, bool trailer);
    static MemberListRead readMemberList(const QString &path, const s_member_data &blank);
    // Takes a read into the store (with its indexes when built elsewhere);
    // the list of before is left in `read`.
    void takeMemberList(const QString &path, MemberListRead &read, Indexes *built);
    void startMerge(const std::shared_ptr<TMemberListMerge> &merge);
    // The worker's part of MergeMembersFromWeb; touches only `merge`.
    static void buildMerge(TMemberListMerge &merge);
    // Takes a finished merge into the store.
    void applyMerge(TMemberListMerge &merge);
    // Waits for a merge being built and takes it (its `applied` runs later).
    void finishPendingMerge();
    // A lookup while member_list.dat is read at start-up waits for the read:
    // the list before it is empty, and a race may be running again right
    // after start-up (a reader's tag dropped as unknown would be lost).
    void waitForRead() const;
    void mergeFinished();
    // Waits for the merge's worker, applies the merge and hands back its
    // `applied`.
    std::function<void()> takeMerge();
    // The merge being built and its worker; null when none.
    std::shared_ptr<TMemberListMerge> m_merge;
    QThread *m_mergeWorker = nullptr;
    TMemberListWriter *m_listWriter = nullptr;
    TMemberFileWriter *m_fileWriter = nullptr;
    TMemberSheetExports *m_exports = nullptr;
    // The sheet's save waits for the race statuses' pass due.
    bool m_sheetSaveWaiting = false;
    void askSheetSave();
    void finishSheetSaves();
    // Tag -> first member position, for the readers' lookups (one per tag)
    // that the store's own indexes cannot answer (see FindMemberByRFID).
    // Built when first asked after a change: every change of the list in
    // this class forgets it, a list replaced or resized from outside is
    // noticed by its data and size, a tag edited in place by checking the hit.
    struct TagIndex
    {
        QHash<QString, int> positions;
        const void *listData = nullptr;
        qsizetype listSize = -1;
        bool valid = false;
    };
    mutable TagIndex m_tagIndex;
    const TagIndex &currentTagIndex() const;
    void forgetTagIndex() { m_tagIndex.valid = m_indexesFor.valid = false; ++m_listChanges; }
    quint64 m_listChanges = 0;
    // The list `m_index` was built for; not valid after a change that did not build it again.
    struct { const void *data = nullptr; qsizetype size = -1; bool valid = false; } m_indexesFor;
    bool indexesCurrent() const;
    // The first member whose `field` is `key` exactly, as a search from the top finds it.
    s_member_data_ptr findExactly(TMemberIndex::Field field, const QString &key) const;
    // The position of `member` in the list the lookups were built for; -1
    // when they were not built for this list or it is not in it.
    qsizetype filedAt(const s_member_data *member);
    void refile(qsizetype at, TMemberIndex::Field field, const QString &oldText);
    void noteIndexesBuilt() { m_indexesFor = {MemberList.constData(), MemberList.size(), true}; }
    static void normaliseNumber(QString &number);

    Indexes m_index;
    // Set while member_list.dat exists but could not be read; the file is not
    // overwritten until the member list has really changed.
    bool m_keepMemberListFile = false;
    bool m_importing = false;
    bool m_memberFileDateKnown = false;
    // Centre data files that exist but could not be taken; they are not
    // overwritten until their list is given new content.
    enum CentreFile { ExtendedFile, FamilyFile, DutyFile, ClubFile, ClubUserFile, OptionsFile, CentreFileCount };
    std::array<bool, CentreFileCount> m_keepCentreFile{};
    void keepCentreFile(CentreFile kind, const QString &path, const QString &reason);
    // `nothingToWrite`: the in-memory copy is empty, which never replaces a
    // file that could not be taken.
    bool saveCentreFile(CentreFile kind, const QString &path, const QByteArray &tag, const QList<QByteArray> &lines,
                        bool ownerOnly, bool nothingToWrite);
    void unlinkFamilies();
    void unlinkDuties();
};

extern TvlmMemberDataForm *vlmMemberDataForm;
