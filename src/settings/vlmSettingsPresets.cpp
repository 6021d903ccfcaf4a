// The advanced panel beside the Event List: the recording-sheet labels, the
// event-list presets, widening the window to reach the panel, and the key
// that opens the network scan.

#include "settings/vlmSettings.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "settings/EventListPresets.h"
#include "settings/SettingsEventListBox.h"
#include "settings/SettingsMemberLabelScan.h"
#include "settings/SettingsPresetBox.h"
#include "settings/vlmNetworkScan.h"

#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int NarrowWidth = 525;
constexpr int WideMinimum = 1000;

// Dragging the right edge widens the window while the advanced panel is
// shown, so that the panel beyond the 525-pixel form can be reached.
class TAdvancedPanelWidener : public QObject
{
  public:
    TAdvancedPanelWidener(TvlmSettingsForm *form) : QObject(form), FForm(form) {}

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != FForm)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            const QPoint at = e->position().toPoint();
            if (e->button() == Qt::LeftButton && at.y() >= 50 && at.x() >= FForm->width() - 10 &&
                FForm->BoxEventListAdvanced->isVisible()) {
                FOffset = e->globalPosition().toPoint().x() - FForm->width();
                FResizing = true;
                FForm->setCursor(Qt::SizeHorCursor);
                return true;
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (FResizing) {
                const int width = qMax(WideMinimum, e->globalPosition().toPoint().x() - FOffset);
                FForm->resize(width, FForm->height());
                placePanel();
                return true;
            }
            const bool edge = FForm->BoxEventListAdvanced->isVisible() &&
                              e->position().toPoint().x() >= FForm->width() - 10 && e->position().toPoint().y() >= 50;
            if (edge)
                FForm->setCursor(Qt::SizeHorCursor);
            else
                FForm->unsetCursor();
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (FResizing) {
                FResizing = false;
                FForm->unsetCursor();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

  private:
    void placePanel()
    {
        QGroupBox *panel = FForm->BoxEventListAdvanced;
        panel->setGeometry(NarrowWidth, FForm->BoxEventList->y(), qMax(200, FForm->width() - NarrowWidth - 10),
                           FForm->BoxEventList->height());
        panel->raise();
    }
    TvlmSettingsForm *FForm;
    bool FResizing = false;
    int FOffset = 0;
};

// A box's entries without "Mix", which is no sheet of its own.
QStringList WithoutMix(QStringList labels)
{
    labels.removeAll(QStringLiteral("Mix"));
    return labels;
}

QString TodayName()
{
    return QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd-MMM-yyyy"));
}

QString PresetFolder()
{
    return TRegForm ? GetUserDataFolder(TRegForm->CentreName, TRegForm->CentreSeason) : GetUserDataFolder();
}

} // namespace

void TvlmSettingsForm::BuildAdvancedPanel()
{
    auto *column = new QVBoxLayout(BoxEventListAdvanced);
    BoxEventListPresets = new SettingsPresetBox(BoxEventListAdvanced);
    column->addWidget(BoxEventListPresets);
    column->addStretch(1);
    BuildRecordingSheetsPanel();
    connect(BoxEventListPresets->ButtonEventListPresetsSave, &QPushButton::clicked, this,
            &TvlmSettingsForm::ButtonEventListPresetsSaveClick);
    connect(BoxEventListPresets->ButtonEventListPresetsLoad, &QPushButton::clicked, this,
            &TvlmSettingsForm::ButtonEventListPresetsLoadClick);
    connect(BoxEventListPresets->ButtonEventListPresetsDelete, &QPushButton::clicked, this,
            &TvlmSettingsForm::ButtonEventListPresetsDeleteClick);
    // The panel shows after every change of the event selection: its list
    // is current then.
    connect(BoxEventList, &SettingsEventListBox::SelectionChanged, this, [this] {
        RefreshPresetList();
        // A window already widened keeps the panel in view.
        if (width() > NarrowWidth + 200)
            BoxEventListAdvanced->setGeometry(NarrowWidth, BoxEventList->y(), width() - NarrowWidth - 10,
                                              BoxEventList->height());
    });
    installEventFilter(new TAdvancedPanelWidener(this));
    if (vlmMemberDataForm)
        connect(vlmMemberDataForm, &TvlmMemberDataForm::MemberFileReloaded, this,
                &TvlmSettingsForm::RefreshSheetLabels);
    auto *scan = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+N")), this);
    connect(scan, &QShortcut::activated, this, [] {
        if (!vlmNetworkScanForm)
            return;
        // This screen is modal: the scan window stands over it and takes the clicks.
        vlmNetworkScanForm->setWindowModality(Qt::ApplicationModal);
        vlmNetworkScanForm->show();
        vlmNetworkScanForm->raise();
        vlmNetworkScanForm->activateWindow();
    });
}

void TvlmSettingsForm::RefreshSheetLabels()
{
    if (!SheetLabelScan) {
        SheetLabelScan = new SettingsMemberLabelScan(this);
        connect(SheetLabelScan, &SettingsMemberLabelScan::Finished, this,
                [this](const QStringList &genders, const QStringList &ageGroups, qsizetype members) {
                    // No members, no sheets: the boxes' default entries label nothing.
                    const bool none = members <= 0;
                    SheetRowLabels = none ? QStringList() : WithoutMix(GenderLabels(genders));
                    SheetColumnLabels = none ? QStringList() : WithoutMix(AgeGroupLabels(ageGroups));
                    // The scan ends in the turn of its last slice; the lists
                    // (some twenty small grids) are made in a turn of their
                    // own so that the two do not hold the screen together.
                    UpdateSheetSelection(false);
                    BuildRecordingSheetGridsSoon();
                });
    }
    if (vlmMemberDataForm)
        SheetLabelScan->Start(vlmMemberDataForm->MemberList, vlmMemberDataForm->MemberCount);
    else
        SheetLabelScan->Start({}, 0);
}

void TvlmSettingsForm::RefreshPresetList()
{
    QComboBox *combo = BoxEventListPresets->ComboBoxEventListPresets;
    const QString noted = combo->currentText();
    const QSignalBlocker quiet(combo);
    combo->clear();
    combo->addItems(EventListPresets::PresetNames(PresetFolder()));
    if (combo->count() == 0)
        combo->addItem(TodayName());
    int at = combo->findText(noted);
    if (at < 0)
        at = combo->findText(TodayName());
    combo->setCurrentIndex(at);
    if (at < 0)
        combo->setEditText(noted);
}

void TvlmSettingsForm::SaveEventListPreset()
{
    const QString path =
        EventListPresets::PresetPath(PresetFolder(), BoxEventListPresets->ComboBoxEventListPresets->currentText());
    // A name that cannot be a file saves nothing and shows nothing.
    EventListPresets::SavePreset(path, SheetEventNames, SheetSelection);
}

bool TvlmSettingsForm::LoadEventListPreset()
{
    const QString name = BoxEventListPresets->ComboBoxEventListPresets->currentText();
    const QString path = EventListPresets::PresetPath(PresetFolder(), name);
    const int limit = TRegForm ? int(TRegForm->NewEventCount) : EventListPresets::DefaultEventLimit;
    if (EventListPresets::LoadPreset(path, SheetEventNames, SheetSelection, limit))
        return true;
    DialogGateway::notice(QStringLiteral("The ") + name + QStringLiteral(" preset does not exist yet."));
    return false;
}

void TvlmSettingsForm::ApplyEventListPreset()
{
    bool changed = false;
    const int count = TRegForm ? int(TRegForm->NewEventCount) : 0;
    for (int index = 1; index < count; ++index) {
        QTreeWidgetItem *row = BoxEventList->RowOfEvent(index);
        if (!row)
            continue;
        quint8 type = 0;
        for (const auto &[name, stored] : SheetEventNames)
            if (name == row->text(1)) {
                type = stored;
                break;
            }
        const bool sprint = (type & EventTypeGated) != 0;
        const bool pack = (type & EventTypeNonGated) != 0;
        {
            const QSignalBlocker quiet(BoxEventList->EventListGrid);
            row->setCheckState(SettingsEventListBox::SprintColumn, sprint ? Qt::Checked : Qt::Unchecked);
            row->setCheckState(SettingsEventListBox::PackColumn, pack ? Qt::Checked : Qt::Unchecked);
        }
        // The boxes are what the races offer: the catalogue follows them, as
        // it does for every tick on this tab.
        s_event_entry e = TRegForm->GetEvent(index);
        const quint8 wanted = quint8((e.type & ~(EventTypeGated | EventTypeNonGated)) | (sprint ? EventTypeGated : 0) |
                                     (pack ? EventTypeNonGated : 0));
        if (wanted != e.type) {
            e.type = wanted;
            TRegForm->SetEvent(index, e);
            changed = true;
        }
    }
    // The loaded choices stay for the events still in the catalogue.
    if (changed)
        RebuildRecordingSheetSelection(false);
}

void TvlmSettingsForm::ButtonEventListPresetsSaveClick()
{
    SaveEventListPreset();
    RefreshPresetList();
}

void TvlmSettingsForm::ButtonEventListPresetsLoadClick()
{
    if (LoadEventListPreset()) {
        ApplyEventListPreset();
        BuildRecordingSheetGrids();
    }
}

void TvlmSettingsForm::ButtonEventListPresetsDeleteClick()
{
    const QString path =
        EventListPresets::PresetPath(PresetFolder(), BoxEventListPresets->ComboBoxEventListPresets->currentText());
    if (!path.isEmpty())
        clFile::Delete(path);
    RefreshPresetList();
}
