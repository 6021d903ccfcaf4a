#pragma once

#include "members/vlmMemberData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// A downloaded member list being merged into the member store away from the
// user-interface thread. The worker reads the store's members as they were
// when the merge began (the store lets nothing change them meanwhile) and
// writes only the fields below the inputs; the store then takes the result
// in one step.
struct TMemberListMerge
{
    // --- Inputs, set on the user-interface thread ---------------------------
    // The store's list when the merge began (the same list data).
    QList<s_member_data_ptr> Live;
    std::array<QStringList, 9> Columns;
    s_member_data Blank;
    QString Path;
    // False when member_list.dat must not be written (a file that could not
    // be read could not be kept aside).
    bool Write = true;
    std::function<void()> Applied;
    // Not a download: member_list.dat at Path is read into Read (and its
    // indexes into Index) instead.
    bool Load = false;

    // --- Result, set by the worker -----------------------------------------
    // A member of Live matched by a row. `Values`: what it holds after the
    // merge when any of its saved fields change; null when only the fields
    // that are never saved are reset to Blank's.
    struct Update
    {
        int Position = 0;
        s_member_data_ptr Values;
    };
    QList<Update> Updates;
    // The list after the merge: Live's members (the same records, which
    // take the Updates when applied), then the new ones in row order. Built
    // here, so that the store takes it in one exchange.
    QList<s_member_data_ptr> Merged;
    TvlmMemberDataForm::Indexes Index;
    bool Saved = false;
    TvlmMemberDataForm::MemberListRead Read;
};
