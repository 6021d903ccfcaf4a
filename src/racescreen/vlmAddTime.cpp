/*
 * Runs a modal dialog that turns up to four number fields into one millisecond value. Each entry
 * operation sets which controls are visible and passes its start values to the shared run step,
 * which blocks until the dialog closes. The show event fills the fields from those start values,
 * leaving a field clamps its content, and Save adds the fields up and writes the caller's
 * variable. Cancel, the close button and Escape leave that variable untouched.
 */
#include "racescreen/vlmAddTime.h"

#include "core/TClickImage.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "web/vlmWeb.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TvlmAddTimeForm *vlmAddTimeForm = nullptr;

namespace {
// Three digits at most: the largest total (999 of every field) stays within
// the caller's 32-bit unsigned millisecond value.
constexpr int FieldDigits = 3;
} // namespace

TvlmAddTimeForm::TvlmAddTimeForm(QWidget *owner) : RaceDialogFrame(false, owner)
{
    setObjectName(QStringLiteral("vlmAddTimeForm"));
    setWindowTitle(QStringLiteral("Time"));
    setModal(true);
    setFixedSize(400, 330);

    ButtonClose = AddCloseButton(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, TopBand, 20, 10);
    LabelTitle = AddTitleLabel();
    layout->addWidget(LabelTitle);

    auto *fields = new QGridLayout;
    const std::array<const char *, 4> captions{"hours", "minutes", "seconds", "msec x 10"};
    const std::array<const char *, 4> names{"EditHours", "EditMinutes", "EditSeconds", "EditMilliseconds"};
    std::array<QLabel *, 3> colons{};
    for (int i = 0; i < 4; ++i) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(names[size_t(i)]));
        // The pattern also accepts an empty field, which later counts as 0 because the text does
        // not convert to a number.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setMaxLength(FieldDigits);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFixedWidth(60);
        // The dialog filters the field's events to catch Enter, Escape and the loss of focus.
        edit->installEventFilter(this);
        FFields[size_t(i)] = edit;
        auto *label = new QLabel(QString::fromLatin1(captions[size_t(i)]), this);
        label->setAlignment(Qt::AlignCenter);
        // Fields take the even grid columns 0, 2, 4 and 6, which leaves 1, 3 and 5 for the colons
        // between them.
        fields->addWidget(edit, 0, 2 * i);
        fields->addWidget(label, 1, 2 * i);
        if (i < 3) {
            colons[size_t(i)] = new QLabel(QStringLiteral(":"), this);
            fields->addWidget(colons[size_t(i)], 0, 2 * i + 1);
        }
        if (i == 0)
            FHoursGroup[0] = label;
        if (i == 3)
            FHundredthsGroup[0] = label;
    }
    // The hours own the first colon and the hundredths the last, so hiding either field leaves no
    // stray separator, as in minutes:seconds.
    FHoursGroup[1] = colons[0];
    FHundredthsGroup[1] = colons[2];
    EditHours = FFields[0];
    EditMinutes = FFields[1];
    EditSeconds = FFields[2];
    EditMilliseconds = FFields[3];
    layout->addLayout(fields);

    RadioButtonAdd = new QRadioButton(QStringLiteral("Add Time"), this);
    RadioButtonAdd->setObjectName(QStringLiteral("RadioButtonAdd"));
    RadioButtonSubtract = new QRadioButton(QStringLiteral("Subtract Time"), this);
    RadioButtonSubtract->setObjectName(QStringLiteral("RadioButtonSubtract"));
    RadioButtonAdd->setChecked(true);
    auto *choice = new QHBoxLayout;
    choice->addWidget(RadioButtonAdd);
    choice->addWidget(RadioButtonSubtract);
    layout->addLayout(choice);

    auto *buttons = new QHBoxLayout;
    ButtonSave = new TClickImage(this);
    ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
    ButtonSave->setFixedSize(110, 50);
    BindPictureButton(ButtonSave, &Til::ButtonSave2, true, QStringLiteral("Save"));
    ButtonCancel = new TClickImage(this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setFixedSize(110, 50);
    BindPictureButton(ButtonCancel, &Til::ButtonCancel, true, QStringLiteral("Cancel"));
    buttons->addWidget(ButtonSave);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    layout->addWidget(LabelVersion, 0, Qt::AlignRight);

    connect(ButtonSave, &TClickImage::OnClick, this, &TvlmAddTimeForm::ButtonSaveClick);
    connect(ButtonCancel, &TClickImage::OnClick, this, &TvlmAddTimeForm::ButtonCancelClick);
    connect(ButtonClose, &TClickImage::OnClick, this, &TvlmAddTimeForm::ButtonCancelClick);
}

TvlmAddTimeForm::~TvlmAddTimeForm()
{
    // The global pointer is cleared only if it refers to this dialog, so destroying a second
    // instance does not disturb it.
    if (vlmAddTimeForm == this)
        vlmAddTimeForm = nullptr;
}

// Minutes and seconds stop at 59, hours and hundredths at 99.
int TvlmAddTimeForm::FieldMax(int index)
{
    return index == 1 || index == 2 ? 59 : 99;
}

void TvlmAddTimeForm::SetHoursShown(bool shown)
{
    FHoursShown = shown;
    EditHours->setVisible(shown);
    for (QWidget *w : FHoursGroup)
        w->setVisible(shown);
}

void TvlmAddTimeForm::SetHundredthsShown(bool shown)
{
    FHundredthsShown = shown;
    EditMilliseconds->setVisible(shown);
    for (QWidget *w : FHundredthsGroup)
        w->setVisible(shown);
}

void TvlmAddTimeForm::Run(quint32 &result, const QString &title, std::array<int, 4> start, bool confirm)
{
    // These members must be set before exec(), since the show event reads the start values and
    // Save reads the other two while the dialog is open.
    FStart = start;
    FResult = &result;
    FConfirm = confirm;
    LabelTitle->setText(title);
    exec();
    // The caller's variable may go out of scope after this call, so its address is not kept.
    FResult = nullptr;
}

void TvlmAddTimeForm::ShowAddTime(quint32 &result, const QString &title)
{
    RadioButtonAdd->hide();
    RadioButtonSubtract->hide();
    SetHoursShown(true);
    Run(result, title, {0, 0, 0, 0}, true);
}

void TvlmAddTimeForm::ShowBlanketTime(quint32 &result, const QString &title, bool &addChosen)
{
    RadioButtonAdd->show();
    RadioButtonSubtract->show();
    SetHoursShown(true);
    // A blanket time is saved without the confirming question.
    Run(result, title, {0, 0, 0, 0}, false);
    // This is written after Cancel as well, so the choice means something only when the result has
    // changed.
    addChosen = RadioButtonAdd->isChecked();
}

void TvlmAddTimeForm::ShowEditTime(quint32 &result, const QString &title, int hours, int minutes, int seconds, int ms)
{
    RadioButtonAdd->hide();
    RadioButtonSubtract->hide();
    SetHoursShown(true);
    SetHundredthsShown(true);
    // The last field counts hundredths, so the final digit of the milliseconds is lost: 257 ms
    // loads as 25 and is saved as 250 ms.
    Run(result, title, {hours, minutes, seconds, ms / 10}, true);
}

void TvlmAddTimeForm::ShowEditLaneTime(quint32 &result, const QString &title, int minutes, int seconds, int ms)
{
    RadioButtonAdd->hide();
    RadioButtonSubtract->hide();
    // The hidden hours field is loaded with 0 and so adds nothing to the saved total.
    SetHoursShown(false);
    Run(result, title, {0, minutes, seconds, ms / 10}, true);
}

void TvlmAddTimeForm::ShowEditClockTime(quint32 &result, const QString &title, int hours, int minutes, int seconds,
                                        int ms)
{
    RadioButtonAdd->hide();
    RadioButtonSubtract->hide();
    SetHundredthsShown(false);
    // The hidden hundredths are still loaded and still counted on Save, so a start value of 250 ms
    // stays in the result although the user cannot see it.
    Run(result, title, {hours, minutes, seconds, ms / 10}, true);
}

void TvlmAddTimeForm::showEvent(QShowEvent *event)
{
    RaceDialogFrame::showEvent(event);
    // Hundredths first: the start values go in from the last field.
    for (int i = 3; i >= 0; --i) {
        const int v = FStart[size_t(i)];
        // Values from 0 to 9 get a leading zero, so 7 appears as 07.
        FFields[size_t(i)]->setText(v >= 0 && v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v));
    }
    // The last field not hidden gets the focus with its text selected, so typing replaces it. With
    // the hundredths hidden, that is the seconds field.
    for (int i = 3; i >= 0; --i)
        if (!FFields[size_t(i)]->isHidden()) {
            FFields[size_t(i)]->setFocus();
            FFields[size_t(i)]->selectAll();
            break;
        }
    TvlmWebForm::ShowVersionLabel(LabelVersion);
}

void TvlmAddTimeForm::EditExit(QLineEdit *field)
{
    const int index = int(std::find(FFields.begin(), FFields.end(), field) - FFields.begin());
    // A field that is not one of the four has no range here and is left alone.
    if (index >= 4)
        return;
    int v = field->text().toInt();
    // In the minutes field 75 becomes 59, and an empty field becomes 00.
    v = std::clamp(v, 0, FieldMax(index));
    field->setText(v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v));
}

void TvlmAddTimeForm::ButtonSaveClick()
{
    // The fields as they stand: Enter saves the focused field unsettled.
    std::array<quint32, 4> v{};
    for (int i = 0; i < 4; ++i)
        v[size_t(i)] = quint32(std::max(FFields[size_t(i)]->text().toInt(), 0));
    // Unsettled values carry over into the total: 90 minutes saved with Enter gives 5400000 ms,
    // which is 1:30:00. With 999 in each field the sum is 3657348990, still below the 32-bit limit
    // of 4294967295, while a fourth hours digit could overflow it.
    const quint32 total = v[3] * 10 + v[2] * 1000 + v[1] * 60000 + v[0] * 3600000;
    // Any answer but Yes returns with the dialog still open and its fields unchanged, so the user
    // can correct the time.
    if (FConfirm &&
        DialogGateway::message(QStringLiteral("Set time to ") + FormatTimeHMSCentis(total) + QStringLiteral("?"),
                               QString(), QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes,
                               DialogGateway::Icon::Question, this) != QMessageBox::Yes)
        return;
    // The pointer is null unless an entry operation is running, so a Save outside one writes
    // nothing.
    if (FResult)
        *FResult = total;
    accept();
}

void TvlmAddTimeForm::ButtonCancelClick()
{
    reject();
}

bool TvlmAddTimeForm::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (field && std::find(FFields.begin(), FFields.end(), field) != FFields.end()) {
        if (event->type() == QEvent::KeyPress) {
            // The window sees Enter and Escape before its fields.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                ButtonSaveClick();
                // Returning true consumes the key, so neither the field nor the dialog's default
                // key handling acts on it a second time.
                return true;
            }
            if (key == Qt::Key_Escape) {
                ButtonCancelClick();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // The event is not consumed here, so the line edit still does its own focus handling
            // after the text is settled.
            EditExit(field);
        }
    }
    return RaceDialogFrame::eventFilter(watched, event);
}
