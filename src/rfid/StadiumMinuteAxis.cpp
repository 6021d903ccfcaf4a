#include "rfid/StadiumMinuteAxis.h"

#include <QCategoryAxis>

void TStadiumMinuteAxis::attach(QCategoryAxis *axis)
{
    // Each label stands at its own minute; the first minute is 0.
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(-1);
    axis->setRange(0, 1);
    m_axes.append(axis);
}

int TStadiumMinuteAxis::step() const
{
    return qMax(1, int((m_labels.size() + MaxLabels - 1) / MaxLabels));
}

QStringList TStadiumMinuteAxis::shownLabels() const
{
    QStringList out;
    for (qsizetype i = 0; i < m_labels.size(); i += m_step)
        out << m_labels.at(i);
    return out;
}

void TStadiumMinuteAxis::append(const QStringList &labels)
{
    if (labels.isEmpty())
        return;
    const qsizetype first = m_labels.size();
    for (const QString &label : labels) {
        // A category axis needs distinct labels; a repeated minute gets a blank.
        QString unique = label;
        while (m_used.contains(unique))
            unique += QLatin1Char(' ');
        m_used.insert(unique);
        m_labels.append(unique);
    }
    const int wanted = step();
    if (wanted != m_step) {
        m_step = wanted;
        rebuild();
        return;
    }
    for (QCategoryAxis *axis : std::as_const(m_axes)) {
        for (qsizetype i = first; i < m_labels.size(); ++i)
            if (i % m_step == 0)
                axis->append(m_labels.at(i), qreal(i));
        axis->setRange(0, qMax<qreal>(1, qreal(m_labels.size() - 1)));
    }
}

void TStadiumMinuteAxis::rebuild()
{
    for (QCategoryAxis *axis : std::as_const(m_axes)) {
        for (const QString &label : axis->categoriesLabels())
            axis->remove(label);
        for (qsizetype i = 0; i < m_labels.size(); i += m_step)
            axis->append(m_labels.at(i), qreal(i));
        axis->setRange(0, qMax<qreal>(1, qreal(m_labels.size() - 1)));
    }
}

void TStadiumMinuteAxis::clear()
{
    m_labels.clear();
    m_used.clear();
    m_step = 1;
    rebuild();
}
