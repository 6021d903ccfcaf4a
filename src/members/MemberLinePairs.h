#pragma once

// The pairs of a check-in member line (TvlmMemberDataForm::MemberToText's
// form), read without copying the line at each field.

#include "members/vlmMemberData.h"

#include <QByteArray>
#include <QByteArrayView>

// Calls `pair(key, value)` for each key/value pair of a decoded record text
// up to its "endOfMember", the fields split at commas with a trailing CR LF
// dropped from each, as clFile::NextCsvField splits them.
template <typename Pair> void ForEachMemberPair(QByteArrayView text, Pair pair)
{
    const auto cut = [&text] {
        const qsizetype comma = text.indexOf(',');
        QByteArrayView field = comma >= 0 ? text.first(comma) : text;
        text = comma >= 0 ? text.sliced(comma + 1) : QByteArrayView();
        if (field.size() >= 2 && field.endsWith("\r\n"))
            field.chop(2);
        return field;
    };
    while (!text.isEmpty()) {
        const QByteArrayView key = cut();
        if (key == "endOfMember")
            break;
        pair(key, cut());
    }
}

// Only the tag, GUID and number of a check-in member line, as
// TvlmMemberDataForm::MemberFromText reads them.
s_member_data MemberKeysFromText(const QByteArray &line);
