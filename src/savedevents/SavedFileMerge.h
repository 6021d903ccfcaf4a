#pragma once

// The saved-events screen's way to the file consolidator: the race files of
// the finish computer and of the checkpoint computers are merged there, and
// the merged race is written to a race file the user names.

#include <QPushButton>

class TSavedFileMerge : public QPushButton
{
    Q_OBJECT
  public:
    explicit TSavedFileMerge(QWidget *owner);

    // Opens the consolidator; after its Finish asks where the merged race
    // goes and writes it there. True when a merged race was written.
    bool Run();

  protected:
    void showEvent(QShowEvent *event) override;
};
