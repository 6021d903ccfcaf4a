#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;

// The race number in the race screen's title, edited in place: a click on
// the title opens a small box over the number; leaving the box (Enter, a
// click elsewhere or on the title again) applies the number typed. A double
// click on the title still maximises the window.
class RaceNumberEdit : public QObject
{
  public:
    struct Host
    {
        std::function<QByteArray()> CurrentRaceId;
        // Applies a typed number (asking first when it is lower); false when
        // nothing changed.
        std::function<bool(const QString &)> ApplyNumber;
        std::function<void()> TitleDoubleClick;
    };

    RaceNumberEdit(QLabel *title, QLineEdit *box, Host host, QObject *parent);

    void LabelTitleClick();
    void EditRaceIDExit();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QLabel *m_title;
    QLineEdit *m_box;
    Host m_host;
};
