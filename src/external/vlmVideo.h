#pragma once

// The finish video window: live preview, review of the processed frames with
// the finisher marks under the frame slider, Save and Delete, progress, and
// the configuration panel (automatic action, manual camera and mode). The
// recorder's logic is TVideoRecorder; the window shows what it reports and
// hands it the race screen's calls and the user's clicks.

#include "external/VideoRecorder.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class TClickImage;
class THVImageButton;
class TWindowShell;

class TvlmVideoForm : public QWidget
{
    Q_OBJECT

  public:
    explicit TvlmVideoForm(QWidget *owner = nullptr);
    ~TvlmVideoForm() override;

    TVideoRecorder *Recorder = nullptr;

    // Race screen calls.
    void StartStreaming() { Recorder->StartStreaming(); }
    void StartCapture() { Recorder->StartCapture(); }
    void FinishCapture() { Recorder->FinishCapture(); }
    void ResetStreaming() { Recorder->ResetStreaming(); }
    void StopStreaming() { Recorder->StopStreaming(); }
    void LoadFinishTimes() { Recorder->LoadFinishTimes(); }
    void CompleteRace() { Recorder->CompleteRace(); }
    void SetBorderless();

    // Review.
    void ShowFrame();
    void ShowReviewControls(bool on);
    void ShowProgress(bool on);
    void ShowAutoSave();
    void FillCameraList();
    void FillCameraModes();
    static void ShowVideoError(const QString &text, int code);

    int current_frame = 0;

    // Controls (names as the window's parts are known).
    QLabel *LabelStatus = nullptr;
    QPushButton *ButtonConfigure = nullptr;
    QLabel *ImagePreview = nullptr;
    TClickImage *ButtonPrevFrame = nullptr;
    TClickImage *ButtonPlay = nullptr;
    TClickImage *ButtonNextFrame = nullptr;
    THVImageButton *ButtonSave = nullptr;
    THVImageButton *ButtonDelete = nullptr;
    QSlider *TrackBar = nullptr;
    QWidget *MarksStrip = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QLabel *LabelFPS = nullptr;
    QGroupBox *GroupBoxConfiguration = nullptr;
    QCheckBox *CheckBoxAutoSave = nullptr;
    QRadioButton *RadioButtonSave = nullptr;
    QRadioButton *RadioButtonDelete = nullptr;
    QCheckBox *CheckBoxManualCamera = nullptr;
    QComboBox *ComboBoxCameraName = nullptr;
    QComboBox *ComboBoxCameraSize = nullptr;
    QPushButton *ButtonCloseConfiguration = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonMinimize = nullptr;
    QTimer *TimerInfo = nullptr;
    QTimer *TimerPreview = nullptr;
    QTimer *TimerBuffer = nullptr;
    QTimer *TimerPlay = nullptr;
    QTimer *TimerInit = nullptr;
    QTimer *TimerCanConfigure = nullptr;

    // Handlers.
    void ButtonPrevFrameClick();
    void ButtonNextFrameClick();
    void ButtonPlayClick();
    void TrackBarChange(int position);
    void TimerPlayTimer();
    void ButtonSaveClick();
    void ButtonDeleteClick();
    void ButtonConfigureClick();
    void ButtonCloseConfigurationClick();
    void CheckBoxAutoSaveClick();
    void RadioButtonSaveDeleteClick();
    void CheckBoxManualCameraClick();
    void ComboBoxCameraNameChange(int index);
    void ComboBoxCameraSizeChange(int index);
    void TimerCanConfigureTimer();
    void TimerPreviewTimer();

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    void PlaceTriggerMarks();
    void DrawPlayButton();
    TWindowShell *Shell = nullptr;
    QList<QLabel *> MarkLabels;
    bool Playing = false;
};

extern TvlmVideoForm *vlmVideoForm;

class TvlmDrovoraForm;
// Connects the race screen's video calls and callbacks to the window.
void InstallFinishVideoLinks(TvlmDrovoraForm *raceScreen);
