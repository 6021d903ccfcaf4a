// Helpers of the settings screen that other screens call: the age group and
// gender boxes.

#include "settings/vlmSettings.h"

#include "members/vlmMemberData.h"
#include "settings/SettingsMemberLabelScan.h"

#include <QComboBox>

namespace {

// The distinct non-empty texts of one member field, compared ignoring case,
// in member order.
QStringList DistinctMemberTexts(QString s_member_data::*field)
{
    if (!vlmMemberDataForm)
        return {};
    DistinctTextCollector texts;
    const QList<s_member_data_ptr> &members = vlmMemberDataForm->MemberList;
    const qsizetype count = qMin(qsizetype(qMax(vlmMemberDataForm->MemberCount, 0)), members.size());
    for (qsizetype i = 0; i < count; ++i)
        if (const s_member_data *m = members.at(i).get())
            texts.add(m->*field);
    return texts.texts();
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

QStringList TvlmSettingsForm::AgeGroupLabels(QStringList ages)
{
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
    return ages;
}

QStringList TvlmSettingsForm::GenderLabels(QStringList genders)
{
    genders.sort(Qt::CaseInsensitive);
    if (genders.isEmpty())
        genders = {QStringLiteral("F"), QStringLiteral("M")};
    return genders;
}

void TvlmSettingsForm::FillAgeGroupCombo(QComboBox *combo)
{
    if (combo)
        FillKeepingText(combo, AgeGroupLabels(DistinctMemberTexts(&s_member_data::agegroup)));
}

void TvlmSettingsForm::FillGenderCombo(QComboBox *combo)
{
    if (combo)
        FillKeepingText(combo, GenderLabels(DistinctMemberTexts(&s_member_data::gender)));
}
