#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class TClickImage;

// The race screen's top band: the title, the window buttons along the right
// edge and the system buttons further left. The band is also where the
// borderless window is dragged, so it lets mouse presses on its background
// through to the window; the title itself takes clicks (the race-number
// edit) and double clicks (maximise).
class RaceTitleBar : public QWidget
{
    Q_OBJECT
  public:
    explicit RaceTitleBar(QWidget *parent = nullptr);

    static constexpr int ButtonSize = 50;

    QLabel *LabelTitle = nullptr;
    // The race-number box, placed over the number in the title while it is edited.
    QLineEdit *EditRaceID = nullptr;
    // Window buttons, right to left.
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonMinimize = nullptr;
    TClickImage *ButtonSettings = nullptr;
    TClickImage *ButtonAntenna = nullptr;
    QLabel *ButtonAntennaGPS = nullptr; // the hub's GPS mark on the antenna button
    TClickImage *ButtonHelp = nullptr;
    // System buttons, right to left after the window buttons.
    TClickImage *ButtonSavedEventsNew = nullptr;
    TClickImage *ButtonSystemStartLine = nullptr;
    TClickImage *ButtonSystemMemberStatus = nullptr;
    TClickImage *ButtonSystemConsolidated = nullptr;
    TClickImage *ButtonSystemVideo = nullptr;
    TClickImage *ButtonSystemCheckinFinish = nullptr;
    TClickImage *ButtonSystemSetup = nullptr;

    // Every picture button of the band.
    QList<TClickImage *> Buttons() const;
    // Places the buttons from the right edge; the setup button sits left of
    // the check-in finish button when that shows, else left of the video button.
    void PlaceButtons();

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
