// The window of the historical gated race screen: no system frame, moved and
// sized from its background and maximised by its own buttons, and the open
// file's name with its balloon and the click that opens its folder.

#include "racescreen/CSVGated.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/THVStringGrid.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "settings/vlmSettings.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>

namespace {

// The smallest size a drag on the edges leaves.
constexpr int MinimumSide = 650;
// The size it opens at: the header, the lanes of a race and the title with
// the version beside it in view, as far as the screen allows.
constexpr QSize OpeningSize(1000, 780);

} // namespace

void ThvGatedFile::createWindowControls()
{
    setWindowFlag(Qt::FramelessWindowHint);
    Shell = new TWindowShell(this, true, true);
    // Not the window's own minimum: a maximised window on a small monitor
    // may be smaller.
    Shell->MinimumSize = QSize(MinimumSide, MinimumSide);
    const QRect area = screen() ? screen()->availableGeometry() : QRect(QPoint(), OpeningSize);
    resize(qBound(MinimumSide, area.width(), OpeningSize.width()),
           qBound(MinimumSide, area.height(), OpeningSize.height()));

    // The title row: the title, then the window's own buttons at the right.
    auto *titleBar = new QWidget(this);
    titleBar->setFixedHeight(TWindowShell::TopBand);
    auto *row = new QHBoxLayout(titleBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (auto *box = qobject_cast<QBoxLayout *>(layout())) {
        const int at = box->indexOf(LabelTitle);
        box->removeWidget(LabelTitle);
        box->insertWidget(qMax(0, at), titleBar);
    }
    // The grids take the room the window has; the title grid holds its one
    // row of heads.
    RaceTitleGrid->setFixedHeight(RaceTitleGrid->rowHeight(0) + 2 * RaceTitleGrid->frameWidth());
    if (auto *box = qobject_cast<QBoxLayout *>(layout())) {
        for (QWidget *grid : {static_cast<QWidget *>(RaceGrid), static_cast<QWidget *>(RaceGridMissing),
                              static_cast<QWidget *>(SummaryGrid)})
            box->setStretchFactor(grid, 1);
    }
    LabelTitle->setParent(titleBar);
    row->addWidget(LabelTitle, 1);
    auto picture = [this, titleBar, row](const char *name, TImageList *Til::*list, const QString &text,
                                         bool takesFocus) {
        auto *button = new TClickImage(titleBar);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(50, 50);
        button->setAlignment(Qt::AlignCenter);
        Shell->BindPictureButton(button, list, text, [this, takesFocus] {
            if (takesFocus)
                DropFocus();
        });
        row->addWidget(button);
        return button;
    };
    LabelVersion = new QLabel(titleBar);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    row->addWidget(LabelVersion);
    ButtonHelp = picture("ButtonHelp", &Til::ButtonSystemHelp, QStringLiteral("?"), true);
    ButtonSettings = picture("ButtonSettings", &Til::ButtonSystemSettings, QStringLiteral("Settings"), true);
    ButtonMinimize = picture("ButtonMinimize", &Til::ButtonSystemMinimize, QStringLiteral("_"), false);
    ButtonMaximize = picture("ButtonMaximize", &Til::ButtonSystemMaximize, QStringLiteral("[ ]"), false);
    ButtonClose = picture("ButtonClose", &Til::ButtonSystemClose, QStringLiteral("X"), true);
    connect(ButtonMinimize, &TClickImage::OnClick, this, &ThvGatedFile::ButtonMinimizeClick);
    connect(ButtonMaximize, &TClickImage::OnClick, this, &ThvGatedFile::ButtonMaximizeClick);
    connect(ButtonClose, &TClickImage::OnClick, this, &ThvGatedFile::ButtonCloseClick);
    connect(ButtonSettings, &TClickImage::OnClick, this, &ThvGatedFile::ButtonSettingsClick);
    connect(ButtonHelp, &TClickImage::OnClick, this, &ThvGatedFile::ButtonHelpClick);
    for (THVStringGrid *grid : {RaceGrid, RaceGridMissing})
        grid->viewport()->installEventFilter(this);

    EditFileName->installEventFilter(this);
    EditFileName->setCursor(Qt::PointingHandCursor);
}

void ThvGatedFile::ButtonCloseClick()
{
    close();
}

void ThvGatedFile::ButtonMinimizeClick()
{
    showMinimized();
}

void ThvGatedFile::ButtonMaximizeClick()
{
    Shell->ToggleMaximised();
}

void ThvGatedFile::ButtonSettingsClick()
{
    const QString centre = TRegForm ? TRegForm->CentreName : QString();
    if (vlmSettingsForm)
        vlmSettingsForm->ShowModal();

    ShowAgeGenderLookups();
    const QString age = ComboBoxAge->currentText();
    const QString gender = ComboBoxGender->currentText();
    fillAgeGenderBoxes();
    ComboBoxAge->setCurrentIndex(qMax(0, ComboBoxAge->findText(age)));
    ComboBoxGender->setCurrentIndex(qMax(0, ComboBoxGender->findText(gender)));

    if (TRegForm && TRegForm->CentreName != centre) {
        // Another centre: back to the missing entries, giving the race back.
        SetUpRaceGrid();
        ClearRaceView();
        RaceGridMissing->hide();
        SummaryGrid->hide();
        changingRace = true;
        ComboBoxRaceIDReverse->setCurrentIndex(0);
        ComboBoxRaceID->setCurrentIndex(0);
        changingRace = false;
        ComboBoxRaceIDChange();
    }

    const QString event = EventList->currentText();
    FillEventComboBox(EventList, 0x02);
    if (!event.isEmpty())
        SelectEventInComboBox(EventList, event, 0x02);
    SetMemberNameLookup();
}

void ThvGatedFile::ButtonHelpClick()
{
    if (vlmSettingsForm && TRegForm)
        vlmSettingsForm->OpenWithShell(TRegForm->HelpAddress);
}

void ThvGatedFile::EditFileNameClick()
{
    const QString path = EditFileName->text();
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    if (cut <= 0 || !vlmSettingsForm)
        return;
    vlmSettingsForm->OpenWithShell(path.left(cut));
}

void ThvGatedFile::FileNameMouseEnter()
{
    // Beside the refresh picture when it shows, else under the file name.
    QWidget *anchor = Refresh->isVisible() ? static_cast<QWidget *>(Refresh) : static_cast<QWidget *>(EditFileName);
    QToolTip::showText(anchor->mapToGlobal(QPoint(0, anchor->height())), EditFileName->text(), EditFileName);
}

void ThvGatedFile::FileNameMouseLeave()
{
    QToolTip::hideText();
}

void ThvGatedFile::DefaultMouseMove()
{
    QToolTip::hideText();
    unsetCursor();
}

void ThvGatedFile::mousePressEvent(QMouseEvent *event)
{
    // The form takes the focus from every control.
    DropFocus();
    if (event->button() == Qt::LeftButton)
        Shell->MouseDown(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

void ThvGatedFile::mouseMoveEvent(QMouseEvent *event)
{
    DefaultMouseMove();
    Shell->MouseMove(event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void ThvGatedFile::mouseReleaseEvent(QMouseEvent *event)
{
    Shell->MouseUp();
    QWidget::mouseReleaseEvent(event);
}

void ThvGatedFile::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on the title area maximises or restores.
    if (event->button() == Qt::LeftButton && event->position().y() < TWindowShell::TopBand)
        ButtonMaximizeClick();
    else
        QWidget::mouseDoubleClickEvent(event);
}
