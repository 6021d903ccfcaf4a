/*
 * Lays out the general settings as groups of tick boxes and lists and binds them to the settings
 * store TRegForm. User changes go straight out: a tick through the setter given to
 * BindBoolSetting, a list choice through one of the ComboBox handlers. Load goes the other way and
 * copies stored values into the controls with their signals blocked and Loading set, so that
 * showing a value does not store it again. Two of the lists concern the start devices, and their
 * handlers also clear a flag in UnitTable.
 */
#include "settings/SettingsGeneralBox.h"

#include "core/HandlerConnect.h"
#include "core/Registry.h"
#include "radio/Unitdata.h"
#include "setup/vlmSetupUnits.h"
#include "settings/SettingsBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Blocking toggled holds back the storing and also the links between boxes made in the
// constructor. What such a link would have done is then up to the caller, as Load does for
// CheckBoxShowDivision2.
void setQuietly(QCheckBox *box, bool on)
{
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}

} // namespace

SettingsGeneralBox::SettingsGeneralBox(QWidget *owner) : QGroupBox(owner)
{
    setObjectName(QStringLiteral("BoxLayout"));
    auto *column = new QVBoxLayout(this);
    auto group = [this, column](const QString &caption) {
        auto *g = new QGroupBox(caption, this);
        column->addWidget(g);
        return g;
    };
    // A box bound to one bool setting: the user's click stores it.
    auto box = [this](QWidget *parent, const char *name, const QString &caption, void (TTRegForm::*setter)(bool)) {
        auto *b = new QCheckBox(caption, parent);
        b->setObjectName(QString::fromLatin1(name));
        // The binding keeps the address of Loading, so it reads the flag at the moment of a tick
        // and not as it was at construction.
        BindBoolSetting(this, b, &Loading, setter);
        return b;
    };
    auto combo = [this](QWidget *parent, const char *name, const QStringList &items, void (SettingsGeneralBox::*h)()) {
        auto *c = new QComboBox(parent);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(items);
        // activated fires for the user's choice and not for setCurrentIndex, but also when the
        // current item is picked again; the handler then runs once more with the same item. The
        // index it passes is dropped, as the handlers read the list themselves.
        if (HandlerGiven(c, h))
            connect(c, &QComboBox::activated, this, [this, h](int) { (this->*h)(); });
        return c;
    };

    QGroupBox *warnings = group(QStringLiteral("Warnings"));
    auto *w = new QVBoxLayout(warnings);
    CheckBoxWarnMultiple2 =
        box(warnings, "CheckBoxWarnMultiple2", QStringLiteral("Notify if athlete ID entered multiple times in a race"),
            &TTRegForm::SetWarnMultiple);
    CheckBoxWarnAgeGender2 = box(warnings, "CheckBoxWarnAgeGender2",
                                 QStringLiteral("Notify if athlete's age/gender does not match other entries"),
                                 &TTRegForm::SetWarnAgeGender);
    CheckBoxWarnUnknown2 = box(warnings, "CheckBoxWarnUnknown2",
                               QStringLiteral("Notify if athlete ID entered is unknown"), &TTRegForm::SetWarnUnknown);
    for (QWidget *c : {CheckBoxWarnMultiple2, CheckBoxWarnAgeGender2, CheckBoxWarnUnknown2})
        w->addWidget(c);

    QGroupBox *units = group(QStringLiteral("Units"));
    auto *u = new QGridLayout(units);
    CheckBoxRememberUnits2 =
        box(units, "CheckBoxRememberUnits2", QStringLiteral("Remember Units"), &TTRegForm::SetRememberUnits);
    CheckBoxLockedUnits =
        box(units, "CheckBoxLockedUnits", QStringLiteral("Use Preconfigured List:"), &TTRegForm::SetUseLockedUnits);
    ButtonSetupList = new QPushButton(QStringLiteral("Setup List"), units);
    ButtonSetupList->setObjectName(QStringLiteral("ButtonSetupList"));
    connect(ButtonSetupList, &QPushButton::clicked, this, &SettingsGeneralBox::ButtonSetupListClick);
    QStringList ignore;
    // Gives 25 entries: 0, 5, 10 and so on up to 120. The text is the stored value: the handler
    // converts it back to a number, and Load looks a stored number up by its text.
    for (int s = 0; s <= 120; s += 5)
        ignore << QString::number(s);
    ComboBoxStartIgnore2 = combo(units, "ComboBoxStartIgnore2", ignore, &SettingsGeneralBox::ComboBoxStartIgnoreChange);
    ComboBoxGunMicThreshold2 =
        combo(units, "ComboBoxGunMicThreshold2",
              {QStringLiteral("Off"), QStringLiteral("Low"), QStringLiteral("Med"), QStringLiteral("High")},
              &SettingsGeneralBox::ComboBoxGunMicThresholdChange);
    ComboBoxStartSound2 =
        combo(units, "ComboBoxStartSound2", {QStringLiteral("Off"), QStringLiteral("Beep"), QStringLiteral("Bang")},
              &SettingsGeneralBox::ComboBoxStartSoundChange);
    ComboBoxUnitStartSound2 = combo(units, "ComboBoxUnitStartSound2", {QStringLiteral("Beep"), QStringLiteral("Bang")},
                                    &SettingsGeneralBox::ComboBoxUnitStartSoundChange);
    // Nothing is chosen until a stored value says which.
    for (QComboBox *c : {ComboBoxGunMicThreshold2, ComboBoxStartSound2, ComboBoxUnitStartSound2})
        c->setCurrentIndex(-1);
    CheckBoxTriggerTone = box(units, "CheckBoxTriggerTone", QStringLiteral("Start device trigger tone enabled"),
                              &TTRegForm::SetTriggerTone);
    u->addWidget(CheckBoxRememberUnits2, 0, 0);
    u->addWidget(CheckBoxLockedUnits, 1, 0);
    u->addWidget(ButtonSetupList, 1, 1);
    auto *labels = new QFormLayout;
    labels->addRow(QStringLiteral("Initial ignore period (seconds)"), ComboBoxStartIgnore2);
    labels->addRow(QStringLiteral("Start device microphone sensitivity"), ComboBoxGunMicThreshold2);
    labels->addRow(QStringLiteral("Computer start sound"), ComboBoxStartSound2);
    labels->addRow(QStringLiteral("Start device start sound"), ComboBoxUnitStartSound2);
    u->addLayout(labels, 2, 0, 1, 2);
    u->addWidget(CheckBoxTriggerTone, 3, 0, 1, 2);

    QGroupBox *race = group(QStringLiteral("Race Options"));
    auto *r = new QGridLayout(race);
    CheckBoxNextRace2 =
        box(race, "CheckBoxNextRace2", QStringLiteral("Allow secondary race timer"), &TTRegForm::SetSimultaneousRaces);
    CheckBoxShowRaceType2 =
        box(race, "CheckBoxShowRaceType2", QStringLiteral("Show heat type selection (e.g. Heat or Final)"),
            &TTRegForm::SetShowRaceType);
    CheckBoxShowDivision2 =
        box(race, "CheckBoxShowDivision2", QStringLiteral("Show division"), &TTRegForm::SetShowDivision);
    CheckBoxEventReset2 = box(race, "CheckBoxEventReset2", QStringLiteral("Reset event when starting new race"),
                              &TTRegForm::SetEventReset);
    CheckBoxShowAgeGender2 = box(race, "CheckBoxShowAgeGender2", QStringLiteral("Show age and gender selection menus"),
                                 &TTRegForm::SetShowAgeGender);
    CheckBoxSinglePackEvent =
        box(race, "CheckBoxSinglePackEvent", QStringLiteral("Use single event setup for pack races"),
            &TTRegForm::SetSinglePackEvent);
    CheckBoxUseRaceList2 =
        box(race, "CheckBoxUseRaceList2", QStringLiteral("Use Tallora Race Setup list"), &TTRegForm::SetUseRaceList);
    CheckBoxUseMeetManagerFile2 =
        box(race, "CheckBoxUseMeetManagerFile2", QStringLiteral("Use meet manager event selection files"),
            &TTRegForm::SetUseMeetManagerFile);
    CheckBoxIgnoreOneBeam =
        box(race, "CheckBoxIgnoreOneBeam", QStringLiteral("Ignore one beam triggers"), &TTRegForm::SetIgnoreOneBeam);
    CheckBoxDrawPlaceBackground = box(race, "CheckBoxDrawPlaceBackground", QStringLiteral("Draw place background icon"),
                                      &TTRegForm::SetDrawPlaceIcon);
    CheckBoxMemberInOut = box(race, "CheckBoxMemberInOut", QStringLiteral("Show in/out member counts for checkpoints"),
                              &TTRegForm::SetRFIDInOutCount);
    CheckBoxLapsAsWave = box(race, "CheckBoxLapsAsWave", QStringLiteral("Use first lap as wave time"),
                             &TTRegForm::SetRFIDUseLapAndWaveTime);
    const QList<QWidget *> raceBoxes{CheckBoxNextRace2,           CheckBoxShowRaceType2,       CheckBoxShowDivision2,
                                     CheckBoxEventReset2,         CheckBoxShowAgeGender2,      CheckBoxSinglePackEvent,
                                     CheckBoxUseRaceList2,        CheckBoxUseMeetManagerFile2, CheckBoxIgnoreOneBeam,
                                     CheckBoxDrawPlaceBackground, CheckBoxMemberInOut,         CheckBoxLapsAsWave};
    // Two columns, so that the tab fits a small screen.
    const int half = int(raceBoxes.size() + 1) / 2;
    // Filled column by column, counting boxes from 0: with 12 boxes half is 6, so box 7 lands in
    // row 1 of column 1. Rounding half up keeps an odd count within two columns; 13 boxes would
    // give 7, and box 12 would still fall in column 1.
    for (int i = 0; i < raceBoxes.size(); ++i)
        r->addWidget(raceBoxes.at(i), i % half, i / half);

    CheckBoxShowHints =
        box(this, "CheckBoxShowHints", QStringLiteral("Show tips at startup"), &TTRegForm::SetShowHints);
    column->addWidget(CheckBoxShowHints);

    // The binding made in box() was connected first, so the setting is already stored when this
    // runs. Only the division box's availability follows the heat type; its tick stays as it is.
    connect(CheckBoxShowRaceType2, &QCheckBox::toggled, this, [this](bool on) {
        if (!Loading)
            CheckBoxShowDivision2->setEnabled(on);
    });
    // The meet-manager files and the race list exclude each other: ticking
    // one unticks the other, whose own handler then stores it off.
    connect(CheckBoxUseMeetManagerFile2, &QCheckBox::toggled, this, [this](bool on) {
        if (!Loading && on && CheckBoxUseRaceList2->isChecked())
            CheckBoxUseRaceList2->setChecked(false);
    });
    connect(CheckBoxUseRaceList2, &QCheckBox::toggled, this, [this](bool on) {
        if (!Loading && on && CheckBoxUseMeetManagerFile2->isChecked())
            CheckBoxUseMeetManagerFile2->setChecked(false);
    });
}

void SettingsGeneralBox::Load()
{
    if (!TRegForm)
        return;
    Loading = true;
    const TTRegForm &s = *TRegForm;
    setQuietly(CheckBoxRememberUnits2, s.RememberUnits);
    setQuietly(CheckBoxLockedUnits, s.UseLockedUnits);
    setQuietly(CheckBoxNextRace2, s.SimultaneousRaces);
    setQuietly(CheckBoxIgnoreOneBeam, s.IgnoreOneBeam);
    setQuietly(CheckBoxDrawPlaceBackground, s.DrawPlaceIcon);
    setQuietly(CheckBoxWarnMultiple2, s.WarnMultiple);
    setQuietly(CheckBoxWarnUnknown2, s.WarnUnknown);
    setQuietly(CheckBoxWarnAgeGender2, s.WarnAgeGender);
    setQuietly(CheckBoxShowAgeGender2, s.ShowAgeGender);
    setQuietly(CheckBoxEventReset2, s.EventReset);
    setQuietly(CheckBoxShowRaceType2, s.ShowRaceType);
    setQuietly(CheckBoxShowHints, s.ShowHints);
    setQuietly(CheckBoxSinglePackEvent, s.SinglePackEvent);
    setQuietly(CheckBoxShowDivision2, s.ShowDivision);
    // The link from the heat type box was kept quiet above, so its effect is repeated here.
    CheckBoxShowDivision2->setEnabled(s.ShowRaceType);
    setQuietly(CheckBoxUseMeetManagerFile2, s.UseMeetManagerFile);
    setQuietly(CheckBoxUseRaceList2, s.UseRaceList);
    setQuietly(CheckBoxMemberInOut, s.RFIDInOutCount);
    setQuietly(CheckBoxLapsAsWave, s.RFIDUseLapAndWaveTime);
    setQuietly(CheckBoxTriggerTone, s.TriggerTone);
    // A stored 15 selects item 3. A period that is not in the list, such as 7, gives -1 and leaves
    // nothing chosen.
    SelectQuietly(ComboBoxStartIgnore2, ComboBoxStartIgnore2->findText(QString::number(s.StartIgnorePeriod)));
    // Other stored values leave the previous choice.
    if (s.StartMicSensitivity >= 0 && s.StartMicSensitivity <= 3)
        SelectQuietly(ComboBoxGunMicThreshold2, s.StartMicSensitivity);
    if (s.StartSound >= 0 && s.StartSound <= 2)
        SelectQuietly(ComboBoxStartSound2, s.StartSound);
    // Here the list order runs opposite to the stored values, and the mapping must mirror
    // ComboBoxUnitStartSoundChange: stored 1 shows item 0, "Beep", and stored 0 shows item 1,
    // "Bang".
    if (s.UnitStartSound == 0)
        SelectQuietly(ComboBoxUnitStartSound2, 1);
    else if (s.UnitStartSound == 1)
        SelectQuietly(ComboBoxUnitStartSound2, 0);
    Loading = false;
}

void SettingsGeneralBox::ComboBoxStartIgnoreChange()
{
    // The items are plain numbers made in the constructor, so the conversion of a picked one does
    // not fail.
    if (TRegForm)
        TRegForm->SetStartIgnorePeriod(ComboBoxStartIgnore2->currentText().toInt());
}

// Clears the flag in the table entries themselves, for start devices of at least the given
// version; other units and other flags stay as they are. With the thresholds used below, 107 and
// 112, a start device of version 110 loses MicConfiguredFlag on a sensitivity change but keeps
// StartSoundSetFlag on a sound change.
void SettingsGeneralBox::MarkStartDevicesForResend(quint32 flag, quint16 fromVersion)
{
    for (s_unit_data &unit : UnitTable)
        if (IsStartDeviceType(unit.type) && unit.version >= fromVersion)
            unit.flags &= ~flag;
}

void SettingsGeneralBox::ComboBoxGunMicThresholdChange()
{
    const int item = ComboBoxGunMicThreshold2->currentIndex();
    // An index of -1 means that nothing is chosen, as after construction; it is not a sensitivity
    // and must not be stored.
    if (item < 0 || !TRegForm)
        return;
    // Stored before the flags are cleared, so that code acting on a cleared flag already reads the
    // new sensitivity.
    TRegForm->SetStartMicSensitivity(item);
    MarkStartDevicesForResend(MicConfiguredFlag, 107);
}

void SettingsGeneralBox::ComboBoxStartSoundChange()
{
    // This is the computer's own sound, so no unit flags are touched, and the item index 0 to 2 is
    // stored as it is.
    const int item = ComboBoxStartSound2->currentIndex();
    if (item >= 0 && TRegForm)
        TRegForm->SetStartSound(item);
}

void SettingsGeneralBox::ComboBoxUnitStartSoundChange()
{
    const int item = ComboBoxUnitStartSound2->currentIndex();
    if (item < 0 || !TRegForm)
        return;
    TRegForm->SetUnitStartSound(item == 0 ? 1 : 0); // "Beep" is 1, "Bang" 0
    MarkStartDevicesForResend(StartSoundSetFlag, 112);
}

void SettingsGeneralBox::ButtonSetupListClick()
{
    // exec() runs the form modally, so this handler returns only once it is closed. Without the
    // form the click does nothing.
    if (vlmSetupUnitsForm)
        vlmSetupUnitsForm->exec();
}
