#pragma once

#include <QColor>
#include <QWidget>

// A filled circle (a lamp) in a brush colour that its user sets.
class TShape : public QWidget
{
    Q_OBJECT
  public:
    explicit TShape(QWidget *owner = nullptr);

    QColor BrushColor() const { return FBrush; }
    void SetBrushColor(const QColor &colour);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QColor FBrush = QColor(192, 192, 192);
};
