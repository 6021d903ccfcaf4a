/*
 * Measures how long input events waited, and keeps the age being handled in nested scopes that
 * each restore the outer one.
 */
#include "core/InputEventAge.h"

#include "platform/PlatformClock.h"

qint64 InputEventAge::ageOf(quint64 timestamp)
{
    if (timestamp == 0)
        return 0; // made by the program itself, not by the window system
    const qint64 difference = PlatformClock::tickMs() - qint64(timestamp);
    // With an offset of 500, a difference of 620 gives age 120, while 480 or 10501 becomes the new
    // offset with age 0.
    if (!m_known || difference < m_offset || difference - m_offset > MaxAgeMs) {
        m_offset = difference;
        m_known = true;
        return 0;
    }
    return difference - m_offset;
}

namespace {
qint64 s_handlingAge = 0; // user-interface thread only
} // namespace

InputEventAge &InputEventAge::instance()
{
    static InputEventAge age;
    return age;
}

qint64 InputEventAge::handlingAge()
{
    return s_handlingAge;
}

InputEventAge::Handling::Handling(qint64 ageMs) : m_outer(s_handlingAge)
{
    s_handlingAge = ageMs;
}

InputEventAge::Handling::~Handling()
{
    s_handlingAge = m_outer;
}
