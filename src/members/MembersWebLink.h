#pragma once

#include "members/vlmMemberDataCentre.h"

#include <QtGlobal>

#include <functional>

// The web client's side of the member stores: the stores publish their counts
// to it and keep the centre's options in it. The web client fills this when
// it is created; left empty, the stores work alone (counts go nowhere, and
// there are no options to load or save).
struct TMembersWebLink
{
    std::function<void(qint32)> PublishMemberCount;
    std::function<void(qint32)> PublishPBCount;
    std::function<void(qint32)> PublishRecordCount;
    // The options the web client keeps; null while there is no web client.
    std::function<s_centre_options *()> CentreOptions;
    // The location of the last event of today's list with this type, age and
    // gender; empty when there is none.
    std::function<QString(const QString &event, const QString &age, const QString &gender)> TodayEventLocation;
};

extern TMembersWebLink MembersWebLink;
