// Helpers of the settings screen that other screens call: the age group and
// gender boxes.

#include "settings/vlmSettings.h"

#include "members/vlmMemberData.h"

#include <QComboBox>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>

namespace {

// The distinct non-empty texts of one member field, compared ignoring case,
// in member order.
QStringList DistinctMemberTexts(QString s_member_data::*field)
{
    QStringList texts;
    QSet<QString> seen;
    // A big centre has a handful of distinct texts among many members, and
    // the store shares one copy of each among its members: a text whose
    // copy was met before is passed on its address alone, without hashing
    // it; a text met before exactly is passed without folding its case.
    QVarLengthArray<std::pair<const QChar *, qsizetype>, 32> metCopies;
    QSet<QString> met;
    if (!vlmMemberDataForm)
        return texts;
    const QList<s_member_data_ptr> &members = vlmMemberDataForm->MemberList;
    const qsizetype count = qMin(qsizetype(qMax(vlmMemberDataForm->MemberCount, 0)), members.size());
    for (qsizetype i = 0; i < count; ++i) {
        const s_member_data *m = members.at(i).get();
        if (!m)
            continue;
        const QString &text = m->*field;
        if (text.isEmpty())
            continue;
        const std::pair<const QChar *, qsizetype> copy{text.constData(), text.size()};
        if (std::find(metCopies.cbegin(), metCopies.cend(), copy) != metCopies.cend())
            continue;
        if (metCopies.size() < metCopies.capacity())
            metCopies.append(copy);
        if (met.contains(text))
            continue;
        met.insert(text);
        const QString folded = text.toLower();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        texts << text;
    }
    return texts;
}

void FillKeepingText(QComboBox *combo, QStringList list)
{
    const QString noted = combo->currentText();
    list.prepend(QStringLiteral("Mix"));
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(list);
    const int at = combo->findText(noted);
    combo->setCurrentIndex(at >= 0 ? at : 0);
}

} // namespace

void TvlmSettingsForm::FillAgeGroupCombo(QComboBox *combo)
{
    if (!combo)
        return;
    QStringList ages = DistinctMemberTexts(&s_member_data::agegroup);
    // By value; a text that is no number counts as 0, so "Open" comes first.
    auto value = [](const QString &t) {
        bool ok = false;
        const int v = t.toInt(&ok);
        return ok ? v : 0;
    };
    for (int i = 0; i < ages.size(); ++i)
        for (int j = i + 1; j < ages.size(); ++j)
            if (value(ages.at(j)) < value(ages.at(i)))
                ages.swapItemsAt(i, j);
    if (ages.isEmpty()) {
        for (int a = 5; a <= 17; ++a)
            ages << QString::number(a);
        ages << QStringLiteral("Open");
    }
    FillKeepingText(combo, ages);
}

void TvlmSettingsForm::FillGenderCombo(QComboBox *combo)
{
    if (!combo)
        return;
    QStringList genders = DistinctMemberTexts(&s_member_data::gender);
    genders.sort(Qt::CaseInsensitive);
    if (genders.isEmpty())
        genders = {QStringLiteral("F"), QStringLiteral("M")};
    FillKeepingText(combo, genders);
}
