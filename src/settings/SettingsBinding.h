#pragma once

// How the settings screen's controls are bound to the settings store.

#include "core/HandlerConnect.h"
#include "core/Registry.h"

#include <QCheckBox>
#include <QComboBox>

// The user's tick stores the box's state through the setter; nothing is
// stored while `loading` (the owner's flag) is set.
inline void BindBoolSetting(QObject *owner, QCheckBox *box, const bool *loading, void (TTRegForm::*setter)(bool))
{
    if (!HandlerGiven(box, setter))
        return;
    QObject::connect(box, &QCheckBox::toggled, owner, [loading, setter](bool on) {
        if (!*loading && TRegForm)
            (TRegForm->*setter)(on);
    });
}

// Selects an item without running the change handlers, which answer the
// user's choice only.
inline void SelectQuietly(QComboBox *combo, int index)
{
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}
