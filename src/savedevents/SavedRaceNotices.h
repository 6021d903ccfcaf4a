#pragma once

// The messages of the saved-events screen: the lock of a race that is still
// racing or edited elsewhere (a click offers to unlock it), the notice that
// the day file grew and was read again, the races of a day file that cannot
// be read, and the last tag of the desktop reader.

#include <QSet>
#include <QWidget>

struct s_race_list;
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
    // "File has changed and has been refreshed" for 4 seconds.
    void ShowRefreshed();
    void HideFileMessages();
    // Names the races of a day file that cannot be read (they are not
    // listed, and stay in the file as they are), each once per file.
    void TellUnreadable(const QString &dayFile, const s_race_list &day);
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
    QSet<QString> m_toldUnreadable;
};
