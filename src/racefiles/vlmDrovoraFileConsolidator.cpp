// The file consolidator window: one pack race file per source (the local
// data and checkpoints 1 to 10) into one list of time records with fresh
// Indexes, which can be written as a race file of its own. The saved-events
// screen opens it; the form itself is created at start-up as the home of the
// pack race file store.

#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racefiles/BackupSnapshotWriter.h"

#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/THVImageButton.h"
#include "core/TimeText.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScreen>
#include <QTreeWidget>

TvlmDrovoraFileConsolidatorForm *vlmDrovoraFileConsolidatorForm = nullptr;

Q_DECLARE_LOGGING_CATEGORY(lcPackFiles)

namespace {

// Ten source nodes: the local data and checkpoints 1 to 9.
constexpr int kTreeSources = 10;
// SelectedSource while no source node is chosen. It lies outside the source range, so the range
// checks in the button handlers and in AddRecordToSelectedSource turn it away.
constexpr int kNoSource = 255;

// Does nothing without a button or a list, so callers can pass on a missing image list unchecked.
void drawButton(TClickImage *button, const TImageList *list, int index)
{
    if (button && list)
        list->Draw(button, index);
}

// With an image list the button takes the size of its pictures, and `w` and `h` count only without
// one. Picture 1 shows while the mouse is down, picture 0 otherwise. The handlers keep the `list`
// pointer, so the list must outlive the button.
TClickImage *makeButton(QWidget *parent, const TImageList *list, int w, int h)
{
    auto *b = new TClickImage(parent);
    b->resize(list ? QSize(list->Width, list->Height) : QSize(w, h));
    b->setCursor(Qt::PointingHandCursor);
    QObject::connect(b, &TClickImage::OnMouseDown, b, [b, list](Qt::MouseButton, int, int) { drawButton(b, list, 1); });
    QObject::connect(b, &TClickImage::OnMouseUp, b, [b, list](Qt::MouseButton, int, int) { drawButton(b, list, 0); });
    drawButton(b, list, 0);
    return b;
}

QString sourceDataText(int source)
{
    return source == 0 ? QStringLiteral("Local data") : QString::asprintf("Checkpoint %d data", source);
}

// Empty parts are left out together with their dash. Age and gender appear only as a pair, while
// lap and time are always there.
QString recordNodeText(const s_RFID_trigger_data &r)
{
    QString text;
    if (!r.id.isEmpty())
        text += r.id + QStringLiteral(" - ");
    if (!r.athlete.isEmpty())
        text += r.athlete + QStringLiteral(" - ");
    if (!r.age.isEmpty() && !r.gender.isEmpty())
        text += r.age + r.gender + QStringLiteral(" - ");
    text += QStringLiteral("Lap ") + QString::number(r.lap) + QStringLiteral(" - ") +
            FormatTimeHMS(r.time, r.msDigits != 0);
    return text;
}

} // namespace

// Builds all widgets in code. The image lists may not exist yet, in which case the buttons get
// fixed sizes and no picture; FormShow draws them again later.
TvlmDrovoraFileConsolidatorForm::TvlmDrovoraFileConsolidatorForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Velmora File Consolidator"));
    // A child: it is destroyed with the store, after writing what is queued.
    m_backupWriter = new BackupSnapshotWriter(this);
    m_shell = new TWindowShell(this, true, true);
    setMinimumSize(515, 500);
    resize(515, 500);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    BG = new QLabel(this);
    BG->setScaledContents(true);
    BG->lower();

    PanelForm = new QWidget(this);
    PanelForm->setGeometry(0, 50, 515, 450);

    ButtonClose = makeButton(this, il ? il->ButtonSystemClose : nullptr, 50, 50);
    ButtonMaximize = makeButton(this, il ? il->ButtonSystemMaximize : nullptr, 50, 50);
    ButtonMinimize = makeButton(this, il ? il->ButtonSystemMinimize : nullptr, 50, 50);
    connect(ButtonClose, &TClickImage::OnClick, this, &TvlmDrovoraFileConsolidatorForm::ButtonCloseClick);
    connect(ButtonMaximize, &TClickImage::OnClick, this, &TvlmDrovoraFileConsolidatorForm::ButtonMaximizeClick);
    connect(ButtonMinimize, &TClickImage::OnClick, this, &TvlmDrovoraFileConsolidatorForm::ButtonMinimizeClick);

    CheckPointTreeView = new QTreeWidget(PanelForm);
    CheckPointTreeView->setGeometry(10, 0, 370, 440);
    CheckPointTreeView->setHeaderHidden(true);
    CheckPointTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CheckPointTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    // itemClicked comes from the user's mouse only. Choosing a node in code does not raise it,
    // which is why BuildCheckpointTree sets SelectedSource and updates the buttons itself.
    connect(CheckPointTreeView, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *, int) { CheckPointTreeViewClick(); });

    SoftButton1 = new THVImageButton(PanelForm);
    SoftButton1->setGeometry(390, 0, 115, 40);
    SoftButton2 = new THVImageButton(PanelForm);
    SoftButton2->setGeometry(390, 50, 115, 40);
    connect(SoftButton1, &THVImageButton::OnClick, this, &TvlmDrovoraFileConsolidatorForm::SoftButton1Click);
    connect(SoftButton2, &THVImageButton::OnClick, this, &TvlmDrovoraFileConsolidatorForm::SoftButton2Click);
    // UpdateConsolidatorButtons decides which of the two are shown, and with which caption.
    SoftButton1->hide();
    SoftButton2->hide();

    ButtonFinish = makeButton(PanelForm, il ? il->ButtonFinish : nullptr, 110, 50);
    ButtonFinish->setText(QStringLiteral("Finish"));
    ButtonFinish->move(390, 330);
    ButtonCancel = makeButton(PanelForm, il ? il->ButtonCancel : nullptr, 110, 50);
    ButtonCancel->setText(QStringLiteral("Cancel"));
    ButtonCancel->move(390, 390);
    connect(ButtonFinish, &TClickImage::OnClick, this, &TvlmDrovoraFileConsolidatorForm::ButtonFinishClick);
    connect(ButtonCancel, &TClickImage::OnClick, this, &TvlmDrovoraFileConsolidatorForm::ButtonCancelClick);

    // Ten empty sources with Local chosen, so the first file can be added.
    BuildCheckpointTree();

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

TvlmDrovoraFileConsolidatorForm::~TvlmDrovoraFileConsolidatorForm()
{
    if (vlmDrovoraFileConsolidatorForm == this)
        vlmDrovoraFileConsolidatorForm = nullptr;
}

// Rebuilds the whole tree from SourceLists, so it has to run after each change to them. A node
// reads "Local - 1 entry" or "Checkpoint 2 - 35 entries", with the source text of its first record
// in between when there is one.
void TvlmDrovoraFileConsolidatorForm::BuildCheckpointTree()
{
    CheckPointTreeView->clear();
    for (int s = 0; s < kTreeSources; ++s) {
        const TriggerList &records = SourceLists[size_t(s)];
        QString text = s == 0 ? QStringLiteral("Local - ") : QString::asprintf("Checkpoint %d - ", s);
        if (!records.isEmpty() && !records.first()->sourceText.isEmpty())
            text += records.first()->sourceText + QStringLiteral(" - ");
        text += records.size() == 1 ? QStringLiteral("1 entry") : QString::asprintf("%d entries", int(records.size()));
        auto *node = new QTreeWidgetItem(CheckPointTreeView, {text});
        for (const TriggerRef &r : records)
            new QTreeWidgetItem(node, {recordNodeText(*r)});
    }
    // Moves on to the first empty source, ready for the next file: with Local and checkpoint 1
    // filled, checkpoint 2 is chosen. When none of the nodes is empty, SelectedSource keeps its
    // value.
    for (int s = 0; s < kTreeSources; ++s) {
        if (SourceLists[size_t(s)].isEmpty()) {
            CheckPointTreeView->setCurrentItem(CheckPointTreeView->topLevelItem(s));
            SelectedSource = s;
            break;
        }
    }
    UpdateConsolidatorButtons();
}

// Both buttons are hidden first, so each early return leaves none on show. A filled source offers
// Replace and Delete, an empty one only Add, and a record node below a source nothing.
void TvlmDrovoraFileConsolidatorForm::UpdateConsolidatorButtons()
{
    SoftButton1->hide();
    SoftButton2->hide();
    const QTreeWidgetItem *node = CheckPointTreeView->currentItem();
    if (!node || node->parent())
        return;
    // The cast is needed because indexOfTopLevelItem takes a non-const pointer; the node is not
    // changed.
    const int source = CheckPointTreeView->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(node));
    if (source < 0 || source >= SOURCE_COUNT)
        return;
    if (!SourceLists[size_t(source)].isEmpty()) {
        SoftButton1->SetCaption(QStringLiteral("Replace"));
        SoftButton2->SetCaption(QStringLiteral("Delete"));
        SoftButton1->show();
        SoftButton2->show();
    } else {
        SoftButton1->SetCaption(QStringLiteral("Add"));
        SoftButton1->show();
    }
}

// Writes the source number into the record itself, not into a copy, so whoever else holds the
// record sees it too. A null record or a source out of range is dropped silently.
void TvlmDrovoraFileConsolidatorForm::AddRecordToSelectedSource(const TriggerRef &record)
{
    if (!record || SelectedSource < 0 || SelectedSource >= SOURCE_COUNT)
        return;
    record->source = quint32(SelectedSource);
    SourceLists[size_t(SelectedSource)].append(record);
}

// Serves both Add and Replace. It reads the first race block of the chosen file into the selected
// source, numbers the records and counts their laps afresh, then rebuilds the tree. Cancelling the
// file dialog leaves the source as it was.
void TvlmDrovoraFileConsolidatorForm::SoftButton1Click()
{
    if (SelectedSource < 0 || SelectedSource >= SOURCE_COUNT)
        return;
    // The caption names the source, so the user knows whose file is asked for.
    QString path = DialogGateway::getOpenFileName(QStringLiteral("Open ") + sourceDataText(SelectedSource), QString(),
                                                  QStringLiteral("Tallora RFID Race Data (*.kdrf)"), this);
    if (path.isEmpty())
        return;
    // "race" becomes "race.kdrf" unless a file named just "race" exists; a name with any suffix is
    // taken as typed.
    if (QFileInfo(path).suffix().isEmpty() && !QFileInfo::exists(path))
        path += QStringLiteral(".kdrf");

    TriggerList &list = SourceLists[size_t(SelectedSource)];
    // The source's former records go first, so the new file replaces them instead of adding to
    // them.
    list.clear();
    s_race_info race;
    ReadFirstRaceBlock(path, race);
    for (const TriggerRef &r : race.timeRecords)
        AddRecordToSelectedSource(r);
    qCInfo(lcPackFiles).noquote() << "consolidator:" << sourceDataText(SelectedSource) << list.size()
                                  << "time records from" << path;
    // The list now holds the records, so only the rest of the race's data is kept for the source.
    // SaveMergedRace puts the merged records in their place.
    race.timeRecords.clear();
    race.fileEntry.reset();
    SourceRaces[size_t(SelectedSource)] = race;

    // Index and row follow the order in the list, from 1 on, whatever numbers the file carried.
    for (qsizetype i = 0; i < list.size(); ++i) {
        s_RFID_trigger_data &r = *list[i];
        r.index = quint32(i + 1);
        r.row = quint32(i + 1);
        r.lap = 1;
        // Records without an ID are no one's passings: they count no laps.
        if (r.id.isEmpty())
            continue;
        // Each earlier passing of the same ID adds a lap: times 100, 250 and 400 give laps 1, 2
        // and 3, and in a list in time order the last gets a lap time of 400 - 250 = 150. Equal
        // times do not count for each other, and a first passing keeps the lap time it was read
        // with. Only times and IDs are compared, so the laps do not depend on the list's order.
        for (qsizetype k = 0; k < list.size(); ++k) {
            const s_RFID_trigger_data &o = *list[k];
            if (k == i || o.id != r.id || o.time >= r.time)
                continue;
            ++r.lap;
            r.lapTime = qint32(r.time - o.time);
        }
    }
    BuildCheckpointTree();
}

void TvlmDrovoraFileConsolidatorForm::SoftButton2Click()
{
    if (SelectedSource < 0 || SelectedSource >= SOURCE_COUNT)
        return;
    TriggerList &list = SourceLists[size_t(SelectedSource)];
    const QString text = QStringLiteral("Remove ") + QString::number(list.size()) + QStringLiteral(" entries from ") +
                         sourceDataText(SelectedSource) + QLatin1Char('?');
    // No is the default answer, so pressing Enter does not delete anything.
    if (DialogGateway::message(text, QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                               DialogGateway::Icon::Question, this) != QMessageBox::Yes)
        return;
    // The records and the race data of a source are cleared together, as SaveMergedRace takes the
    // race data of a source that has records.
    list.clear();
    SourceRaces[size_t(SelectedSource)] = s_race_info();
    BuildCheckpointTree();
}

void TvlmDrovoraFileConsolidatorForm::CheckPointTreeViewClick()
{
    // Set beforehand, so a click on a record node leaves no source selected instead of the one
    // chosen last.
    SelectedSource = kNoSource;
    const QTreeWidgetItem *node = CheckPointTreeView->currentItem();
    if (node && !node->parent())
        SelectedSource = CheckPointTreeView->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(node));
    UpdateConsolidatorButtons();
}

// Joins the sources in source order, not by time: 3 local records and 2 of checkpoint 1 get the
// Indexes 1 to 5, the local ones first. Starting from an empty list keeps a second Finish from
// doubling the records.
void TvlmDrovoraFileConsolidatorForm::ButtonFinishClick()
{
    MergedList.clear();
    for (const TriggerList &source : SourceLists) {
        for (const TriggerRef &r : source) {
            // A copy takes the new Index, so the record in the source list keeps its own number.
            auto copy = std::make_shared<s_RFID_trigger_data>(*r);
            copy->index = quint32(MergedList.size() + 1);
            MergedList.append(copy);
        }
    }
    // Marks the merged list as ready; SaveMergedRace refuses to write before this.
    Finished = true;
    qCInfo(lcPackFiles) << "consolidator: finished," << MergedList.size() << "time records merged";
    close();
}

// Writes the merged records under the race data of the first source that has records: with Local
// empty and checkpoints 1 and 3 filled, that of checkpoint 1. Returns false without writing when
// Finish was not pressed or nothing was merged, otherwise the result of the write.
bool TvlmDrovoraFileConsolidatorForm::SaveMergedRace(const QString &path)
{
    if (!Finished || MergedList.isEmpty())
        return false;
    s_race_info race;
    for (size_t s = 0; s < SourceLists.size(); ++s) {
        if (!SourceLists[s].isEmpty()) {
            race = SourceRaces[s];
            break;
        }
    }
    race.timeRecords = MergedList;
    return writeSingleBlockFile(path, race);
}

// Leaves without merging: MergedList and Finished stay as they are, and so do the loaded sources.
void TvlmDrovoraFileConsolidatorForm::ButtonCancelClick()
{
    close();
}

void TvlmDrovoraFileConsolidatorForm::ButtonCloseClick()
{
    close();
}

void TvlmDrovoraFileConsolidatorForm::ButtonMaximizeClick()
{
    m_shell->ToggleMaximised();
}

void TvlmDrovoraFileConsolidatorForm::ButtonMinimizeClick()
{
    showMinimized();
}

// Draws the title buttons in their released state at each show, which also gives them their
// pictures if the image lists were not there when the form was built.
void TvlmDrovoraFileConsolidatorForm::FormShow()
{
    drawButton(ButtonClose, il ? il->ButtonSystemClose : nullptr, 0);
    drawButton(ButtonMaximize, il ? il->ButtonSystemMaximize : nullptr, 0);
    drawButton(ButtonMinimize, il ? il->ButtonSystemMinimize : nullptr, 0);
}

void TvlmDrovoraFileConsolidatorForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Brings a minimised or maximised window back to its normal state when it is activated.
void TvlmDrovoraFileConsolidatorForm::FormActivate()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        setWindowState(Qt::WindowNoState);
}

void TvlmDrovoraFileConsolidatorForm::changeEvent(QEvent *event)
{
    // The event also comes when the window loses activation, which must not change its state.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QDialog::changeEvent(event);
}

// Centres the panel, never left of 0, and lines the title buttons up from the right edge. All
// three steps use the width of ButtonClose: with 50 wide buttons and a 515 wide form they stand at
// 465, 415 and 365.
void TvlmDrovoraFileConsolidatorForm::FormResize()
{
    PanelForm->move(qMax(0, (width() - PanelForm->width()) / 2), PanelForm->y());
    BG->setGeometry(rect());
    ButtonClose->move(width() - ButtonClose->width(), 0);
    ButtonMaximize->move(width() - 2 * ButtonClose->width(), 0);
    ButtonMinimize->move(width() - 3 * ButtonClose->width(), 0);
}

// The constructor does not call FormResize itself; the title buttons and the background get their
// places from the resize event Qt delivers when the form is first shown.
void TvlmDrovoraFileConsolidatorForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

// The form has no system frame, so the three mouse handlers pass press, move and release on to the
// shell, in screen coordinates that do not shift as the window moves.
void TvlmDrovoraFileConsolidatorForm::mousePressEvent(QMouseEvent *event)
{
    m_shell->MouseDown(event->globalPosition().toPoint());
    QDialog::mousePressEvent(event);
}

void TvlmDrovoraFileConsolidatorForm::mouseMoveEvent(QMouseEvent *event)
{
    m_shell->MouseMove(event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(event);
}

void TvlmDrovoraFileConsolidatorForm::mouseReleaseEvent(QMouseEvent *event)
{
    m_shell->MouseUp();
    QDialog::mouseReleaseEvent(event);
}
