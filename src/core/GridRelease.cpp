#include "core/GridRelease.h"

#include <algorithm>

TGridRelease::TGridRelease(QTableWidget *grid) : m_grid(grid) {}

TGridRelease::~TGridRelease()
{
    delete m_grid.data();
}

int TGridRelease::Rows() const
{
    return m_grid ? m_grid->rowCount() : 0;
}

bool TGridRelease::Step(int rows)
{
    if (!m_grid)
        return true;
    // Rows go from the end, where no row after them moves; the merges in
    // them go with them.
    const int left = std::max(0, m_grid->rowCount() - std::max(1, rows));
    m_grid->setRowCount(left);
    if (left > 0)
        return false;
    delete m_grid.data();
    return true;
}
