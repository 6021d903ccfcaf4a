#pragma once

// The messages of the saved-events screen: the lock of a race that is still
// racing or edited elsewhere (a click offers to unlock it), the notice that
// the day file grew and was read again, and the last tag of the desktop
// reader.

#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;
class TClickImage;

class TSavedRaceNotices : public QWidget
{
    Q_OBJECT
  public:
    explicit TSavedRaceNotices(QWidget *owner);

    // "Racing" and "Editing" show their lock message; any other text hides it.
    // True when the race is not locked.
    bool ShowLock(const QString &lockText);
    void HideLock();
    // Added to a shown lock message while the race holds changes that wait
    // for the unlock.
    void ShowChangesWait(bool waiting);
    // "File has changed and has been refreshed" for 4 seconds.
    void ShowRefreshed();
    void HideFileMessages();
    // The tag and when it came, for 7 seconds.
    void ShowTag(const QString &tag, const QString &timeText);

    TClickImage *Locked = nullptr;
    QLabel *LabelLocked = nullptr;
    TClickImage *Refresh = nullptr;
    QLabel *LabelRefresh = nullptr;
    QLabel *LabelRFIDIn = nullptr;
    QLineEdit *EditRFIDIn = nullptr;
    QTimer *TimerHideInfo = nullptr;
    QTimer *TimerHideRFIDTag = nullptr;

  signals:
    void UnlockClicked();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QString m_lockCaption;
};
