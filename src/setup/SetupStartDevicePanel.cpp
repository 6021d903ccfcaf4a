/*
 * Builds the start-device controls at fixed places and paints their pictures in code.
 * unitPicture() draws the rounded box behind unit places and remove buttons, kindPicture() the
 * small type picture, and picture() puts a pixmap into a named control. The constructor shows the
 * places as empty and hides their remove, update and type pictures. After that UnitPicture()
 * supplies the picture for a unit's state, and SetUpdatePicture() fills the update buttons, which
 * start without one.
 */
#include "setup/SetupStartDevicePanel.h"

#include "core/TClickImage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>

namespace {

// The box lies one pixel in from the edges so that its grey outline is not cut off. At 14 by 14 it
// is 12 across, and corners of radius 6 make it a disc, which is how the remove buttons become
// round.
QPixmap unitPicture(const QColor &colour, int w, int h)
{
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 6, 6);
    return pixmap;
}

TClickImage *picture(QWidget *parent, const QString &name, const QPixmap &pixmap, const QRect &at)
{
    auto *image = new TClickImage(parent);
    image->setObjectName(name);
    image->setPixmap(pixmap);
    image->setGeometry(at);
    return image;
}

// The type picture of a start place: a gun (start device) or a push button (trigger).
QPixmap kindPicture(const QColor &colour, bool gun)
{
    QPixmap pixmap(30, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Barrel and grip overlap from y 8 to 10; with one colour and no outline they join into a
    // single shape.
    if (gun) {
        p.drawRect(QRectF(2, 4, 24, 6));
        p.drawRect(QRectF(4, 8, 7, 11));
    } else {
        p.drawEllipse(QRectF(8, 3, 14, 14));
    }
    return pixmap;
}

} // namespace

// Paints a new 60 by 60 picture at each call. Some states look alike: 0 and 3 are light grey, 2
// and 7 orange, 4 to 6 red.
QPixmap TSetupStartDevicePanel::UnitPicture(int state) const
{
    static const QColor colours[9] = {QColor(0xE8, 0xE8, 0xE8), QColor(0x3C, 0xAA, 0x3C), QColor(0xFF, 0xA5, 0x00),
                                      QColor(0xE8, 0xE8, 0xE8), QColor(0xD0, 0x30, 0x30), QColor(0xD0, 0x30, 0x30),
                                      QColor(0xD0, 0x30, 0x30), QColor(0xFF, 0xA5, 0x00), QColor(0x15, 0x63, 0x9C)};
    // Keeps the index within the nine colours: -1 is drawn as state 0, and 12 as state 8.
    return unitPicture(colours[qBound(0, state, 8)], 60, 60);
}

TSetupStartDevicePanel::TSetupStartDevicePanel(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelStartDevices"));
    const QPixmap empty = unitPicture(QColor(0xE8, 0xE8, 0xE8), 60, 60);
    const QPixmap remove = unitPicture(QColor(0xD0, 0x30, 0x30), 14, 14);
    // Names and captions are matched by index with the slots of the start-place arrays, so an
    // entry cannot be moved in one table alone.
    static const char *const startNames[3] = {"ButtonStartDevice", "ButtonStartDevice2", "ButtonTriggerDevice"};
    static const char *const startCaptions[3] = {"First starter", "Second starter", "Trigger device"};
    for (int n = 0; n < 3; ++n) {
        const int left = 10 + n * 90;
        StartDeviceButtons[size_t(n)] =
            picture(this, QString::fromLatin1(startNames[n]), empty, QRect(left, 25, 60, 60));
        auto *caption = new QLabel(QString::fromLatin1(startCaptions[n]), this);
        caption->setGeometry(left - 10, 88, 85, 18);
        caption->setAlignment(Qt::AlignCenter);
        StartDeviceRemoveButtons[size_t(n)] = picture(
            this, QString::fromLatin1(startNames[n]) + QStringLiteral("Remove"), remove, QRect(left + 62, 25, 14, 14));
        StartDeviceRemoveButtons[size_t(n)]->hide();
        // Centred on the top-right corner of the start place.
        GunUpdateButtons[size_t(n)] =
            picture(this, QStringLiteral("UpdateGunButton%1").arg(n), QPixmap(), QRect(left + 60 - 8, 25 - 8, 16, 16));
        // For the first place this button covers x 62 to 78 and y 17 to 33, around the corner at
        // 70, 25. It is made after the remove button and so lies above it where the two overlap.
        GunUpdateButtons[size_t(n)]->setCursor(Qt::PointingHandCursor);
        GunUpdateButtons[size_t(n)]->hide();
    }
    // The index tells the kind, so the order must stay: a blue push button, a grey gun, a green
    // gun.
    DeviceKindPictures = {kindPicture(QColor(0x15, 0x63, 0x9C), false), kindPicture(QColor(0x80, 0x80, 0x80), true),
                          kindPicture(QColor(0x3C, 0xAA, 0x3C), true)};
    static const char *const kindNames[3] = {"ImageStartDevice", "ImageStartDevice2", "ImageTriggerDevice"};
    for (int n = 0; n < 3; ++n) {
        // Centred above its place: 30 wide from x 25, over a button that runs from 10 to 70.
        StartDeviceTypeImages[size_t(n)] =
            picture(this, QString::fromLatin1(kindNames[n]), QPixmap(), QRect(10 + n * 90 + 15, 2, 30, 20));
        StartDeviceTypeImages[size_t(n)]->hide();
    }
    // The mask is made by clearing, from the edges inwards, the pixels that match a corner. The
    // grey outline stops this, so the rounded box stays whole and only its outside is cut away.
    // The size has to match the 60 by 60 of UnitPicture().
    UnitMask = QBitmap::fromPixmap(unitPicture(Qt::black, 60, 60).createHeuristicMask());
    // The clock continues the row of start places: 10 + 3 * 90 = 280, with its remove button again
    // 62 further right.
    ClockUnitButton = picture(this, QStringLiteral("ButtonClockUnit"), empty, QRect(280, 25, 60, 60));
    auto *clockCaption = new QLabel(QStringLiteral("Clock"), this);
    clockCaption->setGeometry(270, 88, 80, 18);
    clockCaption->setAlignment(Qt::AlignCenter);
    ClockUnitRemoveButton = picture(this, QStringLiteral("ButtonClockUnitRemove"), remove, QRect(342, 25, 14, 14));
    ClockUnitRemoveButton->hide();

    LabelRFIDUnit = new QLabel(QStringLiteral("HV RFID Units:"), this);
    LabelRFIDUnit->setObjectName(QStringLiteral("LabelRFIDUnit"));
    LabelRFIDUnit->setGeometry(10, 115, 120, 20);
    const QPixmap rfid = unitPicture(QColor(0xE8, 0xE8, 0xE8), 44, 44);
    // Places of 44 pixels in steps of 60, at x 10, 70, 130 and 190. Each remove button starts 2
    // pixels beyond the right edge, the first at 56.
    for (int n = 0; n < 4; ++n) {
        RFIDUnitButtons[size_t(n)] =
            picture(this, QStringLiteral("ButtonRFIDUnit%1").arg(n + 1), rfid, QRect(10 + n * 60, 138, 44, 44));
        RFIDUnitRemoveButtons[size_t(n)] =
            picture(this, QStringLiteral("ButtonRFIDUnitRemove%1").arg(n + 1), remove, QRect(56 + n * 60, 138, 14, 14));
        RFIDUnitRemoveButtons[size_t(n)]->hide();
    }
    auto *countLabel = new QLabel(QStringLiteral("RFID units:"), this);
    countLabel->setGeometry(260, 150, 70, 20);
    ComboBoxRFIDDeviceCount = new QComboBox(this);
    ComboBoxRFIDDeviceCount->setObjectName(QStringLiteral("ComboBoxRFIDDeviceCount"));
    // The list starts at 0, so the item index is the count itself.
    for (int n = 0; n <= 4; ++n)
        ComboBoxRFIDDeviceCount->addItem(QString::number(n));
    ComboBoxRFIDDeviceCount->setGeometry(330, 148, 50, 24);

    CheckBoxLaneTriggers = new QCheckBox(QStringLiteral("Use trigger devices as lane triggers"), this);
    CheckBoxLaneTriggers->setObjectName(QStringLiteral("CheckBoxLaneTriggers"));
    CheckBoxLaneTriggers->setGeometry(10, 190, 260, 22);
    CheckBoxRememberUnits = new QCheckBox(QStringLiteral("Remember Units"), this);
    CheckBoxRememberUnits->setObjectName(QStringLiteral("CheckBoxRememberUnits"));
    CheckBoxRememberUnits->setGeometry(10, 212, 160, 22);
    CheckBoxLockedUnits = new QCheckBox(QStringLiteral("Use Preconfigured List:"), this);
    CheckBoxLockedUnits->setObjectName(QStringLiteral("CheckBoxLockedUnits"));
    CheckBoxLockedUnits->setGeometry(180, 212, 200, 22);

    auto *clockBox = new QGroupBox(QStringLiteral("Clock display"), this);
    clockBox->setGeometry(400, 10, 200, 120);
    RadioButtonClockMirrorRace2 = new QRadioButton(QStringLiteral("Mirror race clock"), clockBox);
    RadioButtonClockMirrorRace2->setObjectName(QStringLiteral("RadioButtonClockMirrorRace2"));
    RadioButtonClockMirrorRace2->setGeometry(10, 20, 180, 20);
    RadioButtonClockShowWinner2 = new QRadioButton(QStringLiteral("Stop on winning time"), clockBox);
    RadioButtonClockShowWinner2->setObjectName(QStringLiteral("RadioButtonClockShowWinner2"));
    RadioButtonClockShowWinner2->setGeometry(10, 42, 180, 20);
    // Radio buttons with the same parent exclude each other by default. Two groups split the four
    // into separate choices, so picking a format leaves the behaviour as it is. No button is
    // checked here.
    auto *behaviour = new QButtonGroup(clockBox);
    behaviour->addButton(RadioButtonClockMirrorRace2);
    behaviour->addButton(RadioButtonClockShowWinner2);
    RadioButtonClockFormatHHMMSS2 = new QRadioButton(QStringLiteral("HH:MM:SS"), clockBox);
    RadioButtonClockFormatHHMMSS2->setObjectName(QStringLiteral("RadioButtonClockFormatHHMMSS2"));
    RadioButtonClockFormatHHMMSS2->setGeometry(10, 70, 180, 20);
    RadioButtonClockFormatMMSSSS2 = new QRadioButton(QStringLiteral("MM:SS:SS"), clockBox);
    RadioButtonClockFormatMMSSSS2->setObjectName(QStringLiteral("RadioButtonClockFormatMMSSSS2"));
    RadioButtonClockFormatMMSSSS2->setGeometry(10, 92, 180, 20);
    auto *format = new QButtonGroup(clockBox);
    format->addButton(RadioButtonClockFormatHHMMSS2);
    format->addButton(RadioButtonClockFormatMMSSSS2);

    auto *tagBox = new QGroupBox(QStringLiteral("On tag read:"), this);
    tagBox->setGeometry(400, 140, 200, 50);
    CheckBoxBeepOnTag = new QCheckBox(QStringLiteral("Beep"), tagBox);
    CheckBoxBeepOnTag->setObjectName(QStringLiteral("CheckBoxBeepOnTag"));
    CheckBoxBeepOnTag->setGeometry(10, 22, 80, 20);
    CheckBoxFlashOnTag = new QCheckBox(QStringLiteral("Flash"), tagBox);
    CheckBoxFlashOnTag->setObjectName(QStringLiteral("CheckBoxFlashOnTag"));
    CheckBoxFlashOnTag->setGeometry(100, 22, 80, 20);
    setMinimumSize(610, 240);
}

void TSetupStartDevicePanel::SetUpdatePicture(const QPixmap &picture)
{
    // The parameter hides the helper picture() inside this method. Proportions are kept, so a
    // picture that is not square fills only part of the 16 by 16 button.
    for (TClickImage *u : GunUpdateButtons)
        u->setPixmap(picture.scaled(u->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
