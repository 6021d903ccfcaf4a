/*
 * Keeps labels of other windows showing the centre record for a choice of events, genders and
 * ages, and lists the records in a pop-up when there are several. A label has to pass through
 * RegisterLabel first, which makes this widget its event filter. UpdateRecordLabel then collects
 * the matching records into the label's entry and sets its text and its clickable mark. A mouse
 * release on a clickable label arrives in eventFilter, which opens the list from the records
 * stored at the last update.
 */
#include "racescreen/vlmRecords.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

TvlmRecordsForm *vlmRecordsForm = nullptr;

namespace {
const QColor kDarkBlue(21, 99, 156);
} // namespace

TvlmRecordsForm::TvlmRecordsForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("vlmRecordsForm"));
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

TvlmRecordsForm::TChoiceList TvlmRecordsForm::Chosen(const QStringList &texts)
{
    TChoiceList list;
    for (const QString &t : texts)
        list.append({t, true});
    return list;
}

// A null label is refused because the entry of a destroyed label holds a null QPointer and would
// otherwise match it. The pointer returned leads into Registered and is good only until that list
// changes.
TvlmRecordsForm::s_registered *TvlmRecordsForm::find(const QLabel *label)
{
    for (s_registered &r : Registered)
        if (label && r.label == label)
            return &r;
    return nullptr;
}

s_centre_data_list TvlmRecordsForm::RecordsOf(const QLabel *label) const
{
    for (const s_registered &r : Registered)
        if (label && r.label == label)
            return r.records;
    return {};
}

// Takes back the link look, so that a label which offered several records does not stay underlined
// when its next text is plain.
void TvlmRecordsForm::ResetLabel(QLabel *label)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kDarkBlue);
    label->setPalette(pal);
    QFont font = label->font();
    font.setUnderline(false);
    font.setBold(false);
    font.setItalic(false);
    label->setFont(font);
    label->unsetCursor();
}

void TvlmRecordsForm::RegisterLabel(QLabel *label)
{
    // A second registration is ignored, which keeps one entry per label and preserves the records
    // it already holds.
    if (!label || find(label))
        return;
    ResetLabel(label);
    label->clear();
    label->installEventFilter(this);
    Registered.append({label, {}, false});
}

// Looks up each combination of chosen event, gender and age, then picks the text by the number of
// records found. A label that was not registered is left alone.
void TvlmRecordsForm::UpdateRecordLabel(QLabel *label, const TChoiceList &events, const TChoiceList &genders,
                                        const TChoiceList &ages)
{
    s_registered *entry = find(label);
    if (!entry)
        return;
    entry->records.clear();
    auto anyChosen = [](const TChoiceList &list) {
        return std::any_of(list.begin(), list.end(), [](const s_choice &c) { return c.chosen; });
    };
    for (const s_choice &e : events) {
        if (!e.chosen)
            continue;
        for (const s_choice &g : genders) {
            if (!g.chosen)
                continue;
            for (const s_choice &a : ages) {
                if (!a.chosen)
                    continue;
                // Without the centre records window no lookup is possible, and the label ends up
                // with the texts for no record.
                if (!vlmCentreRecordsForm)
                    continue;
                // One combination may bring several records, and one without a list adds nothing.
                // Two events, one gender and three ages make six lookups.
                if (const s_centre_data_list *list = vlmCentreRecordsForm->GetRecordListFor(e.text, g.text, a.text))
                    entry->records += *list;
            }
        }
    }
    // Look and mark are reset before the cases split, so only the case of several records has to
    // set them.
    ResetLabel(label);
    entry->clickable = false;
    const s_centre_data_list &records = entry->records;
    // An empty record pointer and a record without a result both read as no current record.
    if (records.size() == 1) {
        const QString result = records.first() ? records.first()->result : QString();
        label->setText(result.isEmpty() ? QStringLiteral("No current record")
                                        : QStringLiteral("Current record: ") + result);
        return;
    }
    if (records.size() > 1) {
        label->setText(QStringLiteral("Click for current records"));
        QFont font = label->font();
        font.setUnderline(true);
        label->setFont(font);
        label->setCursor(Qt::PointingHandCursor);
        entry->clickable = true;
        return;
    }
    // Reached only when no record was found. With just an event chosen the label reads "Select
    // gender and age".
    const bool e = anyChosen(events), g = anyChosen(genders), a = anyChosen(ages);
    QString missing;
    if (!e && !g && !a)
        missing = QStringLiteral(" event, gender and age");
    else if (!e && !g)
        missing = QStringLiteral(" event and gender");
    else if (!e && !a)
        missing = QStringLiteral(" event and age");
    else if (!e)
        missing = QStringLiteral(" event");
    else if (!g && !a)
        missing = QStringLiteral(" gender and age");
    else if (!g)
        missing = QStringLiteral(" gender");
    else if (!a)
        missing = QStringLiteral(" age");
    // Everything chosen and still no record: nothing is left to prompt for.
    label->setText(missing.isEmpty() ? QStringLiteral("No current record") : QStringLiteral("Select") + missing);
}

// Each text is marked as chosen even when it is empty, so this way never leads to a prompt for a
// missing choice.
void TvlmRecordsForm::ShowRecordFor(QLabel *label, const QString &event, const QString &gender, const QString &age)
{
    UpdateRecordLabel(label, Chosen({event}), Chosen({gender}), Chosen({age}));
}

// The lines are children of the pop-up and would live as long as it does; without this each new
// list would be drawn over the previous one.
void TvlmRecordsForm::FreeLines()
{
    qDeleteAll(Lines);
    Lines.clear();
}

QStringList TvlmRecordsForm::LineTexts() const
{
    QStringList texts;
    for (const QLabel *line : Lines)
        texts << line->text();
    return texts;
}

// Builds one child label per record in the colour and font of the clicked label, then sizes and
// places the window around them.
void TvlmRecordsForm::ShowRecordList(QLabel *label)
{
    const s_registered *entry = find(label);
    if (!entry)
        return;
    FreeLines();
    // The window starts 5 pixels left of and above the label, and the lines are inset by 5, so the
    // first line lies over the label itself. With a label height of 20 and three records the
    // height is 70 and the lines start at 5, 25 and 45.
    const QPoint at = label->mapToGlobal(QPoint(0, 0)) - QPoint(5, 5);
    int width = label->width() + 10;
    const int height = label->height() * int(entry->records.size()) + 10;
    const QColor colour = label->palette().color(QPalette::WindowText);
    int index = 0;
    for (const s_centre_data_ptr &r : entry->records) {
        if (!r)
            continue;
        // Age U15, gender F, event 100m, location Hall and result 13.2 give "U15F 100m[Hall]:
        // 13.2"; an empty location drops the brackets.
        QString text = r->age + r->gender + QLatin1Char(' ') + r->event;
        if (r->result.isEmpty())
            text += QStringLiteral(": No current record");
        else if (r->locationName.isEmpty())
            text += QStringLiteral(": ") + r->result;
        else
            text += QStringLiteral("[") + r->locationName + QStringLiteral("]: ") + r->result;
        auto *line = new QLabel(text, this);
        QPalette pal = line->palette();
        pal.setColor(QPalette::WindowText, colour);
        line->setPalette(pal);
        line->setFont(label->font());
        line->adjustSize();
        line->move(5, 5 + index * label->height());
        width = std::max(width, line->width() + 5);
        Lines.append(line);
        ++index;
    }
    QRect bounds(at, QSize(width, height));
    // screenAt returns null for a point outside the screens, hence the primary one as fallback. A
    // list reaching below the screen is moved up whole, keeping its height.
    if (const QScreen *screen =
            QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at) : QGuiApplication::primaryScreen()) {
        const int bottom = screen->geometry().bottom();
        if (bounds.bottom() > bottom)
            bounds.moveBottom(bottom);
    }
    setGeometry(bounds);
    show();
    raise();
}

// A release that opens the list is consumed and does not reach the label; other events pass
// through.
bool TvlmRecordsForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease)
        if (auto *label = qobject_cast<QLabel *>(watched))
            if (const s_registered *entry = find(label); entry && entry->clickable) {
                ShowRecordList(label);
                return true;
            }
    return QWidget::eventFilter(watched, event);
}

void TvlmRecordsForm::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the widget's edge, so about half of its 10 pixels shows, matching the
    // 5 pixel inset of the lines.
    painter.setPen(QPen(kDarkBlue, 10));
    painter.drawRoundedRect(rect(), 10, 10);
}

// Only the line widgets go; the entries keep their records, so the next click can build the list
// again.
void TvlmRecordsForm::changeEvent(QEvent *event)
{
    // Losing the focus closes the pop-up and frees its lines.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) {
        FreeLines();
        close();
    }
    QWidget::changeEvent(event);
}
