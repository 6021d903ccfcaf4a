/*
 * Builds the set-up region of the acceleration screen: beam direction, unit buttons, checkpoint
 * count, race options and member import and export. It creates and places the controls but
 * connects none of them, so reacting to them is left to the code that uses the panel. The colour
 * and caption helpers also serve the race panel.
 */
#include "rfid/AccelerationSetupPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

// Takes red from the lowest byte, then green, then blue, and ignores the top byte: 255 is pure
// red.
QColor AccelerationColour(quint32 c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

void StyleAccelerationCaption(QLabel *l, quint32 colour, bool bold, int px)
{
    QFont f = l->font();
    f.setBold(bold);
    // A px of 0 or less keeps the label's own font size.
    if (px > 0)
        f.setPixelSize(px);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, AccelerationColour(colour));
    l->setPalette(p);
}

AccelerationSetupPanel::AccelerationSetupPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accelerationSetup"));
    resize(300, 330);
    auto *setupCaption = new QLabel(QStringLiteral("Setup"), this);
    StyleAccelerationCaption(setupCaption, AccelerationCaptionColour, true, 14);
    setupCaption->move(5, 0);
    auto *direction = new QLabel(QStringLiteral("Gate Beam Direction:"), this);
    StyleAccelerationCaption(direction, AccelerationCaptionColour);
    direction->move(5, 25);
    ArrowLeft = new QPushButton(QStringLiteral("<-"), this);
    ArrowRight = new QPushButton(QStringLiteral("->"), this);
    // Both arrows take the same spot and neither is hidden here, so only one of them can be seen
    // at a time.
    ArrowLeft->setGeometry(160, 22, 40, 22);
    ArrowRight->setGeometry(160, 22, 40, 22);
    ButtonResetUnits = new QPushButton(QStringLiteral("Reset Units"), this);
    ButtonResyncUnits = new QPushButton(QStringLiteral("Resync Units"), this);
    ButtonResetUnits->setGeometry(5, 50, 110, 26);
    ButtonResyncUnits->setGeometry(125, 50, 110, 26);
    MemberCountCaption = new QLabel(this);
    MemberCountCaption->setGeometry(5, 80, 200, 20);
    auto *tab = new QLabel(QStringLiteral("Straight Sprint"), this);
    StyleAccelerationCaption(tab, AccelerationCaptionColour);
    tab->move(5, 105);
    auto *cpCaption = new QLabel(QStringLiteral("Checkpoints:"), this);
    cpCaption->move(5, 132);
    EditCheckpointCount = new QSpinBox(this);
    // 0 and 6 lie just outside the 1 to 5 checkpoints the race has room for, so code reading the
    // value must bring it into range before using it as a count.
    EditCheckpointCount->setRange(0, 6);
    EditCheckpointCount->setGeometry(100, 128, 60, 24);
    EditLaneCount = new QSpinBox(this);
    EditLaneCount->setRange(0, 4);
    // Hidden and given no place in the layout; it only holds the lane count.
    EditLaneCount->hide();
    CheckBoxAutomaticFinish = new QCheckBox(QStringLiteral("Save Races Automatically"), this);
    CheckBoxRequireMemberID = new QCheckBox(QStringLiteral("Require member data before save"), this);
    CheckBoxRunningStart = new QCheckBox(QStringLiteral("Running Start"), this);
    CheckBoxShowGraph = new QCheckBox(QStringLiteral("Show Graph"), this);
    // Checked although hidden, so code reading it finds the option on.
    CheckBoxShowGraph->setChecked(true);
    CheckBoxShowGraph->hide();
    CheckBoxAutomaticFinish->setGeometry(5, 158, 280, 22);
    CheckBoxRequireMemberID->setGeometry(5, 182, 280, 22);
    CheckBoxRunningStart->setGeometry(5, 206, 280, 22);
    ButtonImport = new QPushButton(QStringLiteral("Import"), this);
    ButtonExport = new QPushButton(QStringLiteral("Export"), this);
    ButtonImport->setGeometry(5, 240, 80, 26);
    ButtonExport->setGeometry(95, 240, 80, 26);
    CheckBoxMembersFromFile = new QCheckBox(QStringLiteral("Use member list from file"), this);
    CheckBoxMembersFromFile->setGeometry(5, 272, 280, 22);
}
