// The first-run tour of the setup screen: once per program start, while
// "Show Hints" is on, the screen is greyed and seven steps in turn explain
// the hub list, the sun, the lane combos, the start devices and "Go Race".

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "setup/SetupHubPanel.h"
#include "setup/SetupLanePanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/SetupTourPanel.h"
#include "setup/vlmDrovoraSetup.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// One step of the tour. The position in HintSteps is the step number that ShowHintStep switches
// on.
struct THintStep
{
    const char *text;
    int height; // popup; 0: none
    int width;
};

// Step 0 has no popup and uses the large label instead, hence its zero sizes. The length is tied
// to the limits in PanelClick (7) and ShowTabClick (1 to 6), so adding a step means changing those
// and the switch as well.
const std::array<THintStep, 7> HintSteps = {{
    {"Before we start, let's go through some of the basics of the setup process:", 0, 0},
    {"Choose your event type", 155, 400},
    {"Click on the sun to choose the correct base arrow direction", 200, 450},
    {"Select how many lanes you need", 100, 600},
    {"Select the lane you're starting from", 100, 700},
    {"Manage your start devices down here", 155, 400},
    {"Click here to start racing!", 100, 520},
}};

// A control's place in the screen's coordinates.
QRect placeOn(const QWidget *screen, const QWidget *control)
{
    // mapTo needs the screen to be an ancestor of the control, so this works for controls inside
    // the setup form.
    return QRect(control->mapTo(screen, QPoint(0, 0)), control->size());
}

// The copy of a combo shows the real one's items and choice.
void copyCombo(QComboBox *copy, const QComboBox *real)
{
    // Emptying and filling a combo changes its current index, which would emit signals; the
    // blocker keeps the copy silent.
    const QSignalBlocker block(copy);
    copy->clear();
    for (int i = 0; i < real->count(); ++i)
        copy->addItem(real->itemText(i));
    // Set after the items are in place, because clear() has dropped the index and an index without
    // its item could not be selected.
    copy->setCurrentIndex(real->currentIndex());
    copy->setFont(real->font());
}

void copyLabel(QLabel *copy, const QLabel *real)
{
    copy->setText(real->text());
    copy->setFont(real->font());
    copy->setAlignment(real->alignment());
}

} // namespace

// Runs once, since it stops its own timer first. With hints on, the tour starts and the update
// notice waits until PanelClick has passed the last step; with hints off the notice is due at
// once. The firmware query and the hub button follow either way.
void TvlmDrovoraSetupForm::TimerStartupTimer()
{
    TimerStartup->stop();
    if (TRegForm && TRegForm->ShowHints) {
        HintStep = 0;
        ShowHintStep(0);
    } else {
        AppUpdateNoticeDue = true;
        if (AppUpdateFlag)
            ShowAppUpdateBalloon();
    }
    if (vlmWebForm)
        vlmWebForm->GetLatestFirmwareVersions();
    RefreshHubUpdateButton();
}

// Draws one step of the tour, in any order, because it first hides what earlier steps showed. The
// screenshot and the markers are prepared just when the panel is not yet up. A step outside 0 to 6
// is ignored and changes nothing.
void TvlmDrovoraSetupForm::ShowHintStep(int step)
{
    if (step < 0 || step >= int(HintSteps.size()))
        return;
    TSetupTourPanel *t = Panel;
    // 1
    LaneDataBalloon->hide();
    WarningBalloon->hide();
    // Stopped while the step is being laid out and started again at the end, so the five seconds
    // count from a finished step.
    TimerSetup->stop();
    // 2
    if (!t->isVisible()) {
        // Grabbed while the tour panel is still hidden; taken later, the picture would contain the
        // tour itself. The popup background is cut from this same picture.
        t->Image1->setPixmap(grab(rect()));
        t->setGeometry(rect());
        t->raise();
        t->ImageComboBox->setPixmap(PanelSetupTabs->ComboBoxEvents->grab());
        t->ImageComboBox->setGeometry(placeOn(this, PanelSetupTabs->ComboBoxEvents));
        t->Image1->setGeometry(rect());
        t->Image2->setPixmap(SmallUnitDisabled->pixmap());
        t->Image2->setGeometry(rect());
        const int markerWidth = t->Tabs[0]->width();
        // With a panel 1200 wide and markers 40 wide the first marker stands at 600 - 20 - 120 =
        // 460, the next at 500. The row ends 20 pixels above the bottom edge.
        int left = t->width() / 2 - markerWidth / 2 - 3 * markerWidth;
        const int top = t->height() - markerWidth - 20;
        for (size_t i = 0; i < t->Tabs.size(); ++i) {
            t->Tabs[i]->move(left, top);
            t->ShowTabs[i]->move(left, top);
            left += markerWidth;
        }
        t->LabelSkip->move(t->width() - t->LabelSkip->width() - 30, top + markerWidth / 2 - t->LabelSkip->height() / 2);
        for (size_t i = 0; i < t->Tabs.size(); ++i) {
            // A marker and its cover share one position, so the order matters: the cover is raised
            // last and lies on top. Hiding a cover later reveals the marker of the current step.
            t->Tabs[i]->raise();
            t->ShowTabs[i]->raise();
        }
        t->LabelSkip->raise();
        t->show();
    }
    // 3
    for (QWidget *w : t->StepControls())
        w->hide();
    // All covers return first, so the marker of the step before is covered again, whichever way
    // the user got here.
    for (TClickImage *cover : t->ShowTabs)
        cover->show();
    // 4
    const THintStep &s = HintSteps[size_t(step)];
    const QString text = QString::fromLatin1(s.text);
    QPoint popupAt;
    QLabel *arrow = nullptr;
    QPoint arrowAt; // in the popup's place: distance along its edge
    TSetupLanePanel *lanes = PanelUnits;
    switch (step) {
    case 0: {
        t->LabelHint->setText(text);
        const int w = width() / 2;
        t->LabelHint->setGeometry(width() / 2 - w / 2, 0, w, height());
        t->LabelHint->show();
        break;
    }
    case 1: {
        const QRect lit = t->ImageComboBox->geometry();
        t->ImageComboBox->show();
        popupAt = QPoint(lit.right() + 1, lit.top() + 35);
        arrow = t->HintArrowLeft;
        arrowAt = QPoint(0, 35);
        break;
    }
    case 2: {
        const QRect lit = placeOn(this, lanes->ImageSunLeft);
        t->Image3->setPixmap(lanes->ImageSunLeft->pixmap());
        t->Image3->setGeometry(lit);
        t->Image3->show();
        // The popup starts 35 pixels above the sun and the arrow sits 30 pixels down the popup,
        // which puts the arrow's top 5 pixels above the sun's.
        popupAt = QPoint(lit.right() + 1, lit.top() - 35);
        arrow = t->HintArrowLeft;
        arrowAt = QPoint(0, 30);
        break;
    }
    case 3:
    case 4: {
        QLabel *label = step == 3 ? t->LabelNumberOfLanes2 : t->LabelStartLane2;
        QComboBox *combo = step == 3 ? t->ComboBoxNumberOfLanes2 : t->ComboBoxStartLane2;
        const QLabel *realLabel = step == 3 ? lanes->LabelNumberOfLanes : lanes->LabelStartLane;
        const QComboBox *realCombo = step == 3 ? lanes->ComboBoxNumberOfLanes : lanes->ComboBoxStartLane;
        // The real label and combo lie beneath the tour panel, so copies are filled and placed
        // exactly over them. They are refreshed each time the step shows and thus carry the
        // current choice.
        copyLabel(label, realLabel);
        label->setGeometry(placeOn(this, realLabel));
        copyCombo(combo, realCombo);
        const QRect lit = placeOn(this, realCombo);
        combo->setGeometry(lit);
        label->show();
        combo->show();
        // The offset of 100 to the left is undone by the arrow's 100 along the popup, so the arrow
        // lines up with the combo's left edge. Step 6 does the same with 400: a button at x = 900
        // gives a popup at 500 and an arrow at 900.
        popupAt = QPoint(lit.left() - 100, lit.bottom() + 1);
        arrow = t->HintArrowTop;
        arrowAt = QPoint(100, 0);
        break;
    }
    case 5: {
        const QRect button = placeOn(this, PanelStartDevices->StartDeviceButtons[2]);
        popupAt = button.topLeft();
        arrow = t->HintArrowBottom;
        arrowAt = QPoint(100, 0);
        break;
    }
    case 6: {
        const QRect lit = placeOn(this, ButtonRace);
        t->ButtonRace2->setText(ButtonRace->text());
        t->ButtonRace2->setFont(ButtonRace->font());
        t->ButtonRace2->setStyleSheet(ButtonRace->styleSheet());
        t->ButtonRace2->setGeometry(lit);
        t->ButtonRace2->show();
        popupAt = QPoint(lit.left() - 400, lit.bottom() + 11);
        arrow = t->HintArrowTop;
        arrowAt = QPoint(400, 0);
        break;
    }
    default:
        break;
    }
    if (step >= 1) {
        // Step 1 belongs to cover 0, since step 0 has no marker of its own.
        t->ShowTabs[size_t(step - 1)]->hide();
        t->LabelPopup->setText(text);
        // 5: the popup shows the screen as it was behind its frame and text.
        t->SizePopup(s.height, s.width);
        const QRect place(popupAt, QSize(s.width, s.height));
        t->PanelPopup->move(popupAt);
        t->ImagePopupBG->setPixmap(t->Image1->pixmap().copy(place));
        t->PanelPopup->show();
        t->PanelPopup->raise();
        if (arrow) {
            if (arrow == t->HintArrowLeft)
                arrow->move(place.left() - arrow->width(), place.top() + arrowAt.y());
            else if (arrow == t->HintArrowTop)
                arrow->move(place.left() + arrowAt.x(), place.top() - arrow->height());
            else
                arrow->move(place.left() + arrowAt.x(), place.bottom() + 1);
            arrow->show();
            arrow->raise();
        }
    }
    // 6
    NextHintTime = PlatformClock::now().addSecs(5);
    TimerSetup->start();
}

// Moves the tour on by one step; TimerSetupTimer calls it too when a step has stood long enough.
// From step 6 the counter reaches 7, which closes the panel and lets the held back update notice
// appear.
void TvlmDrovoraSetupForm::PanelClick()
{
    ++HintStep;
    if (HintStep < 7) {
        ShowHintStep(HintStep);
        return;
    }
    HintStep = 1;
    Panel->hide();
    AppUpdateNoticeDue = true;
    if (AppUpdateFlag)
        ShowAppUpdateBalloon();
}

// Jumps to a step by its marker. HintStep is set along with it, so the automatic advance carries
// on from the chosen step.
void TvlmDrovoraSetupForm::ShowTabClick(int step)
{
    if (step < 1 || step > 6)
        return;
    HintStep = step;
    ShowHintStep(step);
}

void TvlmDrovoraSetupForm::LabelSkipClick()
{
    // The answer decides about later program starts; the running tour closes whether it is yes or
    // no.
    if (DialogGateway::askYesNo(QStringLiteral("Do you want to stop showing hints on startup?"),
                                QStringLiteral("Velmora"), this)) {
        if (TRegForm)
            TRegForm->SetShowHints(false);
    }
    Panel->hide();
}

void TvlmDrovoraSetupForm::TimerSetupTimer()
{
    // While the screen is hidden the timer keeps ticking without effect.
    if (!isVisible())
        return;
    TimerSetup->stop();
    // A step shown at 12:00:00 is due on the first tick after 12:00:05. The visibility test keeps
    // a finished tour from being advanced while the timer goes on ticking.
    if (Panel->isVisible() && NextHintTime < PlatformClock::now()) {
        PanelClick();
        NextHintTime = PlatformClock::now().addSecs(5);
    }
    TimerSetup->start();
}
