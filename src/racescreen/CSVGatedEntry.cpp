// The member lookup and the entry warnings of a gated race lane.

#include "racescreen/CSVGatedEntry.h"

#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"

#include <QColor>
#include <QPainter>
#include <QRect>

namespace {

// Reads one switch of the registry form, picked by a pointer to member. It gives false while
// TRegForm is null, so no warning is asked then.
bool setting(bool TTRegForm::*field)
{
    return TRegForm && TRegForm->*field;
}

} // namespace

GatedMemberFound GatedLookupMember(const QString &text)
{
    GatedMemberFound m;
    // With no member form or an empty text, found stays false and the text is only sorted: "17"
    // becomes the number, "-5" or "Ann" the name. The text itself is kept, so "007" keeps its
    // zeros.
    if (!vlmMemberDataForm || text.isEmpty()) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        if (ok && v >= 0)
            m.number = text;
        else
            m.name = text;
        return m;
    }
    // These four only receive results that GatedMemberFound has no field for.
    QString rfid, course, category, wave;
    m.found = vlmMemberDataForm->LookupMember(text, m.guid, rfid, m.number, m.name, m.age, m.gender, m.club, course,
                                              category, wave);
    return m;
}

bool GatedEntryChecksOn()
{
    // ShowAgeGender counts here although GatedConfirmMemberEntry asks nothing because of it.
    return setting(&TTRegForm::WarnMultiple) || setting(&TTRegForm::WarnUnknown) ||
           setting(&TTRegForm::WarnAgeGender) || setting(&TTRegForm::ShowAgeGender);
}

bool GatedConfirmMemberEntry(const s_csv_gated &race, const QList<int> &otherLanes, const GatedMemberFound &m,
                             bool lanesAsQuestion, bool &lanesAsked, QWidget *parent)
{
    lanesAsked = false;
    // An unknown member is settled by this one question and isn't compared with the other lanes.
    if (!m.found) {
        return !setting(&TTRegForm::WarnUnknown) ||
               DialogGateway::message(QStringLiteral("New member entry is not a known member\n\nDo you want "
                                                     "to enter this member into the race?"),
                                      QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                      DialogGateway::Icon::Warning, parent) == QMessageBox::Yes;
    }
    const bool byNumber = !m.number.isEmpty();
    const QString key = byNumber ? m.number : m.name;
    // An empty key would equal the empty cell of an unfilled lane and raise a false duplicate
    // question.
    if (key.isEmpty())
        return true;
    bool match = false;
    bool mismatch = false;
    // Keeps the duplicate question to one per entry, however many lanes hold the key; after a Yes
    // the loop goes on for the age/gender comparison.
    bool duplicateAsked = false;
    for (int other : otherLanes) {
        if (other < 1 || other > GATED_LANE_LAST)
            continue;
        const s_csv_gated_row &o = race.line[GATED_HEAD_LINE + other];
        if (setting(&TTRegForm::WarnMultiple) && !duplicateAsked && o[byNumber ? GATED_ATHLETE : GATED_NAME] == key) {
            duplicateAsked = true;
            if (!DialogGateway::askYesNo(QStringLiteral("Multiple entries for user #") + key +
                                             QStringLiteral("\n\nDo you want to enter this member "
                                                            "into the race multiple times?"),
                                         QString(), parent))
                return false;
        }
        // A match needs age and gender both filled and equal; one filled field that differs is a
        // mismatch. For a member 12/F, lanes 12/F and 13/M set both flags and nothing is asked,
        // while 13/M alone leads to the question.
        if (!o[GATED_AGE].isEmpty() && o[GATED_AGE] == m.age && !o[GATED_GENDER].isEmpty() &&
            o[GATED_GENDER] == m.gender)
            match = true;
        if ((!o[GATED_AGE].isEmpty() && o[GATED_AGE] != m.age) ||
            (!o[GATED_GENDER].isEmpty() && o[GATED_GENDER] != m.gender))
            mismatch = true;
    }
    if (setting(&TTRegForm::WarnAgeGender) && mismatch && !match) {
        // Set before the dialog opens, so the caller sees it after either answer.
        lanesAsked = true;
        return DialogGateway::message(QStringLiteral("New member entry does not match currently entered age/gender "
                                                     "combinations\n\nDo you want to enter this member into the race?"),
                                      QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                      lanesAsQuestion ? DialogGateway::Icon::Question
                                                      : DialogGateway::Icon::Information,
                                      parent) == QMessageBox::Yes;
    }
    return true;
}

void PaintAwaitingEntryCell(QPainter &painter, const QRect &rect, const QString &text, const QColor &textColour)
{
    painter.save();
    painter.setPen(textColour);
    painter.drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.setPen(QColor(75, 172, 198));
    // A brush left on the painter would fill the rectangle over the text just drawn.
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's width and height: a 100 by 20
    // cell is drawn as 99 by 19 to stay inside.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}
