/*
 * Shows the live picture of the finish camera and lets the user step through, play, save or delete
 * a recorded finish. The recorder holds the frames and reports by signals, which the constructor
 * wires to the labels, slider, progress bar and timers. Showing the window opens the recorder and
 * starts TimerInit, which sets up the camera before the status and preview timers run; closing
 * stops them and closes the recorder. Slider, step buttons and play timer share current_frame.
 * InstallFinishVideoLinks lets a race screen drive the window through callbacks.
 */
#include "external/vlmVideo.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/THVImageButton.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "race/FinishVideoLinks.h"
#include "racescreen/vlmDrovora.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

// The constructor does not set this pointer. While it is null the race screen links do nothing.
TvlmVideoForm *vlmVideoForm = nullptr;

namespace {
const QColor MarkColour(21, 99, 156);

// The owner deletes the timer with itself; unless `on` is set the timer waits for a start call.
QTimer *makeTimer(QObject *owner, int interval, bool on = false)
{
    auto *t = new QTimer(owner);
    t->setInterval(interval);
    if (on)
        t->start();
    return t;
}
} // namespace

TvlmVideoForm::TvlmVideoForm(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("vlmVideoForm"));
    setWindowTitle(QStringLiteral("Finish Video"));
    // Without a system frame there is no title bar to drag, so the mouse handlers pass their
    // events to Shell and the title row carries its own window buttons.
    setWindowFlag(Qt::FramelessWindowHint);
    setMinimumSize(700, 500);
    resize(700, 571);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    Shell = new TWindowShell(this, true, false);
    Recorder = new TVideoRecorder(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 0, 20, 10);

    auto *title = new QHBoxLayout;
    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    QFont bold = LabelStatus->font();
    bold.setBold(true);
    LabelStatus->setFont(bold);
    QPalette statusPal = LabelStatus->palette();
    statusPal.setColor(QPalette::WindowText, MarkColour);
    LabelStatus->setPalette(statusPal);
    title->addWidget(LabelStatus, 1);
    ButtonConfigure = new QPushButton(QStringLiteral("Configure"), this);
    ButtonConfigure->setObjectName(QStringLiteral("ButtonConfigure"));
    title->addWidget(ButtonConfigure);
    auto picture = [this, title](const char *name, TImageList *Til::*list, const QString &text) {
        auto *b = new TClickImage(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(50, 50);
        b->setAlignment(Qt::AlignCenter);
        title->addWidget(b);
        Shell->BindPictureButton(b, list, text, [this] {
            if (QWidget *w = focusWidget())
                w->clearFocus();
        });
        return b;
    };
    ButtonMinimize = picture("ButtonMinimize", &Til::ButtonSystemMinimize, QStringLiteral("_"));
    ButtonMaximize = picture("ButtonMaximize", &Til::ButtonSystemMaximize, QStringLiteral("[]"));
    ButtonClose = picture("ButtonClose", &Til::ButtonSystemClose, QStringLiteral("X"));
    outer->addLayout(title);

    ImagePreview = new QLabel(this);
    ImagePreview->setObjectName(QStringLiteral("ImagePreview"));
    ImagePreview->setAlignment(Qt::AlignCenter);
    ImagePreview->setMinimumSize(320, 200);
    // With the Ignored policy the size of the pixmap does not count in the layout; otherwise each
    // scaled picture could push the window to a new size.
    ImagePreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    outer->addWidget(ImagePreview, 1);

    auto *review = new QHBoxLayout;
    auto media = [this, review](const char *name, const QString &text) {
        auto *b = new TClickImage(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setAlignment(Qt::AlignCenter);
        b->setFixedSize(100, 60);
        b->setFrameShape(QFrame::Box);
        review->addWidget(b);
        return b;
    };
    review->addStretch(1);
    ButtonPrevFrame = media("ButtonPrevFrame", QStringLiteral("<"));
    ButtonPlay = media("ButtonPlay", QStringLiteral("Play"));
    ButtonNextFrame = media("ButtonNextFrame", QStringLiteral(">"));
    review->addStretch(1);
    auto *saveDelete = new QVBoxLayout;
    ButtonSave = new THVImageButton(this);
    ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
    ButtonSave->SetCaption(QStringLiteral("Save"));
    ButtonSave->setFixedSize(100, 44);
    ButtonDelete = new THVImageButton(this);
    ButtonDelete->setObjectName(QStringLiteral("ButtonDelete"));
    ButtonDelete->SetType(BUTTON_TYPE_RED);
    ButtonDelete->SetCaption(QStringLiteral("Delete"));
    ButtonDelete->setFixedSize(100, 44);
    saveDelete->addWidget(ButtonSave);
    saveDelete->addWidget(ButtonDelete);
    review->addLayout(saveDelete);
    outer->addLayout(review);

    TrackBar = new QSlider(Qt::Horizontal, this);
    TrackBar->setObjectName(QStringLiteral("TrackBar"));
    TrackBar->setRange(0, 0);
    outer->addWidget(TrackBar);
    MarksStrip = new QWidget(this);
    // The strip has no layout: PlaceTriggerMarks positions its labels by hand under the slider.
    MarksStrip->setFixedHeight(32);
    outer->addWidget(MarksStrip);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->hide();
    outer->addWidget(ProgressBar);
    LabelFPS = new QLabel(this);
    LabelFPS->setObjectName(QStringLiteral("LabelFPS"));
    outer->addWidget(LabelFPS, 0, Qt::AlignLeft);

    // The panel is not put into the outer layout. It floats above the other widgets and is centred
    // by hand when it opens and whenever the window is resized.
    GroupBoxConfiguration = new QGroupBox(QStringLiteral("Configure"), this);
    GroupBoxConfiguration->setObjectName(QStringLiteral("GroupBoxConfiguration"));
    GroupBoxConfiguration->setAutoFillBackground(true);
    auto *config = new QVBoxLayout(GroupBoxConfiguration);
    CheckBoxAutoSave = new QCheckBox(QStringLiteral("When race is finished:"), GroupBoxConfiguration);
    CheckBoxAutoSave->setObjectName(QStringLiteral("CheckBoxAutoSave"));
    RadioButtonSave = new QRadioButton(QStringLiteral("Save"), GroupBoxConfiguration);
    RadioButtonSave->setObjectName(QStringLiteral("RadioButtonSave"));
    RadioButtonDelete = new QRadioButton(QStringLiteral("Delete"), GroupBoxConfiguration);
    RadioButtonDelete->setObjectName(QStringLiteral("RadioButtonDelete"));
    CheckBoxManualCamera = new QCheckBox(QStringLiteral("Manually Select Camera"), GroupBoxConfiguration);
    CheckBoxManualCamera->setObjectName(QStringLiteral("CheckBoxManualCamera"));
    ComboBoxCameraName = new QComboBox(GroupBoxConfiguration);
    ComboBoxCameraName->setObjectName(QStringLiteral("ComboBoxCameraName"));
    ComboBoxCameraSize = new QComboBox(GroupBoxConfiguration);
    ComboBoxCameraSize->setObjectName(QStringLiteral("ComboBoxCameraSize"));
    ButtonCloseConfiguration = new QPushButton(QStringLiteral("Close"), GroupBoxConfiguration);
    ButtonCloseConfiguration->setObjectName(QStringLiteral("ButtonCloseConfiguration"));
    for (QWidget *w :
         std::initializer_list<QWidget *>{CheckBoxAutoSave, RadioButtonSave, RadioButtonDelete, CheckBoxManualCamera,
                                          ComboBoxCameraName, ComboBoxCameraSize, ButtonCloseConfiguration})
        config->addWidget(w);
    ComboBoxCameraName->hide();
    ComboBoxCameraSize->hide();
    GroupBoxConfiguration->resize(241, 174);
    GroupBoxConfiguration->hide();

    // Only TimerCanConfigure runs from the start. The others wait for the window to be shown, for
    // the Play button or for a signal of the recorder.
    TimerInfo = makeTimer(this, 10);
    TimerPreview = makeTimer(this, 50);
    TimerBuffer = makeTimer(this, 1000);
    TimerPlay = makeTimer(this, 10);
    TimerInit = makeTimer(this, 10);
    // Each start gives one camera set-up, and a start while it is still pending only begins the
    // wait anew.
    TimerInit->setSingleShot(true);
    TimerCanConfigure = makeTimer(this, 10, true);

    // The three window buttons do nothing while the configuration panel is open. isHidden asks for
    // the panel's own state, whereas isVisible would also be false when only the window is hidden.
    connect(ButtonClose, &TClickImage::OnClick, this, [this] {
        if (GroupBoxConfiguration->isHidden())
            close();
    });
    connect(ButtonMaximize, &TClickImage::OnClick, this, [this] {
        if (GroupBoxConfiguration->isHidden())
            Shell->ToggleMaximised();
    });
    connect(ButtonMinimize, &TClickImage::OnClick, this, [this] {
        if (GroupBoxConfiguration->isHidden())
            showMinimized();
    });
    connect(ButtonPrevFrame, &TClickImage::OnClick, this, &TvlmVideoForm::ButtonPrevFrameClick);
    connect(ButtonNextFrame, &TClickImage::OnClick, this, &TvlmVideoForm::ButtonNextFrameClick);
    connect(ButtonPlay, &TClickImage::OnClick, this, &TvlmVideoForm::ButtonPlayClick);
    connect(TrackBar, &QSlider::valueChanged, this, &TvlmVideoForm::TrackBarChange);
    connect(ButtonSave, &THVImageButton::OnClick, this, &TvlmVideoForm::ButtonSaveClick);
    connect(ButtonDelete, &THVImageButton::OnClick, this, &TvlmVideoForm::ButtonDeleteClick);
    connect(ButtonConfigure, &QPushButton::clicked, this, &TvlmVideoForm::ButtonConfigureClick);
    connect(ButtonCloseConfiguration, &QPushButton::clicked, this, &TvlmVideoForm::ButtonCloseConfigurationClick);
    // clicked and activated come from the user alone, not from setChecked or setCurrentIndex, so
    // filling the controls from the settings does not write the settings back.
    connect(CheckBoxAutoSave, &QCheckBox::clicked, this, &TvlmVideoForm::CheckBoxAutoSaveClick);
    connect(RadioButtonSave, &QRadioButton::clicked, this, &TvlmVideoForm::RadioButtonSaveDeleteClick);
    connect(RadioButtonDelete, &QRadioButton::clicked, this, &TvlmVideoForm::RadioButtonSaveDeleteClick);
    connect(CheckBoxManualCamera, &QCheckBox::clicked, this, &TvlmVideoForm::CheckBoxManualCameraClick);
    connect(ComboBoxCameraName, &QComboBox::activated, this, &TvlmVideoForm::ComboBoxCameraNameChange);
    connect(ComboBoxCameraSize, &QComboBox::activated, this, &TvlmVideoForm::ComboBoxCameraSizeChange);
    connect(TimerPlay, &QTimer::timeout, this, &TvlmVideoForm::TimerPlayTimer);
    connect(TimerCanConfigure, &QTimer::timeout, this, &TvlmVideoForm::TimerCanConfigureTimer);
    connect(TimerPreview, &QTimer::timeout, this, &TvlmVideoForm::TimerPreviewTimer);
    connect(TimerBuffer, &QTimer::timeout, Recorder, &TVideoRecorder::RotateBuffers);
    connect(TimerInfo, &QTimer::timeout, this, [this] {
        if (GroupBoxConfiguration->isHidden())
            Recorder->StatusTick();
    });
    // The camera is set up first; only then do the status and preview ticks start asking the
    // recorder for something.
    connect(TimerInit, &QTimer::timeout, Recorder, [this] {
        Recorder->SetupCamera();
        TimerInfo->start();
        TimerPreview->start();
    });

    connect(Recorder, &TVideoRecorder::statusChanged, LabelStatus, &QLabel::setText);
    connect(Recorder, &TVideoRecorder::frameRateChanged, LabelFPS, &QLabel::setText);
    connect(Recorder, &TVideoRecorder::videoError, this, &TvlmVideoForm::ShowVideoError);
    connect(Recorder, &TVideoRecorder::reviewShown, this, [this](int frames) {
        TrackBar->setRange(0, frames - 1);
        TrackBar->setValue(0);
        current_frame = 0;
        // Needed in its own right: setValue(0) sends no signal when the slider already stands at
        // 0, and the first frame would not be drawn.
        ShowFrame();
        ShowReviewControls(true);
    });
    connect(Recorder, &TVideoRecorder::reviewHidden, this, [this] {
        // Playback must end with the review, or the timer would go on stepping through frames
        // behind hidden controls.
        TimerPlay->stop();
        Playing = false;
        DrawPlayButton();
        ShowReviewControls(false);
    });
    connect(Recorder, &TVideoRecorder::progressMarquee, this, [this] {
        // A range of 0 to 0 makes Qt show a busy indicator without a percentage.
        ProgressBar->setRange(0, 0);
        ShowProgress(true);
    });
    connect(Recorder, &TVideoRecorder::progressStarted, this, [this](int maximum) {
        // At least 1 as the maximum, since 0 would turn the bar into the busy indicator.
        ProgressBar->setRange(0, qMax(1, maximum));
        ProgressBar->setValue(0);
        ShowProgress(true);
    });
    // Surplus steps leave the bar full instead of running past its maximum.
    connect(Recorder, &TVideoRecorder::progressStepped, this,
            [this] { ProgressBar->setValue(qMin(ProgressBar->maximum(), ProgressBar->value() + 1)); });
    connect(Recorder, &TVideoRecorder::progressHidden, this, [this] { ShowProgress(false); });
    connect(Recorder, &TVideoRecorder::marksChanged, this, &TvlmVideoForm::PlaceTriggerMarks);
    // With the panel closed the list is left alone, as nobody sees it.
    connect(Recorder, &TVideoRecorder::cameraListChanged, this, [this] {
        if (!GroupBoxConfiguration->isHidden())
            FillCameraList();
    });
    // The recorder decides when its buffers are to be rotated; the form only supplies the timer.
    connect(Recorder, &TVideoRecorder::bufferTimerSwitched, this, [this](bool on) {
        if (on)
            TimerBuffer->start();
        else
            TimerBuffer->stop();
    });

    LabelStatus->setText(QStringLiteral("Connecting..."));
    ShowReviewControls(false);
}

TvlmVideoForm::~TvlmVideoForm()
{
    // The recorder is a child of the form and is deleted only after this body. Closing it here
    // happens while the widgets its signals reach still exist.
    Recorder->Close();
    if (vlmVideoForm == this)
        vlmVideoForm = nullptr;
}

void TvlmVideoForm::SetBorderless()
{
    // Clears only the minimised bit, so a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Changing a window flag hides a widget in Qt, so show has to come after it.
    show();
    raise();
    activateWindow();
}

void TvlmVideoForm::ShowVideoError(const QString &text, int code)
{
    // The code is printed as unsigned hex, so a negative one is readable too: -1 appears as
    // 0xFFFFFFFF.
    DialogGateway::message(text + QString::asprintf(": 0x%X", unsigned(code)), QString(), QMessageBox::Ok,
                           QMessageBox::Ok, DialogGateway::Icon::Critical);
}

// --- showing and closing ---------------------------------------------------

void TvlmVideoForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer has stopped itself while the window was hidden. The direct call sets the button at
    // once, and the start comes after it because the call may itself stop the timer.
    if (!TimerCanConfigure->isActive()) {
        TimerCanConfigureTimer();
        TimerCanConfigure->start();
    }
    // A spontaneous event comes from the window system, for instance on restoring a minimised
    // window. The recorder is then already open and must not be opened and set up again.
    if (event->spontaneous())
        return;
    Recorder->Open();
    Shell->ResetPictureButtons();
    ShowAutoSave();
    // The camera set-up runs from the event loop a moment later, so the window can appear before
    // it.
    TimerInit->start();
}

void TvlmVideoForm::closeEvent(QCloseEvent *event)
{
    // The timers stop before the recorder is closed, so no tick reaches it afterwards. A pending
    // TimerInit has to go as well, or it would set up the camera for a closed window.
    // TimerCanConfigure is not in the list because it stops itself once the window is hidden.
    TimerInfo->stop();
    TimerPreview->stop();
    TimerBuffer->stop();
    TimerPlay->stop();
    TimerInit->stop();
    Recorder->Close();
    // The same form can be shown again later, so it is put back to its starting look here.
    ShowReviewControls(false);
    ShowProgress(false);
    GroupBoxConfiguration->hide();
    ImagePreview->clear();
    LabelStatus->setText(QStringLiteral("Connecting..."));
    LabelFPS->clear();
    event->accept();
}

void TvlmVideoForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Marks and panel have no layout to move them, so both are placed anew for the new size.
    PlaceTriggerMarks();
    GroupBoxConfiguration->move((width() - GroupBoxConfiguration->width()) / 2,
                                (height() - GroupBoxConfiguration->height()) / 2);
}

void TvlmVideoForm::mousePressEvent(QMouseEvent *event)
{
    // Only the left button starts a drag. Screen coordinates are used because the window moves
    // under the pointer, which would shift coordinates relative to it.
    if (event->button() == Qt::LeftButton)
        Shell->MouseDown(event->globalPosition().toPoint());
}

void TvlmVideoForm::mouseMoveEvent(QMouseEvent *event)
{
    Shell->MouseMove(event->globalPosition().toPoint());
}

void TvlmVideoForm::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    Shell->MouseUp();
}

void TvlmVideoForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only the band at the top acts like a title bar; a double click further down has no effect.
    if (event->position().y() < TWindowShell::TopBand)
        Shell->ToggleMaximised();
}

// --- review ----------------------------------------------------------------

void TvlmVideoForm::ShowReviewControls(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{ButtonPrevFrame, ButtonPlay, ButtonNextFrame, ButtonSave,
                                                       ButtonDelete, TrackBar})
        w->setVisible(on);
}

void TvlmVideoForm::ShowProgress(bool on)
{
    ProgressBar->setVisible(on);
}

void TvlmVideoForm::ShowFrame()
{
    // While the recorder processes or converts, its frames are not to be read, so the picture
    // stays as it is.
    if (Recorder->processing || Recorder->converting)
        return;
    const int frames = int(Recorder->frame_index.size());
    if (frames == 0)
        return;
    // Brings a position left over from a longer recording into range: 12 with 10 frames becomes 9.
    current_frame = qBound(0, current_frame, frames - 1);
    const QImage image = Recorder->FrameImage(current_frame);
    // A frame that gives no image leaves the previous picture standing, while the slider still
    // moves on.
    if (!image.isNull())
        ImagePreview->setPixmap(QPixmap::fromImage(image).scaled(ImagePreview->size(), Qt::KeepAspectRatio));
    if (TrackBar->value() != current_frame) {
        // The slider only follows here. With its signal blocked the change does not come back
        // through TrackBarChange.
        const QSignalBlocker quiet(TrackBar);
        TrackBar->setValue(current_frame);
    }
}

void TvlmVideoForm::ButtonPrevFrameClick()
{
    if (current_frame > 0) {
        --current_frame;
        ShowFrame();
    }
}

void TvlmVideoForm::ButtonNextFrameClick()
{
    // With 10 frames the last step goes from 8 to 9; with none the limit is -1 and nothing
    // happens.
    if (current_frame < Recorder->frame_index.size() - 1) {
        ++current_frame;
        ShowFrame();
    }
}

void TvlmVideoForm::TrackBarChange(int position)
{
    // The position may already be the current one, as when the slider is reset for a new review;
    // then no second drawing is needed.
    if (position != current_frame) {
        current_frame = position;
        ShowFrame();
    }
}

void TvlmVideoForm::ButtonPlayClick()
{
    Playing = !Playing;
    if (Playing)
        TimerPlay->start();
    else
        TimerPlay->stop();
    DrawPlayButton();
}

void TvlmVideoForm::TimerPlayTimer()
{
    // Each tick moves one frame on, whatever race time lies between the frames, so the speed
    // follows the timer and not the race clock. At the last frame playback ends by itself, and
    // pressing Play there stops again on the next tick without going back to the start.
    if (current_frame >= Recorder->frame_index.size() - 1) {
        TimerPlay->stop();
        Playing = false;
        DrawPlayButton();
        return;
    }
    ++current_frame;
    ShowFrame();
}

void TvlmVideoForm::DrawPlayButton()
{
    ButtonPlay->setText(Playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void TvlmVideoForm::ButtonSaveClick()
{
    Recorder->Save();
}

void TvlmVideoForm::ButtonDeleteClick()
{
    Recorder->Delete(false);
}

void TvlmVideoForm::PlaceTriggerMarks()
{
    // Marks are rebuilt from nothing on each call, on a resize as well as on new marks. The old
    // labels go first, so they also vanish when one of the tests below ends the call.
    qDeleteAll(MarkLabels);
    MarkLabels.clear();
    // While frames are processed their list belongs to the worker.
    if (Recorder->trigger_marks.isEmpty() || Recorder->processing)
        return;
    const QList<TStreamFileData> &frames = Recorder->frame_index;
    if (frames.isEmpty())
        return;
    const qint64 first = frames.first().race_time;
    const qint64 span = qint64(frames.last().race_time) - first;
    // One frame, or frames that share one time, give no scale and would mean a division by zero
    // below.
    if (span <= 0)
        return;
    // Slider and strip are both placed in the window, so the difference turns a slider position
    // into one within the strip.
    const int left = TrackBar->x() - MarksStrip->x();
    for (const TVideoTriggerMark &mark : Recorder->trigger_marks) {
        auto *label = new QLabel(QString::number(mark.place), MarksStrip);
        label->setObjectName(QStringLiteral("TriggerMark"));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, MarkColour);
        label->setPalette(pal);
        label->adjustSize();
        // Scales the mark's time linearly to the slider width less 12 pixels at each end. With
        // frames from 10000 to 14000, a mark at 11000 and a slider 624 wide this is 600 * 1000 /
        // 4000 = 150, plus 12 makes 162 (left being 0). Multiplying in 64 bits before dividing
        // keeps the precision without overflow.
        const qint64 x = (TrackBar->width() - 24) * (qint64(mark.wave_time) - first) / span + left + 12;
        // Shifts the label by half its width to centre the number on x, which needs the size set
        // by adjustSize.
        label->move(int(x) - label->width() / 2, 8);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        label->show();
        MarkLabels.append(label);
    }
}

// --- preview -----------------------------------------------------------------

void TvlmVideoForm::TimerPreviewTimer()
{
    if (!isVisible() || !GroupBoxConfiguration->isHidden())
        return;
    const QImage frame = Recorder->TakePreview();
    // The frame has been fetched before this test, so one that comes in during a review is dropped
    // and does not cover the reviewed picture.
    if (frame.isNull() || !Recorder->running || Recorder->reviewing)
        return;
    ImagePreview->setPixmap(QPixmap::fromImage(frame).scaled(ImagePreview->size(), Qt::KeepAspectRatio));
}

// --- configuration panel --------------------------------------------------

void TvlmVideoForm::TimerCanConfigureTimer()
{
    // The racing flag is polled, so the button disappears during a race and returns after it
    // without a signal from the recorder.
    ButtonConfigure->setVisible(!Recorder->racing);
    // The button is only seen while the window shows: a hidden window is not
    // polled (showing it starts the timer again).
    if (!isVisible())
        TimerCanConfigure->stop();
}

void TvlmVideoForm::ButtonConfigureClick()
{
    if (!GroupBoxConfiguration->isHidden())
        return;
    GroupBoxConfiguration->move((width() - GroupBoxConfiguration->width()) / 2,
                                (height() - GroupBoxConfiguration->height()) / 2);
    GroupBoxConfiguration->show();
    GroupBoxConfiguration->raise();
    // The setting holds the opposite of the check box: default camera on means manual off. Without
    // the registry, manual counts as off.
    const bool manual = TRegForm && !TRegForm->VideoDefaultCamera;
    if (CheckBoxManualCamera->isChecked() != manual) {
        CheckBoxManualCamera->setChecked(manual);
        // setChecked does not send clicked, so the handler is called by hand to show or hide the
        // camera boxes. It writes the same setting back, which changes nothing.
        CheckBoxManualCameraClick();
    }
}

void TvlmVideoForm::ButtonCloseConfigurationClick()
{
    GroupBoxConfiguration->hide();
    // The camera is set up again after the panel closes, so that choices made in it can take
    // effect.
    TimerInit->start();
}

void TvlmVideoForm::ShowAutoSave()
{
    // One number holds two choices: 0 is off with Save, 1 off with Delete, 2 on with Save and 3 on
    // with Delete. The radio buttons therefore show the remembered choice even while they are
    // disabled.
    const int value = TRegForm ? TRegForm->VideoAutoSave : 0;
    const QSignalBlocker a(CheckBoxAutoSave), s(RadioButtonSave), d(RadioButtonDelete);
    CheckBoxAutoSave->setChecked(value == 2 || value == 3);
    RadioButtonSave->setEnabled(CheckBoxAutoSave->isChecked());
    RadioButtonDelete->setEnabled(CheckBoxAutoSave->isChecked());
    if (value == 0 || value == 2)
        RadioButtonSave->setChecked(true);
    else if (value == 1 || value == 3)
        RadioButtonDelete->setChecked(true);
}

void TvlmVideoForm::CheckBoxAutoSaveClick()
{
    if (!TRegForm)
        return;
    int value = TRegForm->VideoAutoSave;
    if (CheckBoxAutoSave->isChecked()) {
        // Adding or taking away 2 switches auto-save and keeps the choice: 1 (Delete, off) becomes
        // 3 when ticked and 1 again when unticked. Other values pass through unchanged.
        if (value == 0 || value == 1)
            value += 2;
    } else if (value == 2 || value == 3) {
        value -= 2;
    }
    TRegForm->SetVideoAutoSave(value);
    ShowAutoSave();
}

void TvlmVideoForm::RadioButtonSaveDeleteClick()
{
    // The buttons are enabled only while auto-save is ticked, so just the two values for "on" are
    // written.
    if (TRegForm)
        TRegForm->SetVideoAutoSave(RadioButtonSave->isChecked() ? 2 : 3);
}

void TvlmVideoForm::CheckBoxManualCameraClick()
{
    if (TRegForm)
        TRegForm->SetVideoDefaultCamera(!CheckBoxManualCamera->isChecked());
    if (CheckBoxManualCamera->isChecked()) {
        // The size box stays hidden until FillCameraModes finds a selected camera. Starting
        // TimerInit sets the camera up again, and a cameraListChanged signal then fills the name
        // box while the panel is open.
        ComboBoxCameraName->show();
        ComboBoxCameraSize->hide();
        LabelStatus->setText(QStringLiteral("Connecting..."));
        TimerInit->start();
    } else {
        // Unticking starts no set-up of its own; that follows when the panel is closed.
        ComboBoxCameraName->hide();
        ComboBoxCameraSize->hide();
    }
}

void TvlmVideoForm::FillCameraList()
{
    const QSignalBlocker quiet(ComboBoxCameraName);
    ComboBoxCameraName->clear();
    ComboBoxCameraName->addItem(QStringLiteral("Select Camera"));
    ComboBoxCameraName->addItems(Recorder->camera_names);
    const int index = TRegForm ? Recorder->camera_names.indexOf(TRegForm->VideoCameraName) : -1;
    // The prompt takes item 0, so camera 2 of the list is item 3. A stored name that is not among
    // the cameras leaves the box without a selection.
    ComboBoxCameraName->setCurrentIndex(index >= 0 ? index + 1 : -1);
    // Hidden first, because FillCameraModes returns early without a selected camera and shows the
    // box only when it has modes to offer.
    ComboBoxCameraSize->hide();
    FillCameraModes();
}

void TvlmVideoForm::ComboBoxCameraNameChange(int index)
{
    // Choosing the prompt stores an empty name instead of the prompt's text.
    if (TRegForm)
        TRegForm->SetVideoCameraName(index > 0 ? ComboBoxCameraName->itemText(index) : QString());
    FillCameraModes();
}

void TvlmVideoForm::FillCameraModes()
{
    // Takes the prompt off again, so item 3 leads to devices[2]. This holds only if devices and
    // camera_names run in the same order.
    const int index = ComboBoxCameraName->currentIndex() - 1;
    if (index < 0 || index >= Recorder->devices.size())
        return;
    const QSignalBlocker quiet(ComboBoxCameraSize);
    ComboBoxCameraSize->clear();
    for (const TVideoCameraMode &m : Recorder->devices[index]->Modes())
        ComboBoxCameraSize->addItem(FormatVideoCameraMode(m));
    ComboBoxCameraSize->insertItem(0, QStringLiteral("Select Size and Framerate"));
    // The search comes after the prompt was inserted, so the index found already counts it. Not
    // found (-1) falls back to the prompt at 0.
    const int chosen = TRegForm ? ComboBoxCameraSize->findText(TRegForm->VideoCameraSize) : -1;
    ComboBoxCameraSize->setCurrentIndex(chosen > 0 ? chosen : 0);
    ComboBoxCameraSize->show();
}

void TvlmVideoForm::ComboBoxCameraSizeChange(int index)
{
    // As with the name, the prompt is stored as an empty size.
    if (TRegForm)
        TRegForm->SetVideoCameraSize(index > 0 ? ComboBoxCameraSize->itemText(index) : QString());
}

// --- race screen links -----------------------------------------------------

void InstallFinishVideoLinks(TvlmDrovoraForm *raceScreen)
{
    // Wraps a method of the window in a callback that looks up vlmVideoForm at the time of the
    // call. The links can thus be installed before the window exists, and calls made while it is
    // hidden are dropped.
    auto shown = [](void (TvlmVideoForm::*call)()) {
        return [call] {
            if (vlmVideoForm && vlmVideoForm->isVisible())
                (vlmVideoForm->*call)();
        };
    };
    FinishVideoLinks.StartStreaming = shown(&TvlmVideoForm::StartStreaming);
    FinishVideoLinks.StartCapture = shown(&TvlmVideoForm::StartCapture);
    FinishVideoLinks.FinishCapture = shown(&TvlmVideoForm::FinishCapture);
    FinishVideoLinks.ResetStreaming = shown(&TvlmVideoForm::ResetStreaming);
    FinishVideoLinks.StopStreaming = shown(&TvlmVideoForm::StopStreaming);
    FinishVideoLinks.LoadFinishTimes = shown(&TvlmVideoForm::LoadFinishTimes);
    FinishVideoLinks.CompleteRace = shown(&TvlmVideoForm::CompleteRace);
    FinishVideoLinks.SetPendingVideoName = [](const QString &name) {
        if (vlmVideoForm && vlmVideoForm->isVisible())
            vlmVideoForm->Recorder->pending_video_name = name;
    };
    FinishVideoLinks.Close = [] {
        if (vlmVideoForm && vlmVideoForm->isVisible())
            vlmVideoForm->close();
    };
    // The race screen is captured as a plain pointer here and in the recorder's callbacks, so it
    // must outlive their use.
    FinishVideoLinks.Open = [raceScreen] {
        if (!vlmVideoForm || !raceScreen)
            return;
        // A window already on screen is only brought to the front; its callbacks and a running
        // recording stay as they are.
        if (vlmVideoForm->isVisible()) {
            vlmVideoForm->SetBorderless();
            return;
        }
        TVideoRecorder *r = vlmVideoForm->Recorder;
        // Both callbacks are set before show, because showing the window opens the recorder.
        r->OnGetRaceTime = [raceScreen] { return raceScreen->GetVideoRaceTime(); };
        r->OnGetFinishList = [raceScreen] { return raceScreen->Engine.TimeLists[0]; };
        vlmVideoForm->show();
        // When the window is opened in the middle of a race, the earlier start call was dropped
        // because it was hidden. Name and streaming are made up for here, the name first so that
        // it is in place when streaming begins.
        if (raceScreen->Engine.RaceSlots[RACE_CURRENT].racing) {
            r->pending_video_name = raceScreen->GetShortRaceId();
            r->StartStreaming();
        }
    };
}
