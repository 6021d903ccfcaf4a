#pragma once

#include "members/vlmMemberData.h"

// One text field of the member record, plain or compact, for the tables of
// fields that the member files and the check-in screens go through.
class TMemberField
{
  public:
    constexpr TMemberField(QString s_member_data::*text) : m_text(text) {}
    constexpr TMemberField(TCompactText s_member_data::*compact) : m_compact(compact) {}

    const QString &of(const s_member_data &m) const { return m_text ? m.*m_text : (m.*m_compact).text(); }
    void set(s_member_data &m, const QString &value) const
    {
        if (m_text)
            m.*m_text = value;
        else
            m.*m_compact = value;
    }
    bool operator==(const TMemberField &) const = default;

  private:
    QString s_member_data::*m_text = nullptr;
    TCompactText s_member_data::*m_compact = nullptr;
};
