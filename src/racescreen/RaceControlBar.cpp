/*
 * Builds a row of controls 60 pixels high, placed from left to right in the order they are added
 * to the layout. The constructor does all the making and hides the pieces that are needed only at
 * times; after that, other code shows, fills and colours them through the public pointers. The
 * picture buttons come from outside and become children of the bar. Each race clock is a label
 * inside a shaded background inside a frame, and SetClockColour paints the inner two together for
 * one slot.
 */
#include "racescreen/RaceControlBar.h"

#include "core/TClickImage.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Made hidden, and a layout gives a hidden widget no room, so a warning takes up space only once
// it is shown.
QLabel *warningLabel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0); font-weight: bold;"));
    l->hide();
    return l;
}

} // namespace

// The four buttons are used at once without a test, so the caller must pass real ones.
RaceControlBar::RaceControlBar(TClickImage *softButton1, TClickImage *softButton2, TClickImage *softButton3,
                               TClickImage *startNextRace, QWidget *parent)
    : QWidget(parent), SoftButton1(softButton1), SoftButton2(softButton2), SoftButton3(softButton3),
      ButtonStartNextRace(startNextRace)
{
    setObjectName(QStringLiteral("ControlBar"));
    setFixedHeight(60);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(5);

    SoftButton1->setObjectName(QStringLiteral("SoftButton1"));
    SoftButton2->setObjectName(QStringLiteral("SoftButton2"));
    SoftButton3->setObjectName(QStringLiteral("SoftButton3"));
    ButtonStartNextRace->setObjectName(QStringLiteral("ButtonStartNextRace"));
    // The order of this list is the order on the screen: button 3 stands first, then 1, then 2.
    for (TClickImage *b : {SoftButton3, SoftButton1, SoftButton2}) {
        // From here the bar is the parent and deletes the button along with itself, so the maker
        // must not delete it after the bar has gone.
        b->setParent(this);
        b->setFixedSize(110, 50);
        row->addWidget(b);
    }
    ButtonStartNextRace->setParent(this);
    ButtonStartNextRace->setFixedSize(75, 34);
    // An explicit hide lasts when the bar itself is shown; the row closes up until the button is
    // shown by name.
    ButtonStartNextRace->hide();
    row->addWidget(ButtonStartNextRace);

    // Fills the three members passed by reference. The number n counts from 1 for the object
    // names, while the slots of ClockLabel and SetClockColour count from 0, so clock 1 is slot 0.
    auto clock = [this, row](int n, QFrame *&frame, QFrame *&bg, QLabel *&label) {
        frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("Race%1TimerFrame").arg(n));
        frame->setFrameShape(QFrame::Box);
        frame->setFixedSize(n == 1 ? 150 : 120, 44);
        bg = new QFrame(frame);
        bg->setObjectName(QStringLiteral("Race%1TimerBG").arg(n));
        // Leaves a 3 pixel rim on each side: the 150 by 44 frame of clock 1 gets a background of
        // 144 by 38. The frame's fixed size must be set before this, as it is read here.
        bg->setGeometry(3, 3, frame->width() - 6, frame->height() - 6);
        bg->setAutoFillBackground(true);
        label = new QLabel(QStringLiteral("00:00:00.0"), bg);
        label->setObjectName(QStringLiteral("LabelRace%1Timer").arg(n));
        // The label fills itself from its own palette and covers the whole background, so a new
        // colour has to be set on both widgets to be seen.
        label->setAutoFillBackground(true);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(bg->rect());
        QFont f(QStringLiteral("Tahoma"));
        // A size in pixels, not points, keeps the text within the fixed frame whatever the
        // screen's resolution setting.
        f.setPixelSize(n == 1 ? 22 : 16);
        f.setBold(true);
        label->setFont(f);
        row->addWidget(frame);
    };
    clock(1, Race1TimerFrame, Race1TimerBG, LabelRace1Timer);
    clock(2, Race2TimerFrame, Race2TimerBG, LabelRace2Timer);
    // The background and label are children of the frame, so hiding the frame hides the whole
    // second clock.
    Race2TimerFrame->hide();

    PanelBlanketTime = new QFrame(this);
    PanelBlanketTime->setObjectName(QStringLiteral("PanelBlanketTime"));
    PanelBlanketTime->setFrameShape(QFrame::Box);
    PanelBlanketTime->setFixedSize(40, 40);
    LabelBlanketTime = new QLabel(QStringLiteral("+/-"), PanelBlanketTime);
    LabelBlanketTime->setObjectName(QStringLiteral("LabelBlanketTime"));
    LabelBlanketTime->setAlignment(Qt::AlignCenter);
    // The label is in no layout and is sized by hand; that holds because the panel has a fixed
    // size.
    LabelBlanketTime->setGeometry(PanelBlanketTime->rect());
    PanelBlanketTime->hide();
    row->addWidget(PanelBlanketTime);

    LabelStartFinishType = new QLabel(this);
    LabelStartFinishType->setObjectName(QStringLiteral("LabelStartFinishType"));
    row->addWidget(LabelStartFinishType);

    LabelID = new QLabel(QStringLiteral("ID"), this);
    LabelID->setObjectName(QStringLiteral("LabelID"));
    LabelID->hide();
    row->addWidget(LabelID);
    EditID = new QLineEdit(this);
    EditID->setObjectName(QStringLiteral("EditID"));
    EditID->setFixedWidth(90);
    EditID->hide();
    row->addWidget(EditID);
    LabelRFIDIn = new QLabel(this);
    LabelRFIDIn->setObjectName(QStringLiteral("LabelRFIDIn"));
    LabelRFIDIn->hide();
    row->addWidget(LabelRFIDIn);
    EditRFIDIn = new QLineEdit(this);
    EditRFIDIn->setObjectName(QStringLiteral("EditRFIDIn"));
    EditRFIDIn->setFixedWidth(150);
    EditRFIDIn->setReadOnly(true);
    EditRFIDIn->hide();
    row->addWidget(EditRFIDIn);

    // The notices share one column, so several can show at the same time, one below the other.
    auto *notices = new QVBoxLayout;
    notices->setSpacing(0);
    LabelReadingTimes = new QLabel(QStringLiteral("Reading Unit Times and Synchronizing..."), this);
    LabelReadingTimes->setObjectName(QStringLiteral("LabelReadingTimes"));
    LabelReadingTimes->setStyleSheet(QStringLiteral("color: rgb(21, 99, 156); font-weight: bold;"));
    LabelReadingTimes->hide();
    notices->addWidget(LabelReadingTimes);
    LabelCheckAntenna = warningLabel(this, "LabelCheckAntenna");
    LabelCheckAntenna2 = warningLabel(this, "LabelCheckAntenna2");
    LabelCheckAntenna3 = warningLabel(this, "LabelCheckAntenna3");
    notices->addWidget(LabelCheckAntenna);
    notices->addWidget(LabelCheckAntenna2);
    notices->addWidget(LabelCheckAntenna3);
    // The only item of the row with a stretch factor: while a notice shows, the spare width goes
    // here and the lamps, identity and version stay at the right.
    row->addLayout(notices, 1);

    // Start-line lamps: orange until the start line delivered the slot's lanes.
    auto *lamps = new QVBoxLayout;
    lamps->setSpacing(4);
    // The list holds the addresses of the members, so that the loop stores each new label in the
    // member itself and not in a copy of the pointer.
    for (QLabel **lamp : {&LEDCurrentStartLine, &LEDNextStartLine}) {
        *lamp = new QLabel(this);
        (*lamp)->setFixedSize(14, 14);
        (*lamp)->hide();
        lamps->addWidget(*lamp);
    }
    LEDCurrentStartLine->setObjectName(QStringLiteral("LEDCurrentStartLine"));
    LEDNextStartLine->setObjectName(QStringLiteral("LEDNextStartLine"));
    row->addLayout(lamps);

    // This computer's identity, shown on a checkpoint computer.
    auto *identity = new QVBoxLayout;
    identity->setSpacing(0);
    LabelComputerInfo = new QLabel(QStringLiteral("Computer Information:"), this);
    LabelComputerInfo->setObjectName(QStringLiteral("LabelComputerInfo"));
    identity->addWidget(LabelComputerInfo);
    auto *nameRow = new QHBoxLayout;
    LabelComputerName = new QLabel(this);
    LabelComputerName->setObjectName(QStringLiteral("LabelComputerName"));
    nameRow->addWidget(LabelComputerName);
    nameRow->addSpacing(10);
    EditComputerDescription = new QLineEdit(this);
    EditComputerDescription->setObjectName(QStringLiteral("EditComputerDescription"));
    EditComputerDescription->setFixedWidth(140);
    nameRow->addWidget(EditComputerDescription);
    identity->addLayout(nameRow);
    row->addLayout(identity);
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    // Mouse presses pass through the label to the bar beneath it, as if the text were not there.
    LabelVersion->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(LabelVersion);

    // Placed on the window but hidden: the setting is changed on the settings screen.
    CheckBoxTraining = new QCheckBox(this);
    CheckBoxTraining->setObjectName(QStringLiteral("CheckBoxTraining"));
    // Hidden by name and in no layout, so showing the bar does not bring it up and it takes no
    // room in the row.
    CheckBoxTraining->hide();
    LabelTraining = new QLabel(QStringLiteral("User Assistance"), this);
    LabelTraining->setObjectName(QStringLiteral("LabelTraining"));
    LabelTraining->hide();

    // Must come after both clocks are made, because the colouring reads their widgets without a
    // test.
    SetClockColour(0, Qt::white);
    SetClockColour(1, Qt::white);
}

// Works through the palette's window colour, which shows because both widgets fill their
// background. Slot 0 is the first clock; any other number gives the second.
void RaceControlBar::SetClockColour(int slot, const QColor &colour)
{
    // The casts give the frame and the label one common type, which the braced list needs.
    for (QWidget *w : {static_cast<QWidget *>(ClockBackground(slot)), static_cast<QWidget *>(ClockLabel(slot))}) {
        QPalette pal = w->palette();
        // Setting a palette makes the widget update, so a widget that already has the colour is
        // left alone; repeated calls with the same colour then cost little and do not flicker.
        if (pal.color(QPalette::Window) == colour)
            continue;
        pal.setColor(QPalette::Window, colour);
        w->setPalette(pal);
    }
}
