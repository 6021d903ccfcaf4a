/*
 * Lowers the soft file-size limit of the process for one object's lifetime, then puts the earlier
 * limit and SIGXFSZ handling back.
 */
#include "FileGrowthLimit.h"

#include <csignal>
#include <sys/resource.h>

namespace TestSupport {

FileGrowthLimit::FileGrowthLimit(qint64 maxBytes)
{
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return;
    m_savedCur = qint64(saved.rlim_cur);
    m_savedMax = qint64(saved.rlim_max);
    // A write past the limit raises SIGXFSZ, which would end the process.
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops; the hard one stays, so the destructor may raise the soft one
    // again without privileges.
    small.rlim_cur = rlim_t(maxBytes);
    m_set = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileGrowthLimit::~FileGrowthLimit()
{
    if (m_set) {
        rlimit saved{};
        saved.rlim_cur = rlim_t(m_savedCur);
        saved.rlim_max = rlim_t(m_savedMax);
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    std::signal(SIGXFSZ, m_savedHandler ? m_savedHandler : SIG_DFL);
}

} // namespace TestSupport
