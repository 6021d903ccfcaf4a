#pragma once

// The action buttons of the saved-events screen below its header (the
// results upload and the handicap download) and the progress panel that
// long work shows over the grid area.

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class TSavedRaceActions : public QWidget
{
    Q_OBJECT
  public:
    // The panel is made a child of `gridArea` and centred over it.
    TSavedRaceActions(QWidget *owner, QWidget *gridArea);

    // Shows the panel with the text, 60 pixels high: a bar running to
    // `maximum` (0: the marquee) at position 0.
    void ShowProgress(const QString &text, int maximum);
    void SetProgress(const QString &text, int position);
    void HideProgress();
    // For the race-list entry shown: "Upload All" alone on the missing
    // entries, "Upload" and "Update HC" on a race with time records, neither
    // on the summaries or on a race without records.
    void ShowFor(bool dayEntry, bool raceWithRecords);

    QPushButton *ButtonUpload = nullptr;
    QPushButton *ButtonUpdate = nullptr;
    QFrame *PanelProgress = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void centrePanel();
    QWidget *m_gridArea = nullptr;
};
