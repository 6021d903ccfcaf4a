/*
 * Lays out the choice between two sources of member data, with the file row, the export buttons
 * and a hidden progress box below it. Clicks on either source button or on the note leave as the
 * one signal SourceClicked, while ShowSource sets the buttons from a stored value. The other
 * buttons are connected to nothing here and are reached through the public pointers.
 */
#include "settings/SettingsMemberDataGroup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

SettingsMemberDataGroup::SettingsMemberDataGroup(QWidget *owner) : QGroupBox(QStringLiteral("Member Data"), owner)
{
    setObjectName(QStringLiteral("GroupBoxMemberData"));
    auto *column = new QVBoxLayout(this);
    RadioButtonUseWebData = new QRadioButton(QStringLiteral("Use Tallora web data"), this);
    RadioButtonUseWebData->setObjectName(QStringLiteral("RadioButtonUseWebData"));
    LabelUseWebData = new QLabel(QStringLiteral("<a href=\"#\">Use Web settings tab to sync with Tallora</a>"), this);
    LabelUseWebData->setObjectName(QStringLiteral("LabelUseWebData"));
    RadioButtonUseMemberDataFile = new QRadioButton(QStringLiteral("Use member data file"), this);
    RadioButtonUseMemberDataFile->setObjectName(QStringLiteral("RadioButtonUseMemberDataFile"));
    column->addWidget(RadioButtonUseWebData);
    column->addWidget(LabelUseWebData);
    column->addWidget(RadioButtonUseMemberDataFile);
    auto *file = new QHBoxLayout;
    EditMemberFile = new QLineEdit(this);
    EditMemberFile->setObjectName(QStringLiteral("EditMemberFile"));
    // The path cannot be typed, only set by code, so the field shows just what was put there.
    EditMemberFile->setReadOnly(true);
    ButtonMemberFile = new QPushButton(QStringLiteral("..."), this);
    ButtonMemberFile->setObjectName(QStringLiteral("ButtonMemberFile"));
    file->addWidget(EditMemberFile, 1);
    file->addWidget(ButtonMemberFile);
    column->addLayout(file);
    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    ButtonExportSimpleTemplate = button("ButtonExportSimpleTemplate", QStringLiteral("Simple"));
    ButtonExportFullTemplate = button("ButtonExportFullTemplate", QStringLiteral("Full"));
    ButtonExport = button("ButtonExport", QStringLiteral("Save As..."));
    buttons->addStretch(1);
    column->addLayout(buttons);
    GroupBoxMemberLoadProgress = new QGroupBox(QStringLiteral("Loading member file..."), this);
    GroupBoxMemberLoadProgress->setObjectName(QStringLiteral("GroupBoxMemberLoadProgress"));
    GroupBoxMemberLoadProgress->hide();
    column->addWidget(GroupBoxMemberLoadProgress);
    // `clicked` comes from the user and not from setChecked, so ShowSource cannot set off
    // SourceClicked. The signal carries no source: a receiver has to read which button is checked.
    for (QRadioButton *b : {RadioButtonUseWebData, RadioButtonUseMemberDataFile})
        connect(b, &QRadioButton::clicked, this, &SettingsMemberDataGroup::SourceClicked);
    // The link's "#" leads nowhere; it is there to make the label emit linkActivated. Clicking the
    // note leaves both radio buttons as they were.
    connect(LabelUseWebData, &QLabel::linkActivated, this, &SettingsMemberDataGroup::SourceClicked);
}

void SettingsMemberDataGroup::ShowSource(bool memberFile)
{
    // Both buttons are silenced because checking one unchecks the other, and each would emit
    // `toggled`. The exclusive choice itself still works while signals are blocked.
    const QSignalBlocker quietFile(RadioButtonUseMemberDataFile);
    const QSignalBlocker quietWeb(RadioButtonUseWebData);
    (memberFile ? RadioButtonUseMemberDataFile : RadioButtonUseWebData)->setChecked(true);
}
