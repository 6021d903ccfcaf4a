/*
 * Builds the box's name combo above a row of three push buttons and keeps each control in a public
 * member. It connects nothing here, so a press or a picked name has no effect until the owner
 * connects the controls.
 */
#include "settings/SettingsPresetBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

SettingsPresetBox::SettingsPresetBox(QWidget *owner) : QGroupBox(QStringLiteral("Presets"), owner)
{
    setObjectName(QStringLiteral("BoxEventListPresets"));
    auto *column = new QVBoxLayout(this);
    ComboBoxEventListPresets = new QComboBox(this);
    ComboBoxEventListPresets->setObjectName(QStringLiteral("ComboBoxEventListPresets"));
    ComboBoxEventListPresets->setEditable(true);
    // A typed name is a new preset, not an item to add to the list.
    ComboBoxEventListPresets->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxEventListPresets->setMinimumWidth(200);
    column->addWidget(ComboBoxEventListPresets);
    auto *buttons = new QHBoxLayout;
    // Each button joins the row as it is made, so the order of the calls is the order on screen.
    // The stretch added after them keeps all three at the left.
    auto button = [this, buttons](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    ButtonEventListPresetsSave = button("ButtonEventListPresetsSave", QStringLiteral("Save"));
    ButtonEventListPresetsLoad = button("ButtonEventListPresetsLoad", QStringLiteral("Load"));
    ButtonEventListPresetsDelete = button("ButtonEventListPresetsDelete", QStringLiteral("Delete"));
    buttons->addStretch(1);
    column->addLayout(buttons);
}
