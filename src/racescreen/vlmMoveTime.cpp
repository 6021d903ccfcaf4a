/*
 * Gives the raw time of one record to another place, chosen by member, checkpoint and lap.
 * ShowMoveTime binds the record and the caller's groups for one modal run. RefreshDestination
 * rebuilds the three lists from those groups and looks up the record standing at the chosen place,
 * and the button handlers then change times through EditRecord. Moving and swapping do not close
 * the dialog, so the outcome travels back in Changed and NewRecords instead of the dialog's result
 * code.
 */
#include "racescreen/vlmMoveTime.h"

#include "core/TClickImage.h"
#include "core/THVImageButton.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

TvlmMoveTimeForm *vlmMoveTimeForm = nullptr;

TvlmMoveTimeForm::TvlmMoveTimeForm(QWidget *owner) : RaceDialogFrame(false, owner)
{
    setObjectName(QStringLiteral("vlmMoveTimeForm"));
    setWindowTitle(QStringLiteral("Move Time"));
    setModal(true);
    setFixedSize(400, 352);

    ButtonClose = AddCloseButton(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, TopBand, 20, 10);
    LabelTitle = AddTitleLabel();
    layout->addWidget(LabelTitle);
    layout->addWidget(new QLabel(QStringLiteral("Move to:"), this));

    auto *grid = new QGridLayout;
    ComboBoxMember = new QComboBox(this);
    ComboBoxMember->setObjectName(QStringLiteral("ComboBoxMember"));
    ComboBoxCheckpoint = new QComboBox(this);
    ComboBoxCheckpoint->setObjectName(QStringLiteral("ComboBoxCheckpoint"));
    ComboBoxLap = new QComboBox(this);
    ComboBoxLap->setObjectName(QStringLiteral("ComboBoxLap"));
    grid->addWidget(new QLabel(QStringLiteral("Member"), this), 0, 0);
    grid->addWidget(ComboBoxMember, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Checkpoint"), this), 1, 0);
    grid->addWidget(ComboBoxCheckpoint, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Lap"), this), 2, 0);
    grid->addWidget(ComboBoxLap, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Destination:"), this), 3, 0);
    LabelDestination = new QLabel(this);
    LabelDestination->setObjectName(QStringLiteral("LabelDestination"));
    grid->addWidget(LabelDestination, 3, 1);
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    ButtonSwap = new THVImageButton(this);
    ButtonSwap->setObjectName(QStringLiteral("ButtonSwap"));
    ButtonSwap->SetCaption(QStringLiteral("Swap"));
    ButtonOverwrite = new THVImageButton(this);
    ButtonOverwrite->setObjectName(QStringLiteral("ButtonOverwrite"));
    ButtonOverwrite->SetCaption(QStringLiteral("Move"));
    ButtonCancel = new THVImageButton(this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->SetCaption(QStringLiteral("Cancel"));
    for (THVImageButton *b : {ButtonSwap, ButtonOverwrite, ButtonCancel}) {
        b->setFixedSize(110, 40);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    // The signal also fires while RefreshDestination clears and refills the boxes. FFilling stops
    // those changes from calling it again from inside itself, where the lists are only half built.
    for (QComboBox *box : {ComboBoxMember, ComboBoxCheckpoint, ComboBoxLap})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            if (!FFilling)
                RefreshDestination();
        });
    connect(ButtonOverwrite, &THVImageButton::OnClick, this, &TvlmMoveTimeForm::ButtonOverwriteClick);
    connect(ButtonSwap, &THVImageButton::OnClick, this, &TvlmMoveTimeForm::ButtonSwapClick);
    connect(ButtonCancel, &THVImageButton::OnClick, this, &TvlmMoveTimeForm::ButtonCancelClick);
    connect(ButtonClose, &TClickImage::OnClick, this, &TvlmMoveTimeForm::ButtonCancelClick);
}

TvlmMoveTimeForm::~TvlmMoveTimeForm()
{
    // The global is cleared only when it points to this very dialog, so destroying another
    // instance leaves it usable.
    if (vlmMoveTimeForm == this)
        vlmMoveTimeForm = nullptr;
}

// An empty athlete name falls back to the id, and an empty id to a fixed text; source 0 reads as
// local. For id 12 without a name, source 3 and lap 2 the result is "Move Member #12's checkpoint
// 3 lap 2 time".
QString TvlmMoveTimeForm::MoveTitle(const s_RFID_trigger_data &record)
{
    QString who;
    if (!record.athlete.isEmpty())
        who = record.athlete + QStringLiteral("'s");
    else if (record.id.isEmpty())
        who = QStringLiteral("Unknown Member's");
    else
        who = QStringLiteral("Member #") + record.id + QStringLiteral("'s");
    const QString where =
        record.source == 0 ? QStringLiteral(" local") : QStringLiteral(" checkpoint ") + QString::number(record.source);
    return QStringLiteral("Move ") + who + where + QStringLiteral(" lap ") + QString::number(record.lap) +
           QStringLiteral(" time");
}

// The text is more than a caption: RefreshDestination compares it to find the chosen member again
// and to drop duplicates, so members with equal texts share one list item.
QString TvlmMoveTimeForm::MemberText(const s_member_data &member)
{
    return member.membershipnumber + QStringLiteral(" - ") + member.firstname + QLatin1Char(' ') + member.surname;
}

// The groups are held by pointer and must outlive the modal run; the pointer and both record
// references are dropped afterwards. NewRecords is left filled for the caller and emptied by the
// next run that has a record.
bool TvlmMoveTimeForm::ShowMoveTime(const TriggerRef &record, QList<s_member_group> &groups)
{
    if (!record)
        return false;
    FGroups = &groups;
    Record = record;
    NewRecords.clear();
    LabelTitle->setText(MoveTitle(*record));
    // The boxes still hold the texts of the previous run, so an earlier choice is kept if the new
    // groups offer it too.
    RefreshDestination();
    Changed = false;
    exec();
    FGroups = nullptr;
    Record.reset();
    Destination.reset();
    return Changed;
}

void TvlmMoveTimeForm::RefreshDestination()
{
    // The choice has to be read before the boxes are cleared, because clearing empties their
    // current text. It is kept as text since the item positions may change with the refill.
    const QString memberText = ComboBoxMember->currentText();
    const QString checkpointText = ComboBoxCheckpoint->currentText();
    const QString lapText = ComboBoxLap->currentText();
    FFilling = true;
    ComboBoxMember->clear();
    ComboBoxCheckpoint->clear();
    ComboBoxLap->clear();
    FMembers.clear();
    FCheckpointSources.clear();
    Destination.reset();

    struct Entry
    {
        QString text;
        s_member_data_ptr member;
    };
    QList<Entry> members;
    QStringList checkpoints, laps;
    if (FGroups) {
        for (const s_member_group &group : *FGroups) {
            // A group without a member is skipped with all its times, so its checkpoints and laps
            // are not offered on its account.
            if (!group.member)
                continue;
            const QString text = MemberText(*group.member);
            if (std::none_of(members.cbegin(), members.cend(), [&](const Entry &e) { return e.text == text; }))
                members.append({text, group.member});
            for (const TriggerRef &r : group.times) {
                if (!r)
                    continue;
                // FCheckpointSources grows in step with the texts, so that item i of the box has
                // its source number at index i. When two sources share a text, the number met
                // first is kept.
                if (!checkpoints.contains(r->sourceText)) {
                    checkpoints << r->sourceText;
                    FCheckpointSources << r->source;
                }
                const QString lap = QString::number(r->lap);
                if (!laps.contains(lap))
                    laps << lap;
                // The last match met wins.
                if (text == memberText && r->sourceText == checkpointText && lap == lapText)
                    Destination = r;
            }
        }
    }
    // Sorting comes before the box and FMembers are filled from the same list, which keeps their
    // positions equal. Checkpoints and laps stay in the order they were met.
    std::stable_sort(members.begin(), members.end(), [](const Entry &a, const Entry &b) {
        return QString::compare(a.text, b.text, Qt::CaseInsensitive) < 0;
    });
    for (const Entry &e : members) {
        ComboBoxMember->addItem(e.text);
        FMembers << e.member;
    }
    ComboBoxCheckpoint->addItems(checkpoints);
    ComboBoxLap->addItems(laps);
    // Adding items to an empty box selects the first one. This puts the earlier choice back, or
    // selects nothing when findText returns -1.
    ComboBoxMember->setCurrentIndex(ComboBoxMember->findText(memberText));
    ComboBoxCheckpoint->setCurrentIndex(ComboBoxCheckpoint->findText(checkpointText));
    ComboBoxLap->setCurrentIndex(ComboBoxLap->findText(lapText));
    FFilling = false;

    // Without a record at the place there is nothing to exchange a time with, so Swap is offered
    // only when one was found.
    if (Destination) {
        LabelDestination->setText(FormatTimeHMSCentis(Destination->time));
        ButtonOverwrite->SetCaption(QStringLiteral("Overwrite"));
        ButtonSwap->show();
    } else {
        LabelDestination->setText(QStringLiteral("No trigger at destination"));
        ButtonOverwrite->SetCaption(QStringLiteral("Move"));
        ButtonSwap->hide();
    }
}

// Works in two stages: an empty place first gets a new record built from the chosen member, then
// both cases share the same transfer of the time.
void TvlmMoveTimeForm::ButtonOverwriteClick()
{
    if (!Record)
        return;
    if (!Destination) {
        // The index is -1 while no member is chosen, and then nothing is changed.
        const int m = ComboBoxMember->currentIndex();
        if (m < 0 || m >= FMembers.size() || !FMembers[m])
            return;
        const s_member_data &member = *FMembers[m];
        // A group an unnamed time made stands for no member: a time moved
        // there would be a passing of nobody.
        if (member.membershipnumber.isEmpty() && member.firstname.isEmpty() && member.surname.isEmpty())
            return;
        TriggerRef r = NewTimeRecord();
        r->rfid = member.rfid;
        r->id = member.membershipnumber;
        r->athlete = member.firstname + QLatin1Char(' ') + member.surname;
        r->agecheck = member.AgeCheck;
        r->gender = member.gender;
        r->course = member.Course;
        r->category = member.Category;
        bool ok = false;
        // The wave is kept as text, and only a positive number is taken over: "3" gives 3, while
        // an empty text, "A" or "-1" gives 0.
        const int wave = member.WaveNo.text().toInt(&ok);
        r->waveNo = ok && wave > 0 ? quint32(wave) : 0;
        // The place it was chosen for; the caller puts it into the race.
        const int c = ComboBoxCheckpoint->currentIndex();
        // With no checkpoint chosen the new record takes the source of the record being moved, and
        // the lap below falls back in the same way.
        if (c >= 0 && c < FCheckpointSources.size()) {
            r->source = FCheckpointSources[c];
            r->sourceText = ComboBoxCheckpoint->currentText();
        } else {
            r->source = Record->source;
            r->sourceText = Record->sourceText;
        }
        r->lap = ComboBoxLap->currentIndex() >= 0 ? ComboBoxLap->currentText().toUInt() : Record->lap;
        // The caller learns of the new record through this list. Making it the destination as well
        // lets the code below fill in its time as for an existing record.
        NewRecords << r;
        Destination = r;
    }
    // The time is copied first because the source record is set to 0 afterwards. That record is
    // not removed; it stays in its group without its time.
    const quint32 time = Record->time;
    EditRecord(Destination, [time](s_RFID_trigger_data &e) { e.time = time; });
    EditRecord(Record, [](s_RFID_trigger_data &e) { e.time = 0; });
    Changed = true;
}

void TvlmMoveTimeForm::ButtonSwapClick()
{
    if (!Record || !Destination)
        return;
    // Both times are read before either edit, since the second edit would otherwise see the value
    // just written. With 500 here and 700 at the destination, the destination gets 500 and this
    // record 700.
    const quint32 from = Record->time, to = Destination->time;
    EditRecord(Destination, [from](s_RFID_trigger_data &e) { e.time = from; });
    EditRecord(Record, [to](s_RFID_trigger_data &e) { e.time = to; });
    Changed = true;
}

void TvlmMoveTimeForm::ButtonCancelClick()
{
    reject();
}
