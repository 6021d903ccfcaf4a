/*
 * Fills and searches combo boxes, condenses lists into short texts, and picks day folders and
 * screen areas for the screens. Event functions reach the catalogue through eventCount and
 * eventAt, which act as an empty catalogue while TRegForm is null. The functions that refill a box
 * hold a QuietRefill for their whole run; they call one another, and only the outermost one lets
 * the box signal. The reselection goes by text, because a refill moves the indexes.
 */
#include "core/SharedHelpers.h"

#include "core/Registry.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace {

// The count includes the entry at index 0, which serves as the top item of the event boxes, so
// selectable events run from 1 to count - 1. Zero without a store ends the catalogue loops at
// once.
int eventCount()
{
    return TRegForm ? TRegForm->NewEventCount : 0;
}

s_event_entry eventAt(int index)
{
    return TRegForm ? TRegForm->GetEvent(index) : s_event_entry();
}

// Selects the item whose text equals `text` ignoring case, else the first.
void selectTextOrFirst(QComboBox *box, const QString &text)
{
    // An empty text is not searched for and takes the first item; an empty box gets -1, no
    // selection.
    const int found = text.isEmpty() ? -1 : box->findText(text, Qt::MatchFixedString);
    box->setCurrentIndex(found >= 0 ? found : (box->count() > 0 ? 0 : -1));
}

const char *const kDivisions[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "R", "N"};

bool isNoGuid(const QString &guid)
{
    // Only the hyphenated form without braces counts as all zeros; blanks around it are ignored.
    const QString t = guid.trimmed();
    return t.isEmpty() || t == QLatin1String("00000000-0000-0000-0000-000000000000");
}

// Folder entries whose names do not begin with "."; such names are hidden
// files of the system, never day folders.
QStringList visibleFolders(const QString &path)
{
    QStringList out;
    const QDir dir(path);
    // Asking for hidden folders too brings in those that merely carry a hidden attribute, as
    // Windows has; the name test then drops the dot names.
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        if (!name.startsWith(QLatin1Char('.')))
            out.append(name);
    return out;
}

bool holdsVisibleEntry(const QString &path)
{
    const QDir dir(path);
    // A missing folder gives an empty list and so holds nothing, and a folder with only dot files
    // counts as empty too. A subfolder counts as content.
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return std::any_of(names.begin(), names.end(), [](const QString &n) { return !n.startsWith(QLatin1Char('.')); });
}

bool dayFolderQualifies(const QString &folder, const QString &fileName, bool nonEmptyOnly)
{
    // An empty file name skips this test; a folder that bears the file's name does not satisfy it.
    if (!fileName.isEmpty() && !QFileInfo(QDir(folder).filePath(fileName)).isFile())
        return false;
    return !nonEmptyOnly || holdsVisibleEntry(folder);
}

int numberAt(const QString &text, int from, int length)
{
    // A text that is too short or not numeric at this place gives 0, so odd folder names sort
    // behind the dated ones instead of failing.
    bool ok = false;
    const int n = text.mid(from, length).toInt(&ok);
    return ok ? n : 0;
}

// Year, month and day of a day-folder item, as one comparable number.
int dayKey(const QString &item)
{
    // "05-03-2024 - PC2" gives 2024 * 10000 + 3 * 100 + 5 = 20240305; whatever follows the tenth
    // character plays no part.
    return numberAt(item, 6, 4) * 10000 + numberAt(item, 3, 2) * 100 + numberAt(item, 0, 2);
}

// Refills a box without announcing the items that pass through it on the
// way: a screen that saves on change would save them. Once the refill is
// done the box signals once, when its selection differs from before.
class QuietRefill
{
  public:
    // The index and text are recorded before the signals are blocked, and blockSignals returns the
    // earlier state, which tells a nested refill from the outermost one.
    explicit QuietRefill(QComboBox *box)
        : m_box(box), m_index(box->currentIndex()), m_text(box->currentText()), m_wasBlocked(box->blockSignals(true))
    {
    }
    ~QuietRefill()
    {
        m_box->blockSignals(m_wasBlocked);
        if (m_wasBlocked)
            return; // an outer refill signals
        const int index = m_box->currentIndex();
        const QString text = m_box->currentText();
        // Index and text are compared separately: a refill can move the same text to another
        // index, or put another text at the same index.
        if (index != m_index)
            emit m_box->currentIndexChanged(index);
        if (text != m_text)
            emit m_box->currentTextChanged(text);
    }
    // A copy would restore the signals and announce the change a second time.
    QuietRefill(const QuietRefill &) = delete;
    QuietRefill &operator=(const QuietRefill &) = delete;

  private:
    QComboBox *m_box;
    int m_index;
    QString m_text;
    bool m_wasBlocked;
};

} // namespace

// ---- event combo boxes and lookups ----

void FillEventComboBox(QComboBox *box, quint8 typeMask)
{
    if (!box)
        return;
    // Declared before the box is cleared, so its destructor runs after the final selection and
    // compares that with the state the user last saw.
    const QuietRefill quiet(box);
    const QString shown = box->currentText();
    box->clear();
    QList<s_event_entry> events;
    const int count = eventCount();
    for (int i = 1; i < count; ++i) {
        const s_event_entry e = eventAt(i);
        // The type is a set of bits, and one bit shared with the mask is enough. A mask of 0
        // leaves only the top item.
        if (e.type & typeMask)
            events.append(e);
    }
    // Names that differ only in case keep their catalogue order.
    std::stable_sort(events.begin(), events.end(), [](const s_event_entry &a, const s_event_entry &b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    for (const s_event_entry &e : events)
        box->addItem(e.name, QVariant::fromValue(e));
    // Inserted after the sorted events so that it stays on top, and without data, which is how
    // EventOfComboItem tells it from an event.
    box->insertItem(0, eventAt(0).name);
    selectTextOrFirst(box, shown);
}

void SelectEventInComboBox(QComboBox *box, const QString &eventName, quint8 typeMask)
{
    if (!box)
        return;
    // The two fills below then run nested and silent, so the box signals at most once, for the
    // final selection.
    const QuietRefill quiet(box);
    FillEventComboBox(box, typeMask);
    int found = box->findText(eventName, Qt::MatchFixedString);
    if (found < 0 && TRegForm) {
        // The event exists but is not offered in this list yet: offer it.
        const int index = FindEventIndexByName(eventName);
        if (index >= 0) {
            s_event_entry e = TRegForm->GetEvent(index);
            // The new bits are added to the old ones, so the event stays in the lists it was
            // already in: type 1 with mask 4 becomes 5. This changes the catalogue entry itself,
            // not just the box.
            e.type |= typeMask;
            TRegForm->SetEvent(index, e);
            FillEventComboBox(box, typeMask);
            found = box->findText(eventName, Qt::MatchFixedString);
        }
    }
    box->setCurrentIndex(found >= 0 ? found : (box->count() > 0 ? 0 : -1));
}

std::optional<s_event_entry> EventOfComboItem(const QComboBox *box, int index)
{
    if (!box || index < 0 || index >= box->count())
        return std::nullopt;
    const QVariant data = box->itemData(index);
    // An item without data holds an invalid variant, which does not convert.
    if (!data.canConvert<s_event_entry>())
        return std::nullopt;
    return data.value<s_event_entry>();
}

std::optional<s_event_entry> FindEventByName(const QString &name)
{
    const int count = eventCount();
    // Starts after the top entry; of several events with the same name the first wins.
    for (int i = 1; i < count; ++i) {
        const s_event_entry e = eventAt(i);
        if (e.name == name)
            return e;
    }
    return std::nullopt;
}

std::optional<s_event_entry> FindEventByGuid(const QString &guid)
{
    const int count = eventCount();
    for (int i = 1; i < count; ++i) {
        const s_event_entry e = eventAt(i);
        if (e.guid == guid)
            return e;
    }
    return std::nullopt;
}

QString GetEventNameByIndex(int index)
{
    // Index 0 is refused too, so the top item's text is not taken for an event name.
    if (index > 0 && index < eventCount())
        return eventAt(index).name;
    return QString();
}

QString GetEventGuidByName(const QString &name)
{
    const int index = FindEventIndexByName(name);
    return index >= 0 ? eventAt(index).guid : QString();
}

int FindEventIndexByName(const QString &name)
{
    const int count = eventCount();
    // Unlike the two finders above, this search includes index 0, so a miss has to be -1 and
    // callers test for >= 0.
    for (int i = 0; i < count; ++i)
        if (eventAt(i).name == name)
            return i;
    return -1;
}

// ---- summaries ----

bool AgeGenderSummary::add(const QString &age, const QString &gender)
{
    // The state before the entry is kept to report whether a text may need redrawing.
    const AgeGenderSummary before = *this;
    bool ok = false;
    const int value = QStringView(age).trimmed().toInt(&ok); // no copy: whole races are counted
    // Texts that are not whole numbers, zero and negative ages are skipped. From the start values
    // 100 and -5, adding 14 gives 14 and 14, and adding 12 then gives 12 and 14, shown as "12-14".
    if (ok && value > 0) {
        m_lowest = std::min(m_lowest, value);
        m_highest = std::max(m_highest, value);
    }
    // The spelling must match exactly, case included; another text leaves both flags alone.
    if (gender == QLatin1String("M") || gender == QLatin1String("Boys") || gender == QLatin1String("Male"))
        m_male = true;
    else if (gender == QLatin1String("F") || gender == QLatin1String("Girls") || gender == QLatin1String("Female"))
        m_female = true;
    else if (gender == QLatin1String("Mixed"))
        m_male = m_female = true;
    return m_lowest != before.m_lowest || m_highest != before.m_highest || m_male != before.m_male ||
           m_female != before.m_female;
}

QString AgeGenderSummary::ageRange() const
{
    // The lowest age still stands at its start value when no age below 100 was added. An age of
    // 105 alone gives no text, while 12 and 105 give "12-105".
    if (m_lowest >= 100)
        return QString();
    if (m_lowest == m_highest)
        return QString::number(m_lowest);
    return QStringLiteral("%1-%2").arg(m_lowest).arg(m_highest);
}

QString AgeGenderSummary::genderSummary() const
{
    if (m_male && m_female)
        return QStringLiteral("Mixed");
    if (m_male)
        return QStringLiteral("Male");
    if (m_female)
        return QStringLiteral("Female");
    return QString();
}

QString FormatAgeRange(const QStringList *list)
{
    if (!list)
        return QString();
    AgeGenderSummary summary;
    for (const QString &entry : *list)
        summary.add(entry, QString());
    return summary.ageRange();
}

QString FormatGenderSummary(const QStringList *list)
{
    if (!list)
        return QString();
    AgeGenderSummary summary;
    for (const QString &entry : *list)
        summary.add(QString(), entry);
    return summary.genderSummary();
}

// ---- fixed lists ----

void FillResultStatusList(QStringList *list)
{
    if (!list)
        return;
    *list = {QStringLiteral("OK"), QStringLiteral("DNF"), QStringLiteral("DSQ"), QStringLiteral("Participate")};
}

void FillDivisionList(QStringList &strings)
{
    strings.clear();
    for (const char *d : kDivisions)
        strings.append(QLatin1String(d));
}

void FillDivisionComboBox(QComboBox *box)
{
    if (!box)
        return;
    const QuietRefill quiet(box);
    const QString shown = box->currentText();
    box->clear();
    QStringList divisions;
    FillDivisionList(divisions);
    box->addItems(divisions);
    // Goes on top after the divisions, which makes it the item selectTextOrFirst falls back to.
    box->insertItem(0, QStringLiteral("--"));
    selectTextOrFirst(box, shown);
}

void RemoveDuplicateStrings(QStringList &list)
{
    QStringList sorted = list;
    // Sorting by the case-folded text brings case variants together, so comparing with the last
    // kept text is enough. The stable sort keeps the first met in front.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()) < 0;
    });
    QStringList out;
    for (const QString &s : sorted)
        if (out.isEmpty() || out.last().compare(s, Qt::CaseInsensitive) != 0)
            out.append(s);
    list = out;
}

void SortNumericStrings(QStringList &list)
{
    auto number = [](const QString &s) {
        bool ok = false;
        const int n = s.toInt(&ok);
        return ok ? n : -1;
    };
    // Compares pairs and swaps only when both are non-negative numbers, which leaves other entries
    // in place: "10", "x", "2" becomes "2", "x", "10". The time grows with the square of the
    // length, so it suits short lists.
    for (qsizetype i = 0; i + 1 < list.size(); ++i) {
        for (qsizetype j = i + 1; j < list.size(); ++j) {
            const int a = number(list.at(i));
            const int b = number(list.at(j));
            if (a >= 0 && b >= 0 && b < a)
                list.swapItemsAt(i, j);
        }
    }
}

// ---- day folders ----

bool FillDayFolderCombo(const QString &rootFolder, const QString &fileName, QComboBox *box, bool nonEmptyOnly)
{
    if (!box)
        return false;
    const QuietRefill quiet(box);
    box->clear();
    const QDir root(rootFolder);
    const QString backupName = QStringLiteral("Network Backup");
    for (const QString &day : visibleFolders(rootFolder)) {
        // The copies of other computers are listed below, by day; their
        // folder is no day of its own.
        if (day == backupName)
            continue;
        if (dayFolderQualifies(root.filePath(day), fileName, nonEmptyOnly))
            box->addItem(day);
    }

    const QString backup = root.filePath(backupName);
    // Without a backup folder the list is empty and the loop does nothing.
    for (const QString &computer : visibleFolders(backup)) {
        const QString computerFolder = QDir(backup).filePath(computer);
        for (const QString &day : visibleFolders(computerFolder))
            if (dayFolderQualifies(QDir(computerFolder).filePath(day), fileName, nonEmptyOnly))
                box->addItem(day + QStringLiteral(" - ") + computer);
    }

    SortDayFolderItems(box);
    // Taken before the placeholder is added, so the result speaks of real folders only.
    const bool found = box->count() > 0;
    if (!found)
        box->addItem(QStringLiteral("None Available"));
    // Overrides the selection the sort restored: the newest day is shown after a refill.
    box->setCurrentIndex(0);
    return found;
}

void SortDayFolderItems(QComboBox *box)
{
    if (!box)
        return;
    const QuietRefill quiet(box);
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    for (qsizetype i = 0; i + 1 < items.size(); ++i)
        for (qsizetype j = i + 1; j < items.size(); ++j)
            if (dayKey(items.at(j)) >= dayKey(items.at(i)))
                items.swapItemsAt(i, j);
    // The selection is carried over by its text, since its index moves with the sort.
    const QString shown = box->currentText();
    box->clear();
    box->addItems(items);
    selectTextOrFirst(box, shown);
}

// ---- windows and GUIDs ----

QRect GetMonitorRectAtPoint(const QRect &bounds)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    // With one monitor the window gets the area without the task bar; without a primary screen, an
    // empty rectangle.
    if (screens.size() <= 1 || !primary)
        return primary ? primary->availableGeometry() : QRect();
    // The monitor nearest to the window's top-left corner, task bar included.
    const QPoint corner = bounds.topLeft();
    QScreen *nearest = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    for (QScreen *screen : screens) {
        const QRect g = screen->geometry();
        // The distance is 0 inside the monitor's span. On a monitor from 0 to 1919, a corner at
        // 2000 is 81 away.
        const qint64 dx =
            corner.x() < g.left() ? g.left() - corner.x() : (corner.x() > g.right() ? corner.x() - g.right() : 0);
        const qint64 dy =
            corner.y() < g.top() ? g.top() - corner.y() : (corner.y() > g.bottom() ? corner.y() - g.bottom() : 0);
        // The squared distance orders the monitors as the real one does, so no root is needed; on
        // a tie the earlier screen stays.
        const qint64 distance = dx * dx + dy * dy;
        if (distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    return nearest ? nearest->geometry() : primary->availableGeometry();
}

bool GuidsMatch(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return isNoGuid(a) && isNoGuid(b);
}
