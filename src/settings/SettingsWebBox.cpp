/*
 * Builds the web settings form and ties its option controls to the settings object TRegForm. Load
 * copies stored settings into the controls with Loading set, which tells the change handlers that
 * code, not the user, made the change; later user edits go to TRegForm's setters.
 * LayoutStartLineOptions redraws the start-line part from the stored source after a load, a source
 * click or a toggle of its check box. The callbacks StartLineAppBoxChanged and FillStartLineAppBox
 * are optional and leave the app list to the owner. The user-name field completes itself from the
 * items of the hidden centre list.
 */
#include "settings/SettingsWebBox.h"

#include "core/Registry.h"
#include "settings/SettingsBinding.h"
#include "settings/SettingsTexts.h"
#include "web/vlmWeb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

SettingsWebBox::SettingsWebBox(QWidget *owner) : QGroupBox(owner)
{
    setObjectName(QStringLiteral("BoxWeb"));
    auto *column = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    column->addLayout(form);
    // The parent is given at creation, so Qt deletes the label with this box; the caller still has
    // to place it in a layout.
    const auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    LabelCentre = label("LabelCentre", QStringLiteral("Centre"));
    // Although hidden below, this list is the source of names for EditUserNameChange, so it has to
    // exist and be filled for completion to work.
    ComboBoxCentre = new QComboBox(this);
    ComboBoxCentre->setObjectName(QStringLiteral("ComboBoxCentre"));
    ComboBoxCentre->setEditable(true);
    form->addRow(LabelCentre, ComboBoxCentre);
    CheckBoxShowUserName = new QCheckBox(QStringLiteral("Use user name"), this);
    CheckBoxShowUserName->setObjectName(QStringLiteral("CheckBoxShowUserName"));
    form->addRow(CheckBoxShowUserName);
    LabelUserName = label("LabelUserName", QStringLiteral("User"));
    EditUserName = new QLineEdit(this);
    EditUserName->setObjectName(QStringLiteral("EditUserName"));
    form->addRow(LabelUserName, EditUserName);
    LabelPassword = label("LabelPassword", QStringLiteral("Password"));
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    form->addRow(LabelPassword, EditPassword);
    LabelPosition = label("LabelPosition", QStringLiteral("Position"));
    ComboBoxPosition = new QComboBox(this);
    ComboBoxPosition->setObjectName(QStringLiteral("ComboBoxPosition"));
    ComboBoxPosition->addItems({QStringLiteral("Front Straight"), QStringLiteral("Back Straight"),
                                QStringLiteral("Side Straight A"), QStringLiteral("Side Straight B")});
    form->addRow(LabelPosition, ComboBoxPosition);
    LabelSeason = label("LabelSeason", QStringLiteral("Season"));
    ComboBoxSeason = new QComboBox(this);
    ComboBoxSeason->setObjectName(QStringLiteral("ComboBoxSeason"));
    form->addRow(LabelSeason, ComboBoxSeason);
    // The lists behind the login stay hidden on every screen state.
    for (QWidget *w : std::initializer_list<QWidget *>{LabelCentre, ComboBoxCentre, CheckBoxShowUserName, LabelSeason,
                                                       ComboBoxSeason})
        w->hide();

    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    ButtonRefresh = button("ButtonRefresh", QStringLiteral("Refresh"));
    ButtonClear = button("ButtonClear", QStringLiteral("Clear"));
    ButtonClearHCData = button("ButtonClearHCData", QStringLiteral("Clear HC Data"));
    buttons->addStretch(1);
    column->addLayout(buttons);
    PanelUserTypeHelp =
        label("PanelUserTypeHelp", QStringLiteral("<a href=\"#\">Click here to learn about Tallora users</a>"));
    // An explicit hide also holds when the parent is shown later, so the link needs its own show
    // call to appear.
    PanelUserTypeHelp->hide();
    column->addWidget(PanelUserTypeHelp);
    connect(ButtonRefresh, &QPushButton::clicked, this, &SettingsWebBox::RefreshRequested);
    // The form is tested at each click, so this box can be built before the form exists.
    connect(ButtonClearHCData, &QPushButton::clicked, this, [] {
        if (vlmWebForm)
            vlmWebForm->Events->ClearEventResultList();
    });

    const auto line = [this, column](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        column->addWidget(l);
        return l;
    };
    LabelLineTitle = line("LabelLineTitle");
    QFont bold = LabelLineTitle->font();
    bold.setBold(true);
    LabelLineTitle->setFont(bold);
    LabelLine1 = line("LabelLine1");
    LabelLine2 = line("LabelLine2");
    LabelLine3 = line("LabelLine3");
    LabelLine4 = line("LabelLine4");
    LabelLine5 = line("LabelLine5");

    // The binding gets the address of Loading, not its value, so it can see the flag as it stands
    // when the box changes. The setter is a member-function pointer, which lets one helper serve
    // settings that differ only in the setter they call.
    const auto box = [this, column](const char *name, const QString &caption, void (TTRegForm::*setter)(bool)) {
        auto *b = new QCheckBox(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        column->addWidget(b);
        BindBoolSetting(this, b, &Loading, setter);
        return b;
    };
    CheckBoxClearBeforeRefresh = box("CheckBoxClearBeforeRefresh", QStringLiteral("Clear local data before refresh"),
                                     &TTRegForm::SetClearBeforeRefresh);
    CheckBoxAutoSync =
        box("CheckBoxAutoSync", QStringLiteral("Automatically sync on startup"), &TTRegForm::SetAutoWebSync);
    CheckBoxStartLine =
        box("CheckBoxStartLine", QStringLiteral("Enable start line process"), &TTRegForm::SetStartLineProcess);
    auto *sources = new QHBoxLayout;
    sources->setContentsMargins(10, 0, 0, 0);
    const auto source = [this, sources](const char *name, const QString &caption) {
        auto *b = new QRadioButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        sources->addWidget(b);
        // setChecked does not emit clicked, so the calls in LayoutStartLineOptions do not write
        // the source back.
        connect(b, &QRadioButton::clicked, this, &SettingsWebBox::RadioButtonStartLineSourceClick);
        return b;
    };
    RadioButtonUseWebStartLine = source("RadioButtonUseWebStartLine", QStringLiteral("Web"));
    RadioButtonUseAppStartLine = source("RadioButtonUseAppStartLine", QStringLiteral("App"));
    RadioButtonUseRemoteStartLine = source("RadioButtonUseRemoteStartLine", QStringLiteral("Remote"));
    sources->addStretch(1);
    column->addLayout(sources);
    ComboBoxKickora = new QComboBox(this);
    ComboBoxKickora->setObjectName(QStringLiteral("ComboBoxKickora"));
    ComboBoxKickora->addItem(QStringLiteral("None Available"));
    column->addWidget(ComboBoxKickora);
    // activated fires only for a user's choice, so filling the list from code does not call back
    // to the owner.
    connect(ComboBoxKickora, &QComboBox::activated, this, [this] {
        if (StartLineAppBoxChanged)
            StartLineAppBoxChanged();
    });
    auto *prefix = new QHBoxLayout;
    LabelStartlineRFID = label("LabelStartlineRFID", QStringLiteral("RFID Tag Prefix String:"));
    EditStartlineRFID = new QLineEdit(this);
    EditStartlineRFID->setObjectName(QStringLiteral("EditStartlineRFID"));
    prefix->addWidget(LabelStartlineRFID);
    prefix->addWidget(EditStartlineRFID);
    column->addLayout(prefix);
    // textChanged also fires when code sets the text, which is why the handler checks Loading.
    connect(EditStartlineRFID, &QLineEdit::textChanged, this, &SettingsWebBox::EditStartlineRFIDChange);
    // toggled fires for code as well as for clicks, so a check box that changes during Load
    // already runs one layout pass while Loading is true.
    connect(CheckBoxStartLine, &QCheckBox::toggled, this, &SettingsWebBox::LayoutStartLineOptions);
    CheckBoxAutoWebUpdate = box("CheckBoxAutoWebUpdate", QStringLiteral("Check for application updates on startup"),
                                &TTRegForm::SetAutoWebUpdate);
    CheckBoxAllowRFIDUpload =
        box("CheckBoxAllowRFIDUpload", QStringLiteral("Automatically upload race data when saving"),
            &TTRegForm::SetRFIDAllowUpload);
    CheckBoxCreateEvent =
        box("CheckBoxCreateEvent", QStringLiteral("Upload events that have not been created in Tallora"),
            &TTRegForm::SetCreateEvent);
    CheckBoxUploadHC = box("CheckBoxUploadHC", QStringLiteral("Upload handicapped times"), &TTRegForm::SetUploadHC);
    CheckBoxRFIDUpload =
        box("CheckBoxRFIDUpload", QStringLiteral("Upload each trigger during race"), &TTRegForm::SetRFIDUploadResults);
    auto *delay = new QHBoxLayout;
    ComboBoxUploadDelay = new QComboBox(this);
    ComboBoxUploadDelay->setObjectName(QStringLiteral("ComboBoxUploadDelay"));
    ComboBoxUploadDelay->addItems({QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"),
                                   QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("30")});
    LabelUploadDelay = label("LabelUploadDelay", QStringLiteral("Seconds to wait before uploading times"));
    delay->addWidget(ComboBoxUploadDelay);
    delay->addWidget(LabelUploadDelay);
    delay->addStretch(1);
    column->addLayout(delay);
    column->addStretch(1);
    connect(ComboBoxUploadDelay, &QComboBox::activated, this, &SettingsWebBox::ComboBoxUploadDelayChange);
    connect(ComboBoxPosition, &QComboBox::activated, this, &SettingsWebBox::ComboBoxPositionExit);
    connect(EditUserName, &QLineEdit::textChanged, this, &SettingsWebBox::EditUserNameChange);
    // The filter sees Return in all three fields, and Backspace in the name field, before the
    // widgets act on them.
    for (QWidget *w : std::initializer_list<QWidget *>{EditUserName, EditPassword, ComboBoxPosition})
        w->installEventFilter(this);
}

void SettingsWebBox::Load()
{
    // Without the flag, a control that changes here could be taken for a user edit and stored in
    // the middle of the load.
    Loading = true;
    UserNameCompleted = false;
    if (TRegForm) {
        CheckBoxClearBeforeRefresh->setChecked(TRegForm->ClearBeforeRefresh);
        CheckBoxAutoSync->setChecked(TRegForm->AutoWebSync);
        CheckBoxStartLine->setChecked(TRegForm->StartLineProcess);
        CheckBoxAutoWebUpdate->setChecked(TRegForm->AutoWebUpdate);
        CheckBoxRFIDUpload->setChecked(TRegForm->RFIDUploadResults);
        CheckBoxAllowRFIDUpload->setChecked(TRegForm->RFIDAllowUpload);
        CheckBoxCreateEvent->setChecked(TRegForm->CreateEvent);
        CheckBoxUploadHC->setChecked(TRegForm->UploadHC);
        // A stored delay that is not in the list, such as 12, shows as 30 while the stored value
        // is left alone. qMax falls back to the first item if 30 is missing too.
        int at = FindItem(ComboBoxUploadDelay, QString::number(TRegForm->UploadDelay));
        if (at < 0)
            at = FindItem(ComboBoxUploadDelay, QStringLiteral("30"));
        ComboBoxUploadDelay->setCurrentIndex(qMax(at, 0));
        const int position = FindItem(ComboBoxPosition, TRegForm->Position);
        ComboBoxPosition->setCurrentIndex(qMax(position, 0));
    }
    Loading = false;
    // Called even when no check box changed state, because the source and the tag prefix reach the
    // controls only there.
    LayoutStartLineOptions();
}

void SettingsWebBox::RadioButtonStartLineSourceClick()
{
    if (!TRegForm)
        return;
    // The numbers 0, 1 and 2 are also the positions in LayoutStartLineOptions' button array, so
    // the two orders must change together.
    if (RadioButtonUseWebStartLine->isChecked())
        TRegForm->SetStartLineSource(0);
    else if (RadioButtonUseAppStartLine->isChecked())
        TRegForm->SetStartLineSource(1);
    else if (RadioButtonUseRemoteStartLine->isChecked())
        TRegForm->SetStartLineSource(2);
    LayoutStartLineOptions();
}

void SettingsWebBox::EditStartlineRFIDChange()
{
    if (TRegForm && !Loading)
        TRegForm->SetStartAppRFID(EditStartlineRFID->text());
}

void SettingsWebBox::LayoutStartLineOptions()
{
    // Without settings the layout falls back to source 0, the web button.
    const int source = TRegForm ? int(TRegForm->StartLineSource) : 0;
    const bool on = CheckBoxStartLine->isChecked();
    const std::array<QRadioButton *, 3> buttons{
        {RadioButtonUseWebStartLine, RadioButtonUseAppStartLine, RadioButtonUseRemoteStartLine}};
    // Radio buttons with one parent exclude each other in Qt, so checking the source's button
    // clears the others. Disabled buttons still show which source is stored.
    for (int i = 0; i < 3; ++i) {
        buttons[size_t(i)]->setChecked(i == source);
        buttons[size_t(i)]->setEnabled(on);
    }
    // Refilled on each pass while source 2 is chosen, before the list becomes visible.
    if (source == 2 && FillStartLineAppBox)
        FillStartLineAppBox();
    ComboBoxKickora->setVisible(source == 2);
    {
        // Saved and restored, not simply cleared, because Load can reach this point through the
        // check box while Loading is already true; ending with false would cut Load's protection
        // short. The comparison leaves equal text alone, since setText would move the cursor to
        // the end while the user types.
        const bool wasLoading = Loading;
        Loading = true;
        if (TRegForm && EditStartlineRFID->text() != TRegForm->StartAppRFID)
            EditStartlineRFID->setText(TRegForm->StartAppRFID);
        Loading = wasLoading;
    }
    // Visibility follows the source alone; the check box only enables or disables the radio
    // buttons.
    LabelStartlineRFID->setVisible(source == 1);
    EditStartlineRFID->setVisible(source == 1);
}

void SettingsWebBox::UpdateStatusLines(const QString &centreName, const QString &centreSeason)
{
    LabelLineTitle->setText(centreName + QStringLiteral(" - ") + centreSeason);
    // Without a web form each count shows 0.
    const TvlmWebForm *web = vlmWebForm;
    const auto line = [](QLabel *l, const char *text, qsizetype count) {
        l->setText(QString::fromLatin1(text) + QString::number(count));
    };
    line(LabelLine1, "Member data loaded:  \t", web ? web->MemberCount : 0);
    line(LabelLine2, "PB data loaded:      \t", web ? web->PBCount : 0);
    line(LabelLine3, "Record data loaded:  \t", web ? web->RecordCount : 0);
    line(LabelLine4, "Event data loaded:   \t", web ? web->Events->TodayEventList.size() : 0);
    line(LabelLine5, "Result data loaded:  \t", web ? web->Events->TodayResultList.size() : qsizetype(0));
}

// Compares whole texts ignoring case and returns the first match, or -1, which callers must
// replace before using it as an index.
int SettingsWebBox::FindItem(const QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void SettingsWebBox::EditUserNameChange()
{
    // Cleared first, so that the early return below leaves no completion for Backspace to undo.
    UserNameCompleted = false;
    const QString typed = EditUserName->text();
    QStringList items;
    for (int i = 0; i < ComboBoxCentre->count(); ++i)
        items << ComboBoxCentre->itemText(i);
    const int at = SettingsTexts::CompletionIndex(items, typed);
    if (at < 0)
        return;
    const QString full = items.at(at);
    if (full != typed) {
        // Blocks textChanged, so that the completed name is not taken for typed text and looked up
        // again.
        const QSignalBlocker quiet(EditUserName);
        EditUserName->setText(full);
    }
    // A negative length selects backwards from the end and leaves the cursor after the typed part.
    // "Nor" completed to "Norwich" gives setSelection(7, -4), so the next key typed replaces
    // "wich".
    EditUserName->setSelection(int(full.size()), -int(full.size() - typed.size()));
    UserNameCompleted = true;
}

void SettingsWebBox::ComboBoxPositionExit()
{
    // With nothing selected the first position is chosen, so an empty text is not stored in its
    // place.
    if (ComboBoxPosition->currentIndex() < 0)
        ComboBoxPosition->setCurrentIndex(0);
    if (TRegForm && !Loading)
        TRegForm->SetPosition(ComboBoxPosition->currentText());
}

void SettingsWebBox::ComboBoxUploadDelayChange()
{
    if (Loading || !TRegForm)
        return;
    bool ok = false;
    const int seconds = ComboBoxUploadDelay->currentText().toInt(&ok);
    // A text that is no number stores 30. The box is then set from the stored value, not the
    // chosen text, so it follows whatever the setter kept.
    TRegForm->SetUploadDelay(ok ? seconds : 30);
    int at = FindItem(ComboBoxUploadDelay, QString::number(TRegForm->UploadDelay));
    if (at < 0)
        at = FindItem(ComboBoxUploadDelay, QStringLiteral("30"));
    ComboBoxUploadDelay->setCurrentIndex(qMax(at, 0));
}

bool SettingsWebBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return in a watched field asks for a refresh and is consumed, so the field itself does
        // not receive the key.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            setFocus();
            emit RefreshRequested();
            return true;
        }
        // Backspace over a completion drops the completed part and one more
        // character, and completes again.
        if (watched == EditUserName && key->key() == Qt::Key_Backspace && UserNameCompleted) {
            // With "Nor" typed and "wich" selected, keep is 7 - 4 - 1 = 2 and the text becomes
            // "No"; setText emits textChanged, and EditUserNameChange completes from there.
            // Default handling would delete only the selection, and the same completion would come
            // straight back. With the whole text selected keep is -1, and qMax turns that into an
            // empty field.
            const QString text = EditUserName->text();
            const qsizetype keep = text.size() - EditUserName->selectedText().size() - 1;
            EditUserName->setText(text.left(qMax<qsizetype>(keep, 0)));
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}
