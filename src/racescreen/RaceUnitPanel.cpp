/*
 * Builds the widgets of the unit strip in one constructor, stacked from top to bottom: start
 * devices, clock and RFID units, the Ignore switch and the gate-sync indicator. Most of them start
 * hidden; RaceUnitsAndLanes later shows them, draws their pictures and connects their clicks
 * through the public pointers. The panel is the Qt parent, directly or through PanelIgnore, so the
 * widgets are deleted with it. Object names are set on the widgets so that they can be found by
 * name.
 */
#include "racescreen/RaceUnitPanel.h"

#include "core/TClickImage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The fixed size keeps the layout still when a picture of another size, or none, is put in later.
TClickImage *picture(QWidget *parent, const QString &name, const QSize &size)
{
    auto *b = new TClickImage(parent);
    b->setObjectName(name);
    b->setFixedSize(size);
    return b;
}

QLabel *caption(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// The small triggered marker: a filled triangle pointing at the start device.
QPixmap triggeredMark()
{
    QPixmap pm(15, 15);
    // The pixels of a new QPixmap are undefined until filled; transparent lets the panel show
    // around the triangle.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(205, 0, 0));
    // The tip lies at y 7.5, halfway between the corners at 2 and 13, so the triangle is
    // symmetrical and points right.
    p.drawPolygon(QPolygonF({QPointF(2, 2), QPointF(13, 7.5), QPointF(2, 13)}));
    return pm;
}

} // namespace

RaceUnitPanel::RaceUnitPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelUnits"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    // Start devices: label, marker, picture and remove picture per role.
    auto *devices = new QGridLayout;
    devices->setContentsMargins(0, 0, 0, 0);
    devices->setHorizontalSpacing(2);
    // These four arrays are read with one index, so entry i must mean the same role in each of
    // them.
    const char *const labelNames[3] = {"LabelTriggerDevice", "LabelTriggerDevice2", "LabelTriggerDevice3"};
    const char *const captions[3] = {"Starter1", "Starter2", "Trigger"};
    const char *const buttonNames[3] = {"ButtonTriggerDevice", "ButtonTriggerDevice2", "ButtonTriggerDevice3"};
    const char *const removeNames[3] = {"ButtonRemove", "ButtonRemove2", "ButtonRemove3"};
    std::array<QLabel *, 3> labels{};
    std::array<TClickImage *, 3> buttons{};
    std::array<TClickImage *, 3> removes{};
    // Each role takes two grid columns. For i = 1 the label spans columns 2 and 3 of row 0, the
    // picture goes in column 2 of row 1 and the remove picture in column 3.
    for (int i = 0; i < 3; ++i) {
        labels[size_t(i)] = caption(this, QString::fromLatin1(labelNames[i]), QString::fromLatin1(captions[i]));
        buttons[size_t(i)] = picture(this, QString::fromLatin1(buttonNames[i]), QSize(70, 25));
        removes[size_t(i)] = picture(this, QString::fromLatin1(removeNames[i]), QSize(14, 14));
        removes[size_t(i)]->hide();
        devices->addWidget(labels[size_t(i)], 0, 2 * i, 1, 2);
        devices->addWidget(buttons[size_t(i)], 1, 2 * i);
        devices->addWidget(removes[size_t(i)], 1, 2 * i + 1);
    }
    // The members are filled in role order, the same order in which StartDeviceButtons,
    // StartDeviceLabels and RemoveButtons return them.
    LabelTriggerDevice = labels[0];
    LabelTriggerDevice2 = labels[1];
    LabelTriggerDevice3 = labels[2];
    ButtonTriggerDevice = buttons[0];
    ButtonTriggerDevice2 = buttons[1];
    ButtonTriggerDevice3 = buttons[2];
    ButtonRemove = removes[0];
    ButtonRemove2 = removes[1];
    ButtonRemove3 = removes[2];
    CheckBoxRaceOnHold = new QCheckBox(QStringLiteral("Race on hold"), this);
    CheckBoxRaceOnHold->setObjectName(QStringLiteral("CheckBoxRaceOnHold"));
    // Without a focus policy a click on the box leaves the keyboard focus where it was, for
    // example in a cell being edited.
    CheckBoxRaceOnHold->setFocusPolicy(Qt::NoFocus);
    CheckBoxRaceOnHold->hide();
    // Six columns are the three roles times two, so the box lies under the whole row of devices.
    devices->addWidget(CheckBoxRaceOnHold, 2, 0, 1, 6);
    column->addLayout(devices);

    // The marker floats beside the start device that started the race; it
    // keeps its horizontal place and only its top follows the picture.
    ImageTriggered = new QLabel(this);
    ImageTriggered->setObjectName(QStringLiteral("ImageTriggered"));
    ImageTriggered->setFixedSize(15, 15);
    ImageTriggered->setPixmap(triggeredMark());
    // No layout holds this label, so it stays where move puts it. PlaceStartIndicator reads x()
    // back and works out a new y only.
    ImageTriggered->move(0, 0);
    ImageTriggered->hide();

    // Clock and RFID units.
    auto *readers = new QHBoxLayout;
    LabelClockDevice = caption(this, QStringLiteral("LabelClockDevice"), QStringLiteral("Clock"));
    ButtonClockDevice = picture(this, QStringLiteral("ButtonClockDevice"), QSize(70, 25));
    readers->addWidget(LabelClockDevice);
    readers->addWidget(ButtonClockDevice);
    LabelRFIDDevice = caption(this, QStringLiteral("LabelRFIDDevice"), QStringLiteral("RFID"));
    readers->addWidget(LabelRFIDDevice);
    for (int i = 0; i < 4; ++i) {
        // Names count from 1 and the array from 0: entry 0 is ButtonRFIDDevice1.
        ButtonRFIDDevices[size_t(i)] = picture(this, QStringLiteral("ButtonRFIDDevice%1").arg(i + 1), QSize(32, 25));
        readers->addWidget(ButtonRFIDDevices[size_t(i)]);
    }
    // The stretch takes up the spare width, so the pictures stay together at the left.
    readers->addStretch(1);
    column->addLayout(readers);
    // The casts give the list one element type, which a braced list in a range-for needs.
    // UpdateUnitButtons shows these widgets once a unit with a serial holds the role.
    for (QWidget *w : {static_cast<QWidget *>(LabelClockDevice), static_cast<QWidget *>(ButtonClockDevice),
                       static_cast<QWidget *>(LabelRFIDDevice)})
        w->hide();
    for (TClickImage *b : ButtonRFIDDevices)
        b->hide();

    // The Ignore switch.
    PanelIgnore = new QWidget(this);
    PanelIgnore->setObjectName(QStringLiteral("PanelIgnore"));
    auto *ignore = new QHBoxLayout(PanelIgnore);
    ignore->setContentsMargins(0, 0, 0, 0);
    ButtonIgnore = picture(PanelIgnore, QStringLiteral("ButtonIgnore"), QSize(75, 34));
    CheckBoxIgnore = new QCheckBox(QStringLiteral("Ignore"), PanelIgnore);
    CheckBoxIgnore->setObjectName(QStringLiteral("CheckBoxIgnore"));
    CheckBoxIgnore->setFocusPolicy(Qt::NoFocus);
    ignore->addWidget(ButtonIgnore);
    ignore->addWidget(CheckBoxIgnore);
    ignore->addStretch(1);
    column->addWidget(PanelIgnore);

    // The gate-sync indicator.
    auto *sync = new QHBoxLayout;
    GateSync = picture(this, QStringLiteral("GateSync"), QSize(30, 30));
    auto *texts = new QVBoxLayout;
    // Both text lines are click images rather than plain labels, because a click on either, or on
    // the picture, goes to GateSyncClick.
    LabelGateSync = new TClickImage(this);
    LabelGateSync->setObjectName(QStringLiteral("LabelGateSync"));
    LabelGateSync->setText(GatesNotReadyText);
    LabelGateSync2 = new TClickImage(this);
    LabelGateSync2->setObjectName(QStringLiteral("LabelGateSync2"));
    LabelGateSync2->setText(QStringLiteral("Click here to restart alignment process"));
    texts->addWidget(LabelGateSync);
    texts->addWidget(LabelGateSync2);
    sync->addWidget(GateSync);
    sync->addLayout(texts, 1);
    column->addLayout(sync);
    // TimerGateSyncIndicatorTimer shows the picture and the first line; the restart line waits for
    // TimerGateSyncTimeoutTimer.
    for (QWidget *w : {static_cast<QWidget *>(GateSync), static_cast<QWidget *>(LabelGateSync),
                       static_cast<QWidget *>(LabelGateSync2)})
        w->hide();
}
