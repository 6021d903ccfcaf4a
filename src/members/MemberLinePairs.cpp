/*
 * Decodes one member line and walks its key/value pairs, keeping the three identifying fields in a
 * fresh record and passing over the other keys. When a key comes twice, the later value stands.
 */
#include "members/MemberLinePairs.h"

s_member_data MemberKeysFromText(const QByteArray &line)
{
    s_member_data keys;
    ForEachMemberPair(TvlmMemberDataForm::DecodeDataLine(line), [&keys](QByteArrayView key, QByteArrayView value) {
        QString s_member_data::*field = key == "rfid"               ? &s_member_data::rfid
                                        : key == "guid"             ? &s_member_data::guid
                                        : key == "membershipnumber" ? &s_member_data::membershipnumber
                                                                    : nullptr;
        // An unlisted key gives a null member pointer, so its value is skipped.
        if (field)
            keys.*field = TvlmMemberDataForm::FieldText(QByteArray::fromRawData(value.data(), value.size()));
    });
    return keys;
}
