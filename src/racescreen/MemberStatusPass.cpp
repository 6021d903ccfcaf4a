/*
 * Gives the store's members their racestatus in two phases: a base code from the checked-in test,
 * then the codes the race records lay over it. Start hands step to the slicer, and step resumes at
 * m_member and m_record until both lists are through. Finish drives the same step without a
 * practical limit, and both ways close through ended.
 */
#include "racescreen/MemberStatusPass.h"

#include "core/TimeSlicer.h"
#include "members/vlmMemberData.h"

#include <limits>

TMemberStatusPass::TMemberStatusPass(QObject *parent) : QObject(parent), m_slicer(new TimeSlicer(this)) {}

TMemberStatusPass::~TMemberStatusPass() = default;

void TMemberStatusPass::Start(TvlmMemberDataForm *store, CheckedIn checkedIn, TriggerList records)
{
    m_slicer->Stop();
    m_store = store;
    m_checkedInNow = std::move(checkedIn);
    m_records = std::move(records);
    m_listSize = -1; // the first slice takes the list as it finds it
    if (!m_store)
        return;
    m_slicer->Start([this](qsizetype count) { return step(count); }, [this] { ended(); });
}

void TMemberStatusPass::Finish()
{
    if (!Running())
        return;
    m_slicer->Stop();
    if (step(std::numeric_limits<qsizetype>::max()))
        ended();
}

void TMemberStatusPass::Cancel()
{
    m_slicer->Stop();
    m_store = nullptr;
    m_checkedInNow = nullptr;
    m_checkedIn.reset();
    m_records.clear();
}

void TMemberStatusPass::ended()
{
    // Clearing first makes Running() false inside Done, so a pass that Done starts is not wiped
    // afterwards. The not-checked-in count survives.
    Cancel();
    if (Done)
        Done();
}

bool TMemberStatusPass::step(qsizetype count)
{
    const QList<s_member_data_ptr> &members = m_store->MemberList;
    if (m_listData != members.constData() || m_listSize != members.size() ||
        m_listChanges != m_store->ListChanges()) {
        // Read where it stands, not copied: a copy held across turns would
        // make the store's next change of its list copy it whole.
        m_listData = members.constData();
        m_listSize = members.size();
        m_listChanges = m_store->ListChanges();
        m_member = m_record = 0;
        m_notCheckedIn = 0;
        m_checkedIn = m_checkedInNow ? m_checkedInNow() : std::nullopt;
    }
    // Both loops share one budget: with count 100 and 70 members left, 30 records can follow. Null
    // entries use it up too.
    for (; m_member < m_listSize && count > 0; ++m_member, --count) {
        s_member_data *m = members.at(m_member).get();
        if (!m)
            continue;
        m->racestatus = 2;
        if (m_checkedIn && !(*m_checkedIn)(*m)) {
            m->racestatus = 4;
            ++m_notCheckedIn;
        }
    }
    // Records wait for the last member, since the loop above would overwrite their codes.
    for (; m_member == m_listSize && m_record < m_records.size() && count > 0; ++m_record, --count) {
        const TriggerRef &r = m_records.at(m_record);
        if (!r)
            continue;
        s_member_data_ptr m;
        if (!r->rfid.isEmpty())
            m = m_store->FindMemberByRFID(r->rfid);
        if (!m && !r->guid.isEmpty())
            m = m_store->FindMemberByGuid(r->guid);
        if (!m && !r->id.isEmpty())
            m = m_store->FindMemberByNumber(r->id);
        if (!m || m->racestatus == 4)
            continue;
        // Record order does not matter: sources 3, 0, 3 give 0, 1, 1.
        if (r->source == 0)
            m->racestatus = 1;
        else if (m->racestatus != 1)
            m->racestatus = 0;
    }
    return m_member == m_listSize && m_record == m_records.size();
}
