#pragma once

// The consolidated view's column header: each time and split column's
// collapse button ("-" or "+") is drawn at the right of its header cell,
// beside the column's text, which stays the text alone (a collapsed
// column shows its button only).

#include <QHeaderView>

class SavedConsolidatedHeader : public QHeaderView
{
    Q_OBJECT
  public:
    static constexpr int ButtonSize = 15;

    explicit SavedConsolidatedHeader(QWidget *parent = nullptr);

  protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};
