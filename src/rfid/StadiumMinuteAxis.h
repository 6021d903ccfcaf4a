#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QCategoryAxis;

// The time axis of the stadium's charts: one point a minute, labelled with
// its minute. A whole day has 1,440 minutes; a label item for each made a
// loaded day take seconds to open and could not be read anyway, so only
// about MaxLabels evenly spaced minutes carry their label.
class TStadiumMinuteAxis
{
  public:
    static constexpr int MaxLabels = 24;

    void attach(QCategoryAxis *axis);
    // Adds the points' labels (in order) and updates the axes in one step.
    void append(const QStringList &labels);
    void clear();
    int count() const { return int(m_labels.size()); }
    // The minutes that carry their label now, in order.
    QStringList shownLabels() const;

  private:
    int step() const;
    void rebuild();

    QList<QCategoryAxis *> m_axes;
    QStringList m_labels;
    QSet<QString> m_used;
    int m_step = 1;
};
