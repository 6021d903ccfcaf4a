/*
 * Builds the strip under the race grid as two rows in one column: the tabs row, with the view
 * tabs, the source strip and the RFID list button, and below it a row of checkpoint panels. The
 * constructor does all the work; the lists it fills are how other code reaches each checkpoint's
 * lamp, panel and counts. Those lists do not share one index, so the order of the appends matters.
 * Each widget has a parent inside the panel, so Qt deletes them all with it.
 */
#include "racescreen/RaceLowerPanel.h"

#include "core/TClickImage.h"
#include "racescreen/RaceSourceStrip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

RaceLowerPanel::RaceLowerPanel(const QStringList &sourceCaptions, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelSubRaceGrid"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);

    auto *tabsRow = new QHBoxLayout;
    LayoutTabs = new QTabBar(this);
    LayoutTabs->setObjectName(QStringLiteral("LayoutTabs"));
    // Without focus a click on a tab leaves the keyboard with the widget that had it.
    LayoutTabs->setFocusPolicy(Qt::NoFocus);
    LayoutTabs->setDrawBase(false);
    tabsRow->addWidget(LayoutTabs);
    SourceTabs = new QTabBar(this);
    SourceTabs->setObjectName(QStringLiteral("SourceTabs"));
    SourceTabs->setFocusPolicy(Qt::NoFocus);
    // Hidden and not put in the row, so it takes no space there.
    SourceTabs->hide();
    LabelSourceTabs = new QLabel(QStringLiteral("Sources:"), this);
    LabelSourceTabs->setObjectName(QStringLiteral("LabelSourceTabs"));
    tabsRow->addSpacing(10);
    tabsRow->addWidget(LabelSourceTabs);
    PanelSource = new RaceSourceStrip(sourceCaptions, this);
    // The stretch of 1 gives the strip the spare width, which pushes the RFID button and its label
    // to the right end.
    tabsRow->addWidget(PanelSource, 1);
    ButtonShowRFIDList = new TClickImage(this);
    ButtonShowRFIDList->setObjectName(QStringLiteral("ButtonShowRFIDList"));
    ButtonShowRFIDList->setFixedSize(100, 25);
    ButtonShowRFIDList->hide();
    tabsRow->addWidget(ButtonShowRFIDList);
    LabelShowRFIDList = new QLabel(QStringLiteral("Show RFID List"), this);
    LabelShowRFIDList->setObjectName(QStringLiteral("LabelShowRFIDList"));
    LabelShowRFIDList->hide();
    tabsRow->addWidget(LabelShowRFIDList);
    column->addLayout(tabsRow);

    PanelCPs = new QFrame(this);
    PanelCPs->setObjectName(QStringLiteral("PanelCPs"));
    PanelCPs->setFrameShape(QFrame::NoFrame);
    auto *cps = new QHBoxLayout(PanelCPs);
    cps->setContentsMargins(0, 0, 0, 0);
    // Makes one panel holding a caption and two counts that start at "0". The caption label is
    // handed back only when a pointer is passed; the numbered checkpoints pass nullptr.
    auto cpPanel = [this, cps](const QString &name, const QString &caption, QLabel **captionLabel) {
        auto *panel = new QFrame(PanelCPs);
        panel->setObjectName(name);
        panel->setFrameShape(QFrame::NoFrame);
        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(2, 0, 2, 0);
        auto *label = new QLabel(caption, panel);
        row->addWidget(label);
        if (captionLabel)
            *captionLabel = label;
        auto *in = new QLabel(QStringLiteral("0"), panel);
        auto *out = new QLabel(QStringLiteral("0"), panel);
        row->addWidget(in);
        row->addWidget(out);
        cps->addWidget(panel);
        return std::make_tuple(panel, in, out);
    };
    auto [finish, finishIn, finishOut] =
        cpPanel(QStringLiteral("PanelCPFinish"), QStringLiteral("Finish"), &LabelCPFinish);
    PanelCPFinish = finish;
    LabelCPFinish->setObjectName(QStringLiteral("LabelCPFinish"));
    finishIn->setObjectName(QStringLiteral("LabelCPInFinish"));
    finishOut->setObjectName(QStringLiteral("LabelCPOutFinish"));
    // The finish goes in first, so index n of both count lists is checkpoint n. Lamps and panels
    // start at checkpoint 1 instead: CP3's counts are at index 3, its lamp and panel at index 2.
    CheckpointInLabels << finishIn;
    CheckpointOutLabels << finishOut;
    for (int n = 1; n <= 7; ++n) {
        auto [panel, in, out] = cpPanel(QStringLiteral("PanelCP%1").arg(n), QStringLiteral("CP%1").arg(n), nullptr);
        in->setObjectName(QStringLiteral("LabelCPIn%1").arg(n));
        out->setObjectName(QStringLiteral("LabelCPOut%1").arg(n));
        // The checkpoint's lamp, at the start of its panel.
        auto *lamp = new QFrame(panel);
        lamp->setObjectName(QStringLiteral("CP%1").arg(n));
        lamp->setFrameShape(QFrame::Box);
        lamp->setFixedSize(10, 10);
        // Index 0 puts the lamp before the caption. The cast holds because cpPanel gives each
        // panel a QHBoxLayout.
        static_cast<QHBoxLayout *>(panel->layout())->insertWidget(0, lamp);
        CheckpointLamps << lamp;
        CheckpointPanels << panel;
        CheckpointInLabels << in;
        CheckpointOutLabels << out;
    }
    // The finish has no lamp frame of its own: its whole panel stands in, at index 7 after the
    // seven lamps.
    CheckpointLamps << PanelCPFinish;
    cps->addStretch(1);
    column->addWidget(PanelCPs);
}
