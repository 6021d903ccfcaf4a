/*
 * Builds the column of controls that say which races are run, and guards what gets into the event
 * name. The constructor creates the controls from top to bottom and leaves them as public members
 * with object names, for other code to fill, read and connect. Event name input is checked twice:
 * a key press passes the event filter, which asks the receiver of EventNameKey whether to let it
 * through, and the resulting text then passes the validator, which strips characters that
 * IsEventNameCharacter refuses.
 */
#include "racescreen/RaceSelectionPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// Pasted or dropped text keeps only the characters a user may type.
class EventNameValidator : public QValidator
{
  public:
    using QValidator::QValidator;
    // Rewrites the text in place instead of rejecting it, so a paste with a few bad characters
    // still brings in the rest. The result is Acceptable even when nothing is left, since an empty
    // name is a valid state of the edit.
    State validate(QString &input, int &pos) const override
    {
        QString kept;
        int keptBeforeCursor = 0;
        for (int i = 0; i < input.size(); ++i)
            if (RaceSelectionPanel::IsEventNameCharacter(input.at(i))) {
                kept += input.at(i);
                if (i < pos)
                    ++keptBeforeCursor;
            }
        input = kept;
        // The cursor moves back by the number of characters dropped before it. "Run 5-A" with the
        // cursor at 7 becomes "Run5A" with the cursor at 5, because the space and the hyphen both
        // stood to its left; with the cursor at 4 only the space counts and it lands at 3.
        pos = keptBeforeCursor;
        return Acceptable;
    }
};

// Click focus keeps the boxes out of the Tab order, so tabbing through the panel does not stop at
// each of them. The parent owns the box.
QComboBox *box(QWidget *parent, const char *name)
{
    auto *b = new QComboBox(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFocusPolicy(Qt::ClickFocus);
    return b;
}

QFrame *panel(QWidget *parent, const char *name)
{
    auto *p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    return p;
}

// Installs the layout on the widget itself. A widget holds one layout, so call this once per panel
// and keep the pointer when several rows are to be added.
QFormLayout *form(QWidget *on)
{
    auto *f = new QFormLayout(on);
    f->setContentsMargins(0, 0, 0, 0);
    return f;
}

// Returns the pointer with its own type, so a control can be created, named and assigned to its
// member in one expression.
template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// Every control exists once this returns, and no pointer member stays null. The mode panels are
// all left visible here; just the NEXT race's boxes and the "Download HC" pair start hidden, so
// choosing the mode is up to the caller.
RaceSelectionPanel::RaceSelectionPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelRaceSelection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // Meet Manager start list.
    ComboBoxMeetManager = box(this, "ComboBoxMeetManager");
    ButtonOpenMeetManagerFile = named(new QPushButton(QStringLiteral("..."), this), "ButtonOpenMeetManagerFile");
    ButtonOpenMeetManagerFile->setFixedWidth(30);
    auto *startList = new QHBoxLayout;
    startList->addWidget(ComboBoxMeetManager, 1);
    startList->addWidget(ButtonOpenMeetManagerFile);
    column->addLayout(startList);
    LabelMeetManagerFile = named(new QLabel(this), "LabelMeetManagerFile");
    LabelMeetManagerFile->setWordWrap(true);
    column->addWidget(LabelMeetManagerFile);
    ButtonMembers = named(new QPushButton(QStringLiteral("Members"), this), "ButtonMembers");
    column->addWidget(ButtonMembers);

    // Web race list.
    PanelRaceList = panel(this, "PanelRaceList");
    auto *races = form(PanelRaceList);
    ComboBoxRaceLaneEvent = box(PanelRaceList, "ComboBoxRaceLaneEvent");
    ComboBoxType = box(PanelRaceList, "ComboBoxType");
    ComboBoxAges = box(PanelRaceList, "ComboBoxAges");
    ComboBoxGenders = box(PanelRaceList, "ComboBoxGenders");
    ComboBoxRace = box(PanelRaceList, "ComboBoxRace");
    ComboBoxRaceList = box(PanelRaceList, "ComboBoxRaceList");
    // The order of the addRow calls sets the order on screen, not the order of creation: the race
    // list box is created last but stands on top.
    races->addRow(ComboBoxRaceList);
    races->addRow(ComboBoxRaceLaneEvent);
    races->addRow(ComboBoxType);
    races->addRow(ComboBoxAges);
    races->addRow(ComboBoxGenders);
    races->addRow(ComboBoxRace);
    ButtonRaceList = named(new QPushButton(QStringLiteral("Sync"), PanelRaceList), "ButtonRaceList");
    ButtonManage = named(new QPushButton(QStringLiteral("Manage"), PanelRaceList), "ButtonManage");
    auto *raceButtons = new QHBoxLayout;
    raceButtons->addWidget(ButtonRaceList);
    raceButtons->addWidget(ButtonManage);
    races->addRow(raceButtons);
    LabelSyncReminder = named(new QLabel(PanelRaceList), "LabelSyncReminder");
    LabelManageReminder = named(new QLabel(PanelRaceList), "LabelManageReminder");
    races->addRow(LabelSyncReminder);
    races->addRow(LabelManageReminder);
    column->addWidget(PanelRaceList);

    // Event list, or the day's event setup in single-pack-event mode.
    PanelEventList = panel(this, "PanelEventList");
    ComboBoxEvent = box(PanelEventList, "ComboBoxEvent");
    form(PanelEventList)->addRow(QStringLiteral("Event"), ComboBoxEvent);
    column->addWidget(PanelEventList);
    PanelEventSetup = panel(this, "PanelEventSetup");
    ButtonEventSetup = named(new QToolButton(PanelEventSetup), "ButtonEventSetup");
    ButtonEventSetup->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    ButtonEventSetup->setAutoRaise(true);
    // The link target is just a word, not a page: a click makes the label emit linkActivated with
    // "setup", which a handler has to pick up.
    LabelEventSetup =
        named(new QLabel(QStringLiteral("<a href=\"setup\">Event Setup</a>"), PanelEventSetup), "LabelEventSetup");
    auto *setup = new QHBoxLayout;
    setup->addWidget(ButtonEventSetup);
    setup->addWidget(LabelEventSetup, 1);
    form(PanelEventSetup)->addRow(setup);
    column->addWidget(PanelEventSetup);

    PanelRaceType = panel(this, "PanelRaceType");
    RaceTypeList = box(PanelRaceType, "RaceTypeList");
    // Item 0 is the "nothing chosen" entry, so the heat types have the indexes 1 to 3. Code that
    // tests the index against 0 depends on this order.
    RaceTypeList->addItems(
        {QStringLiteral("Select"), QStringLiteral("Heat"), QStringLiteral("Semi"), QStringLiteral("Final")});
    ComboBoxDivision = box(PanelRaceType, "ComboBoxDivision");
    auto *heat = new QHBoxLayout;
    heat->addWidget(RaceTypeList, 1);
    heat->addWidget(ComboBoxDivision);
    // The row takes over the nested layout. The two boxes already belong to PanelRaceType, so
    // hiding that panel hides them along with the row's caption.
    form(PanelRaceType)->addRow(QStringLiteral("Heat"), heat);
    column->addWidget(PanelRaceType);

    PanelAgeGender = panel(this, "PanelAgeGender");
    auto *ages = form(PanelAgeGender);
    ComboBoxAge = box(PanelAgeGender, "ComboBoxAge");
    ComboBoxGender = box(PanelAgeGender, "ComboBoxGender");
    ages->addRow(QStringLiteral("Age"), ComboBoxAge);
    ages->addRow(QStringLiteral("Gender"), ComboBoxGender);
    column->addWidget(PanelAgeGender);

    ComboBoxEvent2 = box(this, "ComboBoxEvent2");
    RaceTypeList2 = box(this, "RaceTypeList2");
    ComboBoxDivision2 = box(this, "ComboBoxDivision2");
    ComboBoxAge2 = box(this, "ComboBoxAge2");
    ComboBoxGender2 = box(this, "ComboBoxGender2");
    for (QComboBox *b : {ComboBoxEvent2, RaceTypeList2, ComboBoxDivision2, ComboBoxAge2, ComboBoxGender2}) {
        // An explicit hide outlasts the showing of the panel, and a hidden widget takes no room in
        // the column, so these boxes leave no gap until someone shows them.
        b->hide();
        column->addWidget(b);
    }

    auto *entries = new QFormLayout;
    LabelEventName = named(new QLabel(QStringLiteral("Event Name"), this), "LabelEventName");
    EditEventName = named(new QLineEdit(this), "EditEventName");
    EditEventName->setMaxLength(EventNameMaxLength);
    // setValidator does not take ownership, so the edit is passed as parent too and deletes the
    // validator with itself.
    EditEventName->setValidator(new EventNameValidator(EditEventName));
    // The panel sees the edit's key presses before the edit does, which is what lets eventFilter
    // swallow a character.
    EditEventName->installEventFilter(this);
    entries->addRow(LabelEventName, EditEventName);
    EditComments = named(new QLineEdit(this), "EditComments");
    entries->addRow(QStringLiteral("Comments"), EditComments);
    column->addLayout(entries);

    auto *hc = new QHBoxLayout;
    ButtonUpdateHC = named(new QToolButton(this), "ButtonUpdateHC");
    ButtonUpdateHC->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    ButtonUpdateHC->setAutoRaise(true);
    LabelUpdateHC = named(new QLabel(QStringLiteral("<a href=\"hc\">Download HC</a>"), this), "LabelUpdateHC");
    hc->addWidget(ButtonUpdateHC);
    hc->addWidget(LabelUpdateHC, 1);
    column->addLayout(hc);
    // Must come after both controls are created, as it dereferences them.
    ShowUpdateHC(false);
    auto *recalc = new QHBoxLayout;
    ButtonRecalculatePlaces = named(new QPushButton(this), "ButtonRecalculatePlaces");
    LabelRecalculatePlaces = named(new QLabel(QStringLiteral("Recalculate Places"), this), "LabelRecalculatePlaces");
    CheckBoxRecalculate = named(new QCheckBox(QStringLiteral("On new time"), this), "CheckBoxRecalculate");
    recalc->addWidget(ButtonRecalculatePlaces);
    recalc->addWidget(LabelRecalculatePlaces, 1);
    recalc->addWidget(CheckBoxRecalculate);
    column->addLayout(recalc);

    LabelCRInfo = named(new QLabel(this), "LabelCRInfo");
    LabelCRInfo->setWordWrap(true);
    column->addWidget(LabelCRInfo);
    // Takes up the spare height, so the controls stay together at the top when the panel grows.
    column->addStretch(1);
}

// Turns a key press in the event name edit into one character and lets the receiver of
// EventNameKey decide on it. Returning true swallows the key, returning false passes it on to the
// edit; events of other objects or types take the base class's path.
bool RaceSelectionPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditEventName && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shortcuts (paste, select all) are the edit's own; what they bring
        // in passes the validator's character rule.
        if (key->modifiers() & Qt::ControlModifier)
            return false;
        QChar typed;
        // These three keys get fixed codes, so the receiver sees the same character whatever text
        // the key event carries. The codes 27, 9 and 8 are those IsEventNameCharacter lets
        // through.
        switch (key->key()) {
        case Qt::Key_Escape:
            typed = QChar(27);
            break;
        case Qt::Key_Tab:
            typed = QChar(9);
            break;
        case Qt::Key_Backspace:
            typed = QChar(8);
            break;
        default:
            if (!key->text().isEmpty())
                typed = key->text().at(0);
            break;
        }
        // Keys without a character (arrows, Delete) are the edit's own.
        if (typed.isNull())
            return false;
        // Starts as true, so without a connected receiver the key reaches the edit. The answer is
        // read right after the emit, so the receiver must be connected directly; a queued one
        // would answer too late.
        bool accept = true;
        emit EventNameKey(typed, accept);
        return !accept;
    }
    return QWidget::eventFilter(watched, event);
}

// Tests one UTF-16 unit. Space (32) and hyphen (45) are refused, while underscore (95) and "é"
// (233) pass by the last test. Both halves of a surrogate pair lie far above 95, so such a
// character is kept whole.
bool RaceSelectionPanel::IsEventNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == 27 || u == 9 || u == 8 ||
           u >= 95;
}

// The arrow button and its link label are one control to the user, so they are switched together.
void RaceSelectionPanel::ShowUpdateHC(bool shown)
{
    ButtonUpdateHC->setVisible(shown);
    LabelUpdateHC->setVisible(shown);
}
