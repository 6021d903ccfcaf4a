#pragma once

#include "racescreen/RaceDialogFrame.h"

#include "race/RaceData.h"

#include <QStringList>

#include <array>

class QLabel;
class QLineEdit;
class THVStringGrid;
class TClickImage;

// Where the members of the current race were last seen: per member and
// place the record with the highest lap there, "In" or "Out". Narrowed by the
// places chosen, the IN and OUT views and a search text; resizable.
class TvlmMemberInOutForm : public RaceDialogFrame
{
    Q_OBJECT
  public:
    static constexpr int PlaceCount = 8; // the finish, then checkpoints 1 to 7

    explicit TvlmMemberInOutForm(QWidget *owner = nullptr);
    ~TvlmMemberInOutForm() override;

    // Opens the list for one place (0 the finish) with the race's records.
    void ShowCheckpoint(const TriggerList *records, int place, bool inView);
    void RefreshMembers();
    void ApplyView();
    void ApplyFilters();
    void InClick();
    void OutClick();
    void CPGridClick(int col);
    void EditFilterChange();
    void ButtonCloseClick();
    void ButtonMaximizeClick() { ToggleMaximised(); }
    void ButtonMinimizeClick();

    // The caller writes the place names before each opening.
    std::array<QString, PlaceCount> PlaceNames;
    std::array<bool, PlaceCount> PlaceSelected{};
    int PlaceIndex = 0;
    bool InView = true;
    bool OutView = false;

    QLabel *LabelTitle = nullptr;
    QLineEdit *EditFilter = nullptr;
    TClickImage *ButtonIn = nullptr;
    QLabel *LabelInTitle = nullptr;
    QLabel *LabelInCount = nullptr;
    TClickImage *ButtonOut = nullptr;
    QLabel *LabelOutTitle = nullptr;
    QLabel *LabelOutCount = nullptr;
    THVStringGrid *CPGrid = nullptr;
    THVStringGrid *MemberGrid = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonMinimize = nullptr;

    // The record a member row refers to.
    TriggerRef RowRecord(int row) const;
    // The search text marked in a cell (empty when none).
    QString Highlight(int col, int row) const;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void LayoutGrids();
    void DrawViewPictures();
    const TriggerList *FRecords = nullptr;
    TriggerList FRows; // by member row - 1
};

extern TvlmMemberInOutForm *vlmMemberInOutForm;
