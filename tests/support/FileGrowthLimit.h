#pragma once

#include <QtGlobal>

namespace TestSupport {

// While it lives, no file of this process may grow past `maxBytes`: a write
// across the limit writes the part that fits and reports no error, the next
// one fails, as on a nearly full disk.
class FileGrowthLimit
{
  public:
    explicit FileGrowthLimit(qint64 maxBytes);
    ~FileGrowthLimit();
    FileGrowthLimit(const FileGrowthLimit &) = delete;
    FileGrowthLimit &operator=(const FileGrowthLimit &) = delete;
    bool isSet() const { return m_set; }

  private:
    bool m_set = false;
    qint64 m_savedCur = 0;
    qint64 m_savedMax = 0;
    void (*m_savedHandler)(int) = nullptr;
};

} // namespace TestSupport
