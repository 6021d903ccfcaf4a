#pragma once

#include <QByteArray>
#include <QString>

// A member-list reply of `count` members as the service sends it, with the
// nine keys the client keeps and one it ignores, for the large-reply tests
// and benchmarks. Member i has GUID ...-<i as 12 digits>, number 1000 + i.
inline QByteArray memberListReply(int count)
{
    QByteArray out = "[";
    out.reserve(qsizetype(count) * 340 + 2);
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += QStringLiteral("{\"memberGuid\": \"6d8a7db5-1954-5b7c-8692-%1\", \"memberID\": \"%2\", "
                              "\"ageGroup\": \"%3\", \"gender\": \"%4\", \"firstname\": \"First%2\", "
                              "\"surname\": \"Surname%2\", \"club\": \"Riverside Athletics Club\", "
                              "\"rfid\": \"E20000172211%2\", \"status\": \"Active\", \"email\": null}")
                   .arg(i, 12, 10, QLatin1Char('0'))
                   .arg(1000 + i)
                   .arg(5 + i % 60)
                   .arg(i % 2 ? QStringLiteral("M") : QStringLiteral("F"))
                   .toUtf8();
    }
    out += ']';
    return out;
}
