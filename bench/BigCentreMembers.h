#pragma once

// A big centre's members as a download leaves them: numbers not in order,
// shared club, gender, age and status texts, the category the age group's
// text (the fields a download fills; the rest stay empty).

#include "members/vlmMemberData.h"

#include <QList>
#include <QStringList>

inline QList<s_member_data_ptr> BigCentreMembers(int count)
{
    const QStringList clubs{"Harbour", "Hillside", "Riverside", "Northgate", "Bayview"};
    const QStringList ages{"8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "Open"};
    const QString status = QStringLiteral("Active");
    QList<s_member_data_ptr> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto m = NewMember();
        const int number = int((quint64(i) * 7919u) % quint64(count)) + 1;
        m->membershipnumber = QString::number(number);
        m->guid = QStringLiteral("guid-%1").arg(number);
        m->firstname = QStringLiteral("First%1").arg(number % 997);
        m->surname = QStringLiteral("Surname%1").arg(number);
        m->club = clubs.at(number % clubs.size());
        m->gender = number % 2 ? QStringLiteral("M") : QStringLiteral("F");
        m->agegroup = ages.at(number % ages.size());
        m->Category = m->agegroup;
        m->status = status;
        m->rfid = QStringLiteral("E20000172211014418%1").arg(number, 6, 10, QLatin1Char('0'));
        list << m;
    }
    return list;
}
