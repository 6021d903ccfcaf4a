#pragma once

// The action row below the saved-events screen's grids. Each button is
// hidden until the shown entry offers its action; the screen answers the
// clicks.

#include <QWidget>

class QHBoxLayout;
class QPushButton;

class TSavedRacePrintActions : public QWidget
{
    Q_OBJECT
  public:
    explicit TSavedRacePrintActions(QWidget *owner);

    QPushButton *ButtonPrint = nullptr;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QHBoxLayout *m_row = nullptr;
};
