/*
 * Builds the ticket and printer controls and keeps them in step with the settings store behind
 * TRegForm. An edit travels from a control's signal through a lambda or the bool binding to a
 * setter of the store; Load goes the other way, with Loading raised so that filling the controls
 * can be told from a user's change. The card group follows the stored template, not the combo, so
 * the store must be written before ShowTemplateSettings runs. The printer combo is only created
 * here and filled through the static FillPrinterList.
 */
#include "settings/SettingsPrintingBox.h"

#include "core/Registry.h"
#include "platform/PlatformPrinters.h"
#include "settings/SettingsBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The stored age texts by item of the age-text combo.
const QStringList AgeTexts{QString(), QStringLiteral("Under"), QStringLiteral("Year"), QStringLiteral("Years")};

} // namespace

SettingsPrintingBox::SettingsPrintingBox(QWidget *owner) : QGroupBox(owner)
{
    setObjectName(QStringLiteral("BoxPrinting"));
    auto *column = new QVBoxLayout(this);
    auto *tickets = new QGridLayout;
    column->addLayout(tickets);
    // The boxes have no caption: the label beside each is its caption and a
    // click on it inverts the box.
    auto row = [this, tickets](const char *boxName, const char *labelName, const QString &caption,
                               void (TTRegForm::*setter)(bool), QLabel **label) {
        auto *b = new QCheckBox(this);
        b->setObjectName(QString::fromLatin1(boxName));
        auto *l = new QLabel(caption, this);
        l->setObjectName(QString::fromLatin1(labelName));
        l->setWordWrap(true);
        l->installEventFilter(this);
        // Read once, before either widget is added, so that the box and its label share a row.
        // Asking again for the label would put it one row lower.
        const int at = tickets->rowCount();
        tickets->addWidget(b, at, 0);
        tickets->addWidget(l, at, 1);
        // The binding gets the address of Loading, not its value, so it can look at the flag as it
        // stands when the box changes.
        BindBoolSetting(this, b, &Loading, setter);
        *label = l;
        return b;
    };
    CheckBoxPrintRaceSummary = row("CheckBoxPrintRaceSummary", "LabelPrintRaceSummary",
                                   QStringLiteral("Print race summary ticket when saving race"),
                                   &TTRegForm::SetPrintRaceSummary, &LabelPrintRaceSummary);
    CheckBoxPrintRaceSummaryClub = row("CheckBoxPrintRaceSummaryClub", "LabelPrintRaceSummaryClub",
                                       QStringLiteral("Print club details in race summary ticket"),
                                       &TTRegForm::SetPrintClubDetailsInRaceSummary, &LabelPrintRaceSummaryClub);
    CheckBoxPrintLaneSummary = row("CheckBoxPrintLaneSummary", "LabelPrintLaneSummary",
                                   QStringLiteral("Print individual athlete ticket when member ID is entered"),
                                   &TTRegForm::SetPrintLaneSummary, &LabelPrintLaneSummary);
    CheckBoxPrintLaneSummaryOnSave =
        row("CheckBoxPrintLaneSummaryOnSave", "LabelPrintLaneSummaryOnSave",
            QStringLiteral("Print individual athlete ticket (including blanks) when saving race"),
            &TTRegForm::SetPrintLaneSummaryOnSave, &LabelPrintLaneSummaryOnSave);
    tickets->setColumnStretch(1, 1);

    auto *form = new QFormLayout;
    column->addLayout(form);
    auto combo = [this](const char *name, const QStringList &items) {
        auto *c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(items);
        return c;
    };
    ComboBoxTicketTemplate = combo("ComboBoxTicketTemplate", {QStringLiteral("Star Ribbon"), QStringLiteral("A5 XC")});
    EditTitleText = new QLineEdit(this);
    EditTitleText->setObjectName(QStringLiteral("EditTitleText"));
    ComboBoxAgeText = combo("ComboBoxAgeText", {QStringLiteral("#"), QStringLiteral("Under #"),
                                                QStringLiteral("Year #"), QStringLiteral("# Years")});
    ComboBoxPaperSize = combo("ComboBoxPaperSize", {QStringLiteral("A4"), QStringLiteral("A5")});
    auto margin = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        // The edit owns its validator. Negative margins are allowed, and a lone minus sign passes
        // as an unfinished number: "-" is stored as 0 and "-5" as -5.
        e->setValidator(new QIntValidator(-10000, 10000, e));
        return e;
    };
    EditLeftMargin = margin("EditLeftMargin");
    EditTopMargin = margin("EditTopMargin");
    ComboBoxPrinters = combo("ComboBoxPrinters", {});
    QStringList copies;
    for (int n = 1; n <= 5; ++n)
        copies << QString::number(n);
    ComboBoxPrintCopies = combo("ComboBoxPrintCopies", copies);
    form->addRow(QStringLiteral("Ticket template:"), ComboBoxTicketTemplate);
    form->addRow(QStringLiteral("Printer:"), ComboBoxPrinters);
    form->addRow(QStringLiteral("Copies:"), ComboBoxPrintCopies);
    // What only the A5 XC card uses, shown while it is the template.
    GroupBoxSMRSettings = new QGroupBox(QStringLiteral("A5 XC Settings"), this);
    GroupBoxSMRSettings->setObjectName(QStringLiteral("GroupBoxSMRSettings"));
    GroupBoxSMRSettings->hide();
    auto *card = new QFormLayout(GroupBoxSMRSettings);
    card->addRow(QStringLiteral("Title text:"), EditTitleText);
    card->addRow(QStringLiteral("Age text:"), ComboBoxAgeText);
    card->addRow(QStringLiteral("Paper size:"), ComboBoxPaperSize);
    card->addRow(QStringLiteral("Left margin:"), EditLeftMargin);
    card->addRow(QStringLiteral("Top margin:"), EditTopMargin);
    column->addWidget(GroupBoxSMRSettings);

    // The signal activated comes only from the user's own choice, so selecting an item in code
    // does not write back to the store. The setter runs first because ShowTemplateSettings reads
    // the stored template; the other way round the group would follow the previous choice.
    connect(ComboBoxTicketTemplate, &QComboBox::activated, this, [this](int) {
        if (TRegForm)
            TRegForm->SetLaneSummaryTemplate(ComboBoxTicketTemplate->currentText());
        ShowTemplateSettings();
    });
    // textEdited is not sent for setText, so Load can fill this edit and the margins without
    // storing them again.
    connect(EditTitleText, &QLineEdit::textEdited, this, [](const QString &text) {
        if (TRegForm)
            TRegForm->SetSMRTitleText(text);
    });
    // The item number is the index into AgeTexts, so the two lists must keep the same order: item
    // 3, "# Years", stores "Years".
    connect(ComboBoxAgeText, &QComboBox::activated, this, [](int item) {
        if (TRegForm && item >= 0 && item < AgeTexts.size())
            TRegForm->SetSMRAgeText(AgeTexts.at(item));
    });
    // The item number itself is stored: 0 for A4, 1 for A5. Reordering the items would change the
    // meaning of sizes already stored.
    connect(ComboBoxPaperSize, &QComboBox::activated, this, [](int item) {
        if (TRegForm && item >= 0)
            TRegForm->SetSMRPrintPaperSize(item);
    });
    // A margin that is not a number (an empty edit) stores 0.
    connect(EditLeftMargin, &QLineEdit::textEdited, this, [](const QString &text) {
        if (TRegForm)
            TRegForm->SetSMRPrintLeftMargin(text.toInt());
    });
    connect(EditTopMargin, &QLineEdit::textEdited, this, [](const QString &text) {
        if (TRegForm)
            TRegForm->SetSMRPrintTopMargin(text.toInt());
    });
    // The printer list is answered by the settings screen, which owns the
    // printer.
    connect(ComboBoxPrintCopies, &QComboBox::activated, this, [](int item) {
        // Item 0 is one copy, so the third item, number 2, stores 3. Load takes the 1 off again.
        if (TRegForm && item >= 0)
            TRegForm->SetPrintCopies(item + 1);
    });
}

bool SettingsPrintingBox::eventFilter(QObject *watched, QEvent *event)
{
    // Acts on the release of the left button over one of the four captions; a disabled box ignores
    // it. A double click brings two releases and so inverts the box twice. The event is passed on
    // to the base class in either case.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const std::pair<QLabel *, QCheckBox *> pairs[] = {
            {LabelPrintRaceSummary, CheckBoxPrintRaceSummary},
            {LabelPrintRaceSummaryClub, CheckBoxPrintRaceSummaryClub},
            {LabelPrintLaneSummary, CheckBoxPrintLaneSummary},
            {LabelPrintLaneSummaryOnSave, CheckBoxPrintLaneSummaryOnSave}};
        for (const auto &[label, box] : pairs)
            if (watched == label && box->isEnabled())
                box->toggle();
    }
    return QGroupBox::eventFilter(watched, event);
}

void SettingsPrintingBox::FillPrinterList(QComboBox *box, const QString &stored)
{
    // Clearing and refilling move the current item several times. With the signals blocked until
    // the return, a listener does not take each step for a newly chosen printer; a caller that
    // wants the printer switched does so itself afterwards. The box must not be null.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(GetPrinterNames());
    // The stored printer, else the first: a list with nothing chosen would
    // leave the application without a printer.
    box->setCurrentIndex(std::max(0, box->findText(stored)));
}

void SettingsPrintingBox::Load()
{
    // Without a settings store the controls keep what they show and Loading is not touched.
    if (!TRegForm)
        return;
    // Raised before the first box is set and lowered on the last line. A return added in between
    // would leave it raised, and later clicks would look like loading.
    Loading = true;
    TTRegForm &s = *TRegForm;
    for (auto [box, on] : {std::pair{CheckBoxPrintRaceSummary, s.PrintRaceSummary},
                           std::pair{CheckBoxPrintLaneSummary, s.PrintLaneSummary},
                           std::pair{CheckBoxPrintLaneSummaryOnSave, s.PrintLaneSummaryOnSave},
                           std::pair{CheckBoxPrintRaceSummaryClub, s.PrintClubDetailsInRaceSummary}})
        box->setChecked(on);
    // A stored template that is not in the list gives -1 and shows the first item, "Star Ribbon".
    // The stored text is left alone, and the card group stays hidden for it.
    const int templ = ComboBoxTicketTemplate->findText(s.LaneSummaryTemplate);
    SelectQuietly(ComboBoxTicketTemplate, templ >= 0 ? templ : 0);
    ShowTemplateSettings();
    EditTitleText->setText(s.SMRTitleText);
    // "Year" is at index 2 and selects "Year #". An unknown text gives -1, which is corrected in
    // the store as well as in the combo.
    int age = AgeTexts.indexOf(s.SMRAgeText);
    if (age < 0) {
        // A text the ticket does not know becomes "Under".
        s.SetSMRAgeText(QStringLiteral("Under"));
        age = 1;
    }
    SelectQuietly(ComboBoxAgeText, age);
    // Sizes other than 0 and 1 are rewritten in the store as 1: a stored 7 becomes 1 and the combo
    // shows A5.
    if (s.SMRPrintPaperSize != 0 && s.SMRPrintPaperSize != 1)
        s.SetSMRPrintPaperSize(1);
    SelectQuietly(ComboBoxPaperSize, s.SMRPrintPaperSize == 0 ? 0 : 1);
    EditLeftMargin->setText(QString::number(s.SMRPrintLeftMargin));
    EditTopMargin->setText(QString::number(s.SMRPrintTopMargin));
    // Only the display is limited, not the stored number: 0 copies gives -1 and shows "1", while 9
    // gives 8, is cut to 4 and shows "5".
    SelectQuietly(ComboBoxPrintCopies, qBound(0, s.PrintCopies - 1, 4));
    Loading = false;
}

void SettingsPrintingBox::ShowTemplateSettings()
{
    // isVisibleTo asks whether the combo would show if this box did, so the answer is right even
    // while the tab is not on screen, where isVisible would be false. Hiding the template combo
    // itself hides the group too.
    GroupBoxSMRSettings->setVisible(TRegForm && TRegForm->LaneSummaryTemplate == QLatin1String("A5 XC") &&
                                    ComboBoxTicketTemplate->isVisibleTo(this));
}
