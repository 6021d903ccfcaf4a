/*
 * Lays out the two action buttons in a row and floats a framed progress panel over the grid area.
 * The buttons' clicks are not handled here; ShowFor just sets which of them are visible and the
 * upload caption. The panel stands in no layout of the grid area, so its place is worked out by
 * hand each time it is shown and each time the event filter sees the grid area resize.
 * ShowProgress sets the bar's range, which later SetProgress calls rely on.
 */
#include "savedevents/SavedRaceActions.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcSavedEvents)

TSavedRaceActions::TSavedRaceActions(QWidget *owner, QWidget *gridArea) : QWidget(owner), m_gridArea(gridArea)
{
    setObjectName(QStringLiteral("PanelActions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2, 10, 2);
    row->addStretch(1);
    auto button = [this, row](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setMinimumWidth(90);
        // Shown and hidden with the entry: the row keeps its place, so the
        // grids below do not move.
        QSizePolicy policy = b->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        b->setSizePolicy(policy);
        row->addWidget(b);
        return b;
    };
    ButtonUpload = button(QStringLiteral("ButtonUpload"), QStringLiteral("Upload"));
    ButtonUpdate = button(QStringLiteral("ButtonUpdate"), QStringLiteral("Update HC"));

    // Installed once both buttons exist, because the filter reads the position of both whichever
    // one moved.
    ButtonUpload->installEventFilter(this);
    ButtonUpdate->installEventFilter(this);

    // A child of the grid area and not of this row, so it can lie over the grids. It is destroyed
    // with the grid area, and the pointers to it and its contents must not be used after that.
    PanelProgress = new QFrame(gridArea);
    PanelProgress->setObjectName(QStringLiteral("PanelProgress"));
    PanelProgress->setFrameShape(QFrame::Box);
    PanelProgress->setAutoFillBackground(true);
    PanelProgress->setFixedSize(360, 60);
    auto *column = new QVBoxLayout(PanelProgress);
    LabelProgress = new QLabel(PanelProgress);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelProgress->setAlignment(Qt::AlignCenter);
    ProgressBar = new QProgressBar(PanelProgress);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    column->addWidget(LabelProgress);
    column->addWidget(ProgressBar);
    PanelProgress->hide();
    // Comes last: a resize makes the filter move PanelProgress, which must exist by then.
    gridArea->installEventFilter(this);
}

void TSavedRaceActions::ShowProgress(const QString &text, int maximum)
{
    LabelProgress->setText(text);
    // The range goes before the value, since the bar ignores a value outside its range. With
    // `maximum` 0 both ends are 0, which Qt draws as a busy bar.
    ProgressBar->setRange(0, maximum);
    ProgressBar->setValue(0);
    // Centred before it is shown, so it does not appear at its old place first; raised afterwards
    // to lie above sibling widgets.
    centrePanel();
    PanelProgress->show();
    PanelProgress->raise();
}

void TSavedRaceActions::SetProgress(const QString &text, int position)
{
    LabelProgress->setText(text);
    // A negative position changes the text and leaves the bar where it is.
    if (position >= 0)
        ProgressBar->setValue(position);
}

void TSavedRaceActions::HideProgress()
{
    PanelProgress->hide();
}

// `dayEntry` alone decides the caption, while "Update HC" depends on `raceWithRecords` alone. With
// both false the two buttons are hidden.
void TSavedRaceActions::ShowFor(bool dayEntry, bool raceWithRecords)
{
    ButtonUpload->setText(dayEntry ? QStringLiteral("Upload All") : QStringLiteral("Upload"));
    ButtonUpload->setVisible(dayEntry || raceWithRecords);
    ButtonUpdate->setVisible(raceWithRecords);
}

void TSavedRaceActions::centrePanel()
{
    // In an area of 1000 x 500 the 360 x 60 panel goes to (320, 220). In one 300 wide the offset
    // would be -30 and is held at 0, so the panel's left edge stays in view.
    const QSize area = m_gridArea->size();
    PanelProgress->move(std::max(0, (area.width() - PanelProgress->width()) / 2),
                        std::max(0, (area.height() - PanelProgress->height()) / 2));
}

bool TSavedRaceActions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_gridArea && event->type() == QEvent::Resize)
        centrePanel();
    // Where the buttons landed, for whoever drives the screen from outside.
    if ((watched == ButtonUpload || watched == ButtonUpdate) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
        const QPoint upload = ButtonUpload->mapTo(window(), ButtonUpload->rect().center());
        const QPoint update = ButtonUpdate->mapTo(window(), ButtonUpdate->rect().center());
        qCInfo(lcSavedEvents).noquote() << "actions: upload button at" << upload.x() << upload.y() << "update button at"
                                        << update.x() << update.y();
    }
    // The events are only watched: they go on to the base class and are not swallowed here.
    return QWidget::eventFilter(watched, event);
}
