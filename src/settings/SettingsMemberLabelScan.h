#pragma once

// The distinct genders and age groups of the member store's members, which
// label the recording sheets. A big centre's list is read in slices of a
// few milliseconds on this thread, where the members are changed; a list
// read within one slice gives its texts at once. The labels of before stand
// until a scan ends; a newer scan supersedes one still under way.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>

struct s_member_data;
class TimeSlicer;

// Collects the distinct non-empty texts of one field, compared ignoring
// case (or exactly, when asked), in the order first met. A big centre has a
// handful of distinct texts among many members, and the store shares one
// copy of each among its members: a copy met before is passed on its
// address alone, without hashing; a text met before exactly is passed
// without folding its case.
class DistinctTextCollector
{
  public:
    explicit DistinctTextCollector(Qt::CaseSensitivity cs = Qt::CaseInsensitive) : m_cs(cs) {}
    void add(const QString &text);
    const QStringList &texts() const { return m_texts; }

  private:
    QStringList m_texts;
    QSet<QString> m_folded;
    QSet<QString> m_met;
    QVarLengthArray<std::pair<const QChar *, qsizetype>, 32> m_metCopies;
    Qt::CaseSensitivity m_cs;
};

class SettingsMemberLabelScan : public QObject
{
    Q_OBJECT
  public:
    explicit SettingsMemberLabelScan(QObject *parent = nullptr);
    ~SettingsMemberLabelScan() override;

    // Reads the first `count` members of `list`. Finished comes before this returns when the whole list fits
    // in the first slice, else from a later turn of the event loop.
    void Start(const QList<std::shared_ptr<s_member_data>> &list, qsizetype count);
    bool Pending() const { return m_job != nullptr; }

    // Reads the members in slices of this thread's time.
    TimeSlicer *const Reader;

  signals:
    // The distinct genders and age groups of the `members` read, in member
    // order.
    void Finished(const QStringList &genders, const QStringList &ageGroups, qsizetype members);

  private:
    struct Job;
    std::shared_ptr<Job> m_job;
};
