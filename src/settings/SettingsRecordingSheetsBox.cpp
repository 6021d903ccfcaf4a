/*
 * Lays out the recording sheet grid, its selection and sorting controls, the Print button and a
 * progress group that starts hidden. The controls are public members and are not connected here;
 * the box itself only reports that it was shown, through the Shown signal, and logs where Print
 * ended up. That log line starts from the event filter put on the button and is written one turn
 * of the event loop later.
 */
#include "settings/SettingsRecordingSheetsBox.h"

#include "core/THVStringGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

// Only declares the category; the program must define it exactly once.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)

SettingsRecordingSheetsBox::SettingsRecordingSheetsBox(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("BoxRecordingSheets"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    BoxRecordingSheetGrid = new QGroupBox(this);
    BoxRecordingSheetGrid->setObjectName(QStringLiteral("BoxRecordingSheetGrid"));
    auto *gridColumn = new QVBoxLayout(BoxRecordingSheetGrid);
    RecordingSheetGrid = new THVStringGrid(BoxRecordingSheetGrid);
    RecordingSheetGrid->setObjectName(QStringLiteral("RecordingSheetGrid"));
    RecordingSheetGrid->horizontalHeader()->setDefaultSectionSize(100);
    // Rows start at 150 pixels against columns of 100, so the minimum height of 220 set below
    // leaves room for at least one full row.
    RecordingSheetGrid->verticalHeader()->setDefaultSectionSize(150);
    RecordingSheetGrid->setShowGrid(true);
    RecordingSheetGrid->setMinimumHeight(220);
    gridColumn->addWidget(RecordingSheetGrid);
    // The stretch of 1 gives spare height to the grid; the rows of controls below keep their own
    // height.
    column->addWidget(BoxRecordingSheetGrid, 1);

    auto *choices = new QHBoxLayout;
    CheckBoxMirrorRecordingSheet = new QCheckBox(QStringLiteral("Mirror Gender Events"), this);
    CheckBoxMirrorRecordingSheet->setObjectName(QStringLiteral("CheckBoxMirrorRecordingSheet"));
    // Offered only when the grid has exactly two genders.
    CheckBoxMirrorRecordingSheet->hide();
    ButtonRecordingSheetSelectAll = new QPushButton(QStringLiteral("Select All"), this);
    ButtonRecordingSheetSelectAll->setObjectName(QStringLiteral("ButtonRecordingSheetSelectAll"));
    ButtonRecordingSheetSelectNone = new QPushButton(QStringLiteral("Clear Selections"), this);
    ButtonRecordingSheetSelectNone->setObjectName(QStringLiteral("ButtonRecordingSheetSelectNone"));
    choices->addWidget(CheckBoxMirrorRecordingSheet);
    choices->addStretch(1);
    choices->addWidget(ButtonRecordingSheetSelectAll);
    choices->addWidget(ButtonRecordingSheetSelectNone);
    column->addLayout(choices);

    auto *print = new QHBoxLayout;
    print->addWidget(new QLabel(QStringLiteral("Sorting"), this));
    ComboBoxRecordingSheetSorting = new QComboBox(this);
    ComboBoxRecordingSheetSorting->setObjectName(QStringLiteral("ComboBoxRecordingSheetSorting"));
    ComboBoxRecordingSheetSorting->addItems(
        {QStringLiteral("Season Best"), QStringLiteral("Member ID"), QStringLiteral("Surname"), QStringLiteral("Club")});
    ComboBoxRecordingSheetSorting->setCurrentIndex(0);
    print->addWidget(ComboBoxRecordingSheetSorting);
    print->addStretch(1);
    ButtonRecordingSheetsPrint = new QPushButton(QStringLiteral("Print"), this);
    ButtonRecordingSheetsPrint->setObjectName(QStringLiteral("ButtonRecordingSheetsPrint"));
    ButtonRecordingSheetsPrint->installEventFilter(this);
    print->addWidget(ButtonRecordingSheetsPrint);
    column->addLayout(print);

    // Shown over the panel while sheets print.
    GroupBoxProgress = new QGroupBox(this);
    GroupBoxProgress->setObjectName(QStringLiteral("GroupBoxProgress"));
    auto *progress = new QVBoxLayout(GroupBoxProgress);
    LabelProgress = new QLabel(GroupBoxProgress);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    ProgressBar = new QProgressBar(GroupBoxProgress);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), GroupBoxProgress);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    progress->addWidget(LabelProgress);
    progress->addWidget(ProgressBar);
    progress->addWidget(ButtonCancel);
    // The group is in no layout, so it needs a size of its own and can lie over the other controls
    // without moving them. No position is set here.
    GroupBoxProgress->resize(260, 110);
    // Hidden explicitly, as a child made before its parent is shown would otherwise appear with
    // it.
    GroupBoxProgress->hide();
}

bool SettingsRecordingSheetsBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ButtonRecordingSheetsPrint && event->type() == QEvent::Show) {
        // Once the panel has its place: where Print is, for operators' logs and tests.
        QTimer::singleShot(0, this, [this] {
            QPushButton *button = ButtonRecordingSheetsPrint;
            // The button may have been hidden again between its show event and this delayed call.
            if (!button->isVisible())
                return;
            // The position is relative to the top-level window, not the screen. An 80 by 24 button
            // at 300, 400 in the window has its centre at 39, 11 and is logged as 339 411.
            const QPoint at = button->mapTo(button->window(), button->rect().center());
            qCInfo(lcSettings).noquote() << button->objectName() << "shown at" << at.x() << at.y();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsRecordingSheetsBox::showEvent(QShowEvent *event)
{
    // The base class handles the event before listeners hear of it. Shown is sent for each show
    // event, not just the first, so what is connected to it must bear being run again.
    QWidget::showEvent(event);
    emit Shown();
}
