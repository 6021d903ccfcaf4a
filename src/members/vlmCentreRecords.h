/*
 * Declares the record type and the store that answers record lookups and judges new results.
 * Records are shared pointers, so RecordList and the tables can hold the same object, and clearing
 * one leaves the other's records alive. Texts for event, gender and age are turned into codes, and
 * the codes into a position in one flat list per event.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// One centre record: every field is a text as the source gives it.
struct s_centre_data
{
    QString event;
    QString record;
    // The comparers parse this text by format; the record field takes no part in comparisons.
    QString result;
    QString format;
    QString gender;
    QString age;
    QString locationGuid;
    QString locationName;
};

using s_centre_data_ptr = std::shared_ptr<s_centre_data>;
using s_centre_data_list = QList<s_centre_data_ptr>;

// The centre-record store: records per event, gender, age and location, the
// new-record test and cr_list.dat. Never shown; one instance
// (vlmCentreRecordsForm).
class TvlmCentreRecordsForm : public QObject
{
    Q_OBJECT
  public:
    static constexpr int kGenderGroups = 3;
    static constexpr int kAgeSlots = 105; // ages -5 to 99
    // One above the first slot: the list for age -5 exists in the layout, but slot() refuses that
    // age.
    static constexpr int kMinAge = -4;
    static constexpr int kMaxAge = 99;

    explicit TvlmCentreRecordsForm(QObject *parent = nullptr);
    ~TvlmCentreRecordsForm() override;

    bool CheckRecord(const QString &event, const QString &memberId, const QString &age, const QString &gender,
                     const QString &result, const QString &date) const;
    bool TestRecord(const QString &event, const QString &memberId, const QString &age, const QString &gender,
                    const QString &result, const QString &date, const QString &locationGuid) const;
    s_centre_data_ptr FindRecord(const QString &event, const QString &gender, const QString &age,
                                 const QString &locationGuid) const;
    s_centre_data_ptr FindRecordIn(int eventIndex, int genderCode, int age, const QString &locationGuid) const;
    const s_centre_data_list *GetRecordListFor(const QString &event, const QString &gender, const QString &age) const;
    // The pointer leads into the tables and must not be kept across a load, build or clear.
    const s_centre_data_list *GetRecordList(int eventIndex, int genderCode, int age) const;

    // The eight columns of the web download, in this order.
    void SetRecordsFromWeb(const QStringList &age, const QStringList &gender, const QStringList &eventName,
                           const QStringList &record, const QStringList &recordStr, const QStringList &unitofmeasure,
                           const QStringList &locationGuid, const QStringList &locationName);
    void LoadRecordList();
    bool SaveRecordList();
    void ClearRecords(bool save);
    void BuildRecordTables();
    void ClearRecordTables();
    void ClearRecordList();

    static s_centre_data_ptr BetterRecord(const s_centre_data_ptr &a, const s_centre_data_ptr &b);
    static s_centre_data_ptr BetterRecordLower(const s_centre_data_ptr &a, const s_centre_data_ptr &b);
    static s_centre_data_ptr BetterRecordHigher(const s_centre_data_ptr &a, const s_centre_data_ptr &b);

    QString RecordListPath() const;

    // Records as downloaded, in download order.
    s_centre_data_list RecordList;
    // TestRecord takes 0 to mean that any complete result is a record.
    int RecordCount = 0;

  private:
    using Table = std::vector<s_centre_data_list>;
    // Each gender has a run of 105 slots, and + 5 brings age -5 to its start: gender 1, age 9
    // gives 105 + 9 + 5 = 119. The range is not checked here.
    static int slotIndex(int genderCode, int age) { return genderCode * kAgeSlots + age + 5; }
    s_centre_data_list *slot(int eventIndex, int genderCode, int age);
    void publishCount();

    // Indexed by event, then by slotIndex.
    std::vector<Table> m_tables;
};

extern TvlmCentreRecordsForm *vlmCentreRecordsForm;
