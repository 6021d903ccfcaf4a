/*
 * Gathers the distinct gender and age group texts of a member list in slices. Start puts the list
 * and two collectors into a shared job, the slicer feeds members through them, and Finished
 * delivers the texts once the last slice is read.
 */
#include "settings/SettingsMemberLabelScan.h"

#include "core/TimeSlicer.h"
#include "members/vlmMemberData.h"

#include <algorithm>

void DistinctTextCollector::add(const QString &text)
{
    if (text.isEmpty())
        return;
    const std::pair<const QChar *, qsizetype> copy{text.constData(), text.size()};
    if (std::find(m_metCopies.cbegin(), m_metCopies.cend(), copy) != m_metCopies.cend())
        return;
    // Stops at the array's initial capacity, so the linear search above stays short; later copies
    // fall through to the m_met lookup.
    if (m_metCopies.size() < m_metCopies.capacity())
        m_metCopies.append(copy);
    if (m_met.contains(text))
        return;
    m_met.insert(text);
    if (m_cs == Qt::CaseSensitive) {
        m_texts << text;
        return;
    }
    // With case ignored, "M" then "m" keeps only "M": both fold to "m". The next "m" already stops
    // at m_met.
    const QString folded = text.toLower();
    if (m_folded.contains(folded))
        return;
    m_folded.insert(folded);
    m_texts << text;
}

struct SettingsMemberLabelScan::Job
{
    // A shared copy of the store's list: a list replaced meanwhile stays
    // whole here until the job ends (its newer scan reads the new one).
    QList<std::shared_ptr<s_member_data>> source;
    qsizetype count = 0;
    qsizetype read = 0;
    DistinctTextCollector genders;
    DistinctTextCollector ageGroups;
};

SettingsMemberLabelScan::SettingsMemberLabelScan(QObject *parent) : QObject(parent), Reader(new TimeSlicer(this)) {}

SettingsMemberLabelScan::~SettingsMemberLabelScan() = default;

void SettingsMemberLabelScan::Start(const QList<std::shared_ptr<s_member_data>> &list, qsizetype count)
{
    auto job = std::make_shared<Job>();
    job->source = list;
    // A count of 500 for a list of 300 reads 300, and a negative one reads none.
    job->count = qBound(qsizetype(0), count, list.size());
    m_job = job;
    const auto readSome = [job](qsizetype step) {
        const qsizetype end = qMin(job->read + step, job->count);
        for (; job->read < end; ++job->read) {
            if (const s_member_data *m = job->source.at(job->read).get()) {
                job->genders.add(m->gender);
                job->ageGroups.add(m->agegroup);
            }
        }
        return job->read >= job->count;
    };
    Reader->Start(readSome, [this, job] {
        // Cleared before the signal, so a slot finds Pending() false and may call Start without
        // its new job being wiped.
        m_job.reset();
        emit Finished(job->genders.texts(), job->ageGroups.texts(), job->count);
    });
}
