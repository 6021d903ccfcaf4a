// The window of the historical non-gated race data: an empty frame with the
// chrome of the program's borderless windows (help, settings, minimise,
// maximise and close pictures; move, resize and maximise by the shell).

#include "racefiles/vlmAccelerationEditor.h"

#include "core/TClickImage.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"

#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>

namespace {

// Side of the square title buttons, and so the height of the strip above PanelForm.
constexpr int kButtonSize = 50;

} // namespace

// The shell has to exist first: the backgrounds and picture buttons below are handed to it as they
// are made.
void TvlmAccelerationEditorForm::createWindow()
{
    Shell = new TWindowShell(this, true, true);
    resize(350, 250);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    BG = new QLabel(this);
    BG->setScaledContents(true);
    BG->lower();
    Shell->AttachBackground(BG);

    PanelForm = new QWidget(this);
    PanelForm->setObjectName(QStringLiteral("PanelForm"));
    PanelForm->setGeometry(0, kButtonSize, 350, 200);
    Shell->AttachBackground(PanelForm);

    // `list` is a pointer to a member of Til, so each button names its image list without needing
    // a Til object here.
    auto picture = [this](const char *name, TImageList *Til::*list, const QString &text) {
        auto *button = new TClickImage(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(kButtonSize, kButtonSize);
        button->setAlignment(Qt::AlignCenter);
        Shell->BindPictureButton(button, list, text);
        return button;
    };
    ButtonHelp = picture("ButtonHelp", &Til::ButtonSystemHelp, QStringLiteral("?"));
    ButtonSettings = picture("ButtonSettings", &Til::ButtonSystemSettings, QStringLiteral("Settings"));
    ButtonMinimize = picture("ButtonMinimize", &Til::ButtonSystemMinimize, QStringLiteral("_"));
    ButtonMaximize = picture("ButtonMaximize", &Til::ButtonSystemMaximize, QStringLiteral("[ ]"));
    ButtonClose = picture("ButtonClose", &Til::ButtonSystemClose, QStringLiteral("X"));
    connect(ButtonHelp, &TClickImage::OnClick, this, &TvlmAccelerationEditorForm::ButtonHelpClick);
    connect(ButtonSettings, &TClickImage::OnClick, this, &TvlmAccelerationEditorForm::ButtonSettingsClick);
    connect(ButtonMinimize, &TClickImage::OnClick, this, &TvlmAccelerationEditorForm::ButtonMinimizeClick);
    connect(ButtonMaximize, &TClickImage::OnClick, this, &TvlmAccelerationEditorForm::ButtonMaximizeClick);
    connect(ButtonClose, &TClickImage::OnClick, this, &TvlmAccelerationEditorForm::ButtonCloseClick);
    setMouseTracking(true);
    // The buttons have no position until this call, which needs all the widgets made above.
    FormResize();
}

void TvlmAccelerationEditorForm::ButtonHelpClick()
{
    if (OnHelp)
        OnHelp();
}

void TvlmAccelerationEditorForm::ButtonSettingsClick()
{
    if (OnSettings)
        OnSettings();
}

void TvlmAccelerationEditorForm::ButtonMinimizeClick()
{
    showMinimized();
}

void TvlmAccelerationEditorForm::ButtonMaximizeClick()
{
    Shell->ToggleMaximised();
}

// Only hides the window: the object and its loaded records stay, and the next timer tick ends the
// file watch.
void TvlmAccelerationEditorForm::ButtonCloseClick()
{
    hide();
}

// A window activated while minimised or maximised goes back to its normal state.
void TvlmAccelerationEditorForm::FormActivate()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        setWindowState(Qt::WindowNoState);
}

void TvlmAccelerationEditorForm::FormResize()
{
    // Centres the panel and keeps its height on the form: at a width of 450 the 350 wide panel
    // starts at x = 50. In a narrower window it stays at 0 instead of going negative.
    PanelForm->move(qMax(0, (width() - PanelForm->width()) / 2), PanelForm->y());
    BG->setGeometry(rect());
    int x = width();
    // Laid out from the right edge inwards: at a width of 350 Close stands at 300, Maximise at
    // 250, Minimise at 200, Settings at 150 and Help at 100.
    for (TClickImage *b : {ButtonClose, ButtonMaximize, ButtonMinimize, ButtonSettings, ButtonHelp}) {
        x -= b->width();
        b->move(x, 0);
    }
}

void TvlmAccelerationEditorForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TvlmAccelerationEditorForm::changeEvent(QEvent *event)
{
    // Qt sends ActivationChange for losing activation as well as for gaining it, hence the second
    // test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QWidget::changeEvent(event);
}

void TvlmAccelerationEditorForm::mousePressEvent(QMouseEvent *event)
{
    // Screen coordinates, since positions relative to the window would shift while the window
    // itself is being moved.
    Shell->MouseDown(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

void TvlmAccelerationEditorForm::mouseMoveEvent(QMouseEvent *event)
{
    // A tooltip still open would otherwise stay behind while the pointer moves over the form.
    QToolTip::hideText();
    Shell->MouseMove(event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TvlmAccelerationEditorForm::mouseReleaseEvent(QMouseEvent *event)
{
    Shell->MouseUp();
    QWidget::mouseReleaseEvent(event);
}
