#pragma once

// The overlay of the setup screen's first-run tour: a greyed copy of the
// screen, copies of the control being explained placed over the real ones,
// a framed popup with its text and arrow, six step markers with clickable
// covers, and "Skip". The screen decides which step shows; the overlay only
// reports the clicks.

#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class TClickImage;

class TSetupTourPanel : public QWidget
{
    Q_OBJECT

  public:
    explicit TSetupTourPanel(QWidget *owner = nullptr);

    QLabel *Image1 = nullptr; // the screen as it was when the tour started
    QLabel *Image2 = nullptr; // the disabled-unit picture stretched over it
    QLabel *LabelHint = nullptr;
    QLabel *ImageComboBox = nullptr;
    QLabel *Image3 = nullptr;
    QLabel *LabelNumberOfLanes2 = nullptr;
    QComboBox *ComboBoxNumberOfLanes2 = nullptr;
    QLabel *LabelStartLane2 = nullptr;
    QComboBox *ComboBoxStartLane2 = nullptr;
    QPushButton *ButtonRace2 = nullptr;

    QWidget *PanelPopup = nullptr;
    QLabel *ImagePopupBG = nullptr;
    std::array<QLabel *, 4> PopupCorners{};  // top left, top right, bottom left, bottom right
    std::array<QWidget *, 4> PopupBorders{}; // top, bottom, left, right
    QLabel *LabelPopup = nullptr;
    QLabel *HintArrowLeft = nullptr;
    QLabel *HintArrowTop = nullptr;
    QLabel *HintArrowBottom = nullptr;

    std::array<QLabel *, 6> Tabs{};
    std::array<TClickImage *, 6> ShowTabs{};
    TClickImage *LabelSkip = nullptr;

    // Sizes the popup and lays its frame, text and background out inside.
    void SizePopup(int height, int width);
    // The copy controls, the hint, the popup and its arrows.
    QList<QWidget *> StepControls() const;

  signals:
    // A click on the overlay, its pictures, the popup or the texts, or a
    // mouse-down on the race button's copy.
    void Clicked();
    // The cover of marker `step` (1-6) was clicked.
    void TabClicked(int step);
    void SkipClicked();

  protected:
    void mousePressEvent(QMouseEvent *event) override;
};
