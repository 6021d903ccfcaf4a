#pragma once

#include "core/Hv_event_list.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QComboBox;

// Helpers shared by many screens: event combo boxes and catalogue lookups,
// title summaries, fixed lists, day-folder lists, the maximised window area
// and GUID comparison. None keeps state; the catalogue is the settings
// store's (TRegForm).

// Each item of an event combo box holds a copy of its catalogue entry as its
// data (Qt::UserRole); the "Select Event" item on top holds none.
void FillEventComboBox(QComboBox *box, quint8 typeMask);
void SelectEventInComboBox(QComboBox *box, const QString &eventName, quint8 typeMask);
// The entry a combo box item holds, if any.
std::optional<s_event_entry> EventOfComboItem(const QComboBox *box, int index);

// Catalogue lookups; names and GUIDs compare exactly.
std::optional<s_event_entry> FindEventByName(const QString &name); // from index 1 on
std::optional<s_event_entry> FindEventByGuid(const QString &guid); // from index 1 on
QString GetEventNameByIndex(int index);                            // empty unless 0 < index < count
QString GetEventGuidByName(const QString &name);
int FindEventIndexByName(const QString &name); // -1 when none

// "12" or "12-14" over the positive whole numbers of the list; empty when none
// is below 100. A null list gives the empty text.
QString FormatAgeRange(const QStringList *list);
// "Male", "Female", "Mixed" or the empty text.
QString FormatGenderSummary(const QStringList *list);

// The two texts above kept up to date one entry at a time, for a list that
// grows by appending: adding an entry is O(1), and the texts equal those of
// the whole list. An entry removed or changed needs a clear() and a new fold.
class AgeGenderSummary
{
  public:
    void clear() { *this = AgeGenderSummary(); }
    // Whether either text changed.
    bool add(const QString &age, const QString &gender);
    QString ageRange() const;
    QString genderSummary() const;

  private:
    int m_lowest = 100; // ages of 100 and over never make a range of their own
    int m_highest = -5;
    bool m_male = false;
    bool m_female = false;
};

void FillResultStatusList(QStringList *list);
void FillDivisionList(QStringList &strings);
void FillDivisionComboBox(QComboBox *box);
// Sorted ascending ignoring case; of texts that differ only in case the
// first met stays.
void RemoveDuplicateStrings(QStringList &list);
// Orders the non-negative whole numbers by value; other entries keep their places.
void SortNumericStrings(QStringList &list);

// Lists the day folders (DD-MM-YYYY) below `rootFolder` and below its
// "Network Backup" copies ("DD-MM-YYYY - computer"), newest first. With a file
// name only folders holding that file; with `nonEmptyOnly` only folders that
// hold anything. False, and the single item "None Available", when none.
bool FillDayFolderCombo(const QString &rootFolder, const QString &fileName, QComboBox *box, bool nonEmptyOnly = false);
void SortDayFolderItems(QComboBox *box);

// The area a window with the given bounds is maximised into.
QRect GetMonitorRectAtPoint(const QRect &bounds);

// Equal texts, or both "no GUID" (blank or all zeros).
bool GuidsMatch(const QString &a, const QString &b);
