/*
 * Builds the column of peripheral controls, from the desktop reader and display clock to the
 * long-range readers, checkpoints and start line, and shows the stored settings in it. The
 * constructor creates the widgets, fills the port lists and enters the panel in a static list that
 * the destructor takes it out of. SetupScreen is fixed at construction and decides which optional
 * controls exist, so later code tests that flag or a pointer before using them. Settings travel
 * one way here, from TRegForm into the controls. LoadFromSettings may be repeated, and it blocks
 * signals while it sets values so that loading does not look like input.
 */
#include "setup/PeripheralPanel.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TShape.h"
#include "platform/PlatformSerialPorts.h"
#include "setup/vlmDrovoraSetup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// A static inside the function exists from the first call on, whatever the order in which other
// statics are set up. The list holds plain pointers and does not own the panels.
QList<TPeripheralPanel *> &panels()
{
    static QList<TPeripheralPanel *> list;
    return list;
}

// Selects the item whose port number is `number`; "Select Port" when it is not listed.
void selectPort(QComboBox *box, int number)
{
    // An empty box has no heading to fall back on, so the lower limit is then -1, nothing
    // selected. In a filled box without port 5, findData gives -1 and the limit of 0 selects the
    // heading.
    const QSignalBlocker block(box);
    box->setCurrentIndex(qMax(box->count() > 0 ? 0 : -1, box->findData(number)));
}

void selectText(QComboBox *box, const QString &text)
{
    const QSignalBlocker block(box);
    // MatchFixedString compares the whole text without regard to case, so "zk105" finds "ZK105" at
    // index 1. A text that is not listed selects the first entry.
    box->setCurrentIndex(qMax(0, box->findText(text, Qt::MatchFixedString)));
}

// A template because it serves check boxes and radio buttons alike. The block covers the given
// button alone; a partner that an exclusive group unchecks in consequence still sends its own
// signal.
template <class Button> void setChecked(Button *button, bool on)
{
    const QSignalBlocker block(button);
    button->setChecked(on);
}

QColor ledColour(bool on)
{
    // The reader and clock channels are opened by the peripheral start-up;
    // until one is open an enabled device shows red, a disabled one silver.
    return on ? QColor(Qt::red) : QColor(192, 192, 192);
}

} // namespace

// The panels that exist at the moment, in the order of their construction; callers get a reference
// to the live list, which changes as panels come and go.
const QList<TPeripheralPanel *> &TPeripheralPanel::All()
{
    return panels();
}

// Both reader boxes take their entries from here, and the stored module names are matched against
// these texts. LoadFromSettings also compares with "R2000" to show the antennas, so renaming a
// model affects stored settings and that test.
const QStringList &TPeripheralPanel::ReaderModels()
{
    static const QStringList models{QStringLiteral("R2000"), QStringLiteral("ZK105"), QStringLiteral("FDY-8100U"),
                                    QStringLiteral("Integrated"), QStringLiteral("Integrated Fixed")};
    return models;
}

TPeripheralPanel::TPeripheralPanel(bool setupScreen, QWidget *owner) : QWidget(owner), SetupScreen(setupScreen)
{
    // The object name depends on the screen, so the two kinds of panel can be told apart by name.
    setObjectName(setupScreen ? QStringLiteral("ScrollBoxPeripherals") : QStringLiteral("BoxPeripherals"));
    build();
    // Entered after build, so a panel found through All() already has its widgets.
    panels().append(this);
}

TPeripheralPanel::~TPeripheralPanel()
{
    // Taken out on destruction, so that All() does not hand out a pointer to a panel that is gone.
    panels().removeAll(this);
}

// Creates the widgets group by group in the order in which they appear. Values come later from
// LoadFromSettings, apart from the fixed entries and the port lists.
void TPeripheralPanel::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(5, 5, 5, 5);
    // The box starts as a child of the panel; adding it to a group's layout moves it to that
    // group's widget, so it is hidden and shown together with the group.
    auto portBox = [this](const QString &name) {
        auto *box = new QComboBox(this);
        box->setObjectName(name);
        return box;
    };

    // Desktop reader.
    PanelRFID = new QWidget(this);
    PanelRFID->setObjectName(QStringLiteral("PanelRFID"));
    {
        auto *row = new QHBoxLayout(PanelRFID);
        row->setContentsMargins(0, 0, 0, 0);
        CheckBoxRFID = new QCheckBox(QStringLiteral("RFID Scanner"), PanelRFID);
        CheckBoxRFID->setObjectName(QStringLiteral("CheckBoxRFID"));
        ComboBoxRFIDReader = new QComboBox(PanelRFID);
        ComboBoxRFIDReader->setObjectName(QStringLiteral("ComboBoxRFIDReader"));
        // The entries must be in place before LoadFromSettings selects one of them by its text.
        ComboBoxRFIDReader->addItems(ReaderModels());
        ComboBoxRFIDReaderSerial = portBox(QStringLiteral("ComboBoxRFIDReaderSerial"));
        ButtonRFIDReaderHelp = new QPushButton(QStringLiteral("?"), PanelRFID);
        ButtonRFIDReaderHelp->setObjectName(QStringLiteral("ButtonRFIDReaderHelp"));
        ButtonRFIDReaderHelp->setFixedWidth(24);
        LEDRFIDReader = new TShape(PanelRFID);
        LEDRFIDReader->setFixedSize(14, 14);
        row->addWidget(CheckBoxRFID);
        row->addWidget(ComboBoxRFIDReader);
        row->addWidget(ComboBoxRFIDReaderSerial);
        row->addWidget(ButtonRFIDReaderHelp);
        row->addWidget(LEDRFIDReader);
        row->addStretch();
    }
    column->addWidget(PanelRFID);

    // Serial display clock.
    PanelClock = new QWidget(this);
    PanelClock->setObjectName(QStringLiteral("PanelClock"));
    {
        auto *grid = new QGridLayout(PanelClock);
        grid->setContentsMargins(0, 0, 0, 0);
        CheckBoxClock = new QCheckBox(QStringLiteral("Digital Clock"), PanelClock);
        CheckBoxClock->setObjectName(QStringLiteral("CheckBoxClock"));
        ComboBoxClockSerial = portBox(QStringLiteral("ComboBoxClockSerial"));
        LEDClock = new TShape(PanelClock);
        LEDClock->setFixedSize(14, 14);
        TrackBarBrightness = new QSlider(Qt::Horizontal, PanelClock);
        TrackBarBrightness->setObjectName(QStringLiteral("TrackBarBrightness"));
        TrackBarBrightness->setRange(0, 4);
        ButtonBrightness = new QPushButton(QStringLiteral("Set"), PanelClock);
        ButtonBrightness->setObjectName(QStringLiteral("ButtonBrightness"));
        RadioButtonClockMirrorRace = new QRadioButton(QStringLiteral("Mirror race clock"), PanelClock);
        RadioButtonClockMirrorRace->setObjectName(QStringLiteral("RadioButtonClockMirrorRace"));
        RadioButtonClockShowWinner = new QRadioButton(QStringLiteral("Stop on winning time"), PanelClock);
        RadioButtonClockShowWinner->setObjectName(QStringLiteral("RadioButtonClockShowWinner"));
        // The six radio buttons share one parent, and Qt would treat them as a single exclusive
        // set. The three button groups split them into pairs, so behaviour, format and type can
        // each have a button checked.
        auto *behaviour = new QButtonGroup(PanelClock);
        behaviour->addButton(RadioButtonClockMirrorRace);
        behaviour->addButton(RadioButtonClockShowWinner);
        RadioButtonClockFormatHHMMSS = new QRadioButton(QStringLiteral("HH:MM:SS"), PanelClock);
        RadioButtonClockFormatHHMMSS->setObjectName(QStringLiteral("RadioButtonClockFormatHHMMSS"));
        RadioButtonClockFormatMMSSSS = new QRadioButton(QStringLiteral("MM:SS:SS"), PanelClock);
        RadioButtonClockFormatMMSSSS->setObjectName(QStringLiteral("RadioButtonClockFormatMMSSSS"));
        auto *format = new QButtonGroup(PanelClock);
        format->addButton(RadioButtonClockFormatHHMMSS);
        format->addButton(RadioButtonClockFormatMMSSSS);
        RadioButtonClockTypeOld = new QRadioButton(QStringLiteral("Old"), PanelClock);
        RadioButtonClockTypeOld->setObjectName(QStringLiteral("RadioButtonClockTypeOld"));
        RadioButtonClockTypeNew = new QRadioButton(QStringLiteral("New"), PanelClock);
        RadioButtonClockTypeNew->setObjectName(QStringLiteral("RadioButtonClockTypeNew"));
        auto *type = new QButtonGroup(PanelClock);
        type->addButton(RadioButtonClockTypeOld);
        type->addButton(RadioButtonClockTypeNew);
        grid->addWidget(CheckBoxClock, 0, 0);
        grid->addWidget(ComboBoxClockSerial, 0, 1);
        grid->addWidget(LEDClock, 0, 2);
        grid->addWidget(RadioButtonClockTypeOld, 0, 3);
        grid->addWidget(RadioButtonClockTypeNew, 0, 4);
        grid->addWidget(new QLabel(QStringLiteral("Low"), PanelClock), 1, 0);
        grid->addWidget(TrackBarBrightness, 1, 1);
        grid->addWidget(ButtonBrightness, 1, 2);
        grid->addWidget(RadioButtonClockMirrorRace, 2, 0);
        grid->addWidget(RadioButtonClockShowWinner, 2, 1);
        grid->addWidget(RadioButtonClockFormatHHMMSS, 3, 0);
        grid->addWidget(RadioButtonClockFormatMMSSSS, 3, 1);
    }
    column->addWidget(PanelClock);

    // Long-range readers.
    PanelRFIDLongRange = new QWidget(this);
    PanelRFIDLongRange->setObjectName(QStringLiteral("PanelRFIDLongRange"));
    {
        auto *inner = new QVBoxLayout(PanelRFIDLongRange);
        inner->setContentsMargins(0, 0, 0, 0);
        auto *row = new QHBoxLayout;
        CheckBoxUseRFID = new QCheckBox(QStringLiteral("RFID Long Range Scanner"), PanelRFIDLongRange);
        CheckBoxUseRFID->setObjectName(QStringLiteral("CheckBoxUseRFID"));
        ComboBoxRFID = new QComboBox(PanelRFIDLongRange);
        ComboBoxRFID->setObjectName(QStringLiteral("ComboBoxRFID"));
        ComboBoxRFID->addItems(ReaderModels());
        ButtonRFIDHelp = new QPushButton(QStringLiteral("?"), PanelRFIDLongRange);
        ButtonRFIDHelp->setObjectName(QStringLiteral("ButtonRFIDHelp"));
        ButtonRFIDHelp->setFixedWidth(24);
        LEDRFID = new TShape(PanelRFIDLongRange);
        LEDRFID->setFixedSize(14, 14);
        row->addWidget(CheckBoxUseRFID);
        row->addWidget(ComboBoxRFID);
        row->addWidget(ButtonRFIDHelp);
        row->addWidget(LEDRFID);
        row->addStretch();
        inner->addLayout(row);
        auto *ports = new QHBoxLayout;
        ComboBoxRFIDSerial = portBox(QStringLiteral("ComboBoxRFIDSerial"));
        ComboBoxRFIDSerial2 = portBox(QStringLiteral("ComboBoxRFIDSerial2"));
        ComboBoxRFIDSerial3 = portBox(QStringLiteral("ComboBoxRFIDSerial3"));
        LEDRFID2 = new TShape(PanelRFIDLongRange);
        LEDRFID2->setFixedSize(14, 14);
        LEDRFID3 = new TShape(PanelRFIDLongRange);
        LEDRFID3->setFixedSize(14, 14);
        ports->addWidget(new QLabel(QStringLiteral("Serial Port"), PanelRFIDLongRange));
        ports->addWidget(ComboBoxRFIDSerial);
        ports->addWidget(new QLabel(QStringLiteral("Serial Port 2"), PanelRFIDLongRange));
        ports->addWidget(ComboBoxRFIDSerial2);
        ports->addWidget(LEDRFID2);
        ports->addWidget(new QLabel(QStringLiteral("Serial Port 3"), PanelRFIDLongRange));
        ports->addWidget(ComboBoxRFIDSerial3);
        ports->addWidget(LEDRFID3);
        ports->addStretch();
        inner->addLayout(ports);
        PanelDriverLink = new QLabel(QStringLiteral("<a href=\"#\">Click here to download RFID reader drivers</a>"),
                                     PanelRFIDLongRange);
        PanelDriverLink->setObjectName(QStringLiteral("PanelDriverLink"));
        inner->addWidget(PanelDriverLink);
        GroupBoxAntenna = new QGroupBox(QStringLiteral("Antenna Setup"), PanelRFIDLongRange);
        GroupBoxAntenna->setObjectName(QStringLiteral("GroupBoxAntenna"));
        auto *antennas = new QHBoxLayout(GroupBoxAntenna);
        // Index 0 belongs to "Antenna1" and the object name "CheckBox1", up to index 3 for
        // "Antenna4". LoadFromSettings lists the stored antenna flags in the same order.
        for (int n = 0; n < 4; ++n) {
            auto *box = new QCheckBox(QStringLiteral("Antenna%1").arg(n + 1), GroupBoxAntenna);
            box->setObjectName(QStringLiteral("CheckBox%1").arg(n + 1));
            antennas->addWidget(box);
            AntennaBoxes[size_t(n)] = box;
        }
        inner->addWidget(GroupBoxAntenna);
        PanelTagSetup = new QWidget(PanelRFIDLongRange);
        PanelTagSetup->setObjectName(QStringLiteral("PanelTagSetup"));
        auto *tagColumn = new QVBoxLayout(PanelTagSetup);
        tagColumn->setContentsMargins(0, 0, 0, 0);
        GroupBoxTagReading = new QGroupBox(QStringLiteral("Tag Reading"), PanelTagSetup);
        GroupBoxTagReading->setObjectName(QStringLiteral("GroupBoxTagReading"));
        auto *tagGrid = new QGridLayout(GroupBoxTagReading);
        RadioButtonRFIDAll = new QRadioButton(QStringLiteral("Read all tags"), GroupBoxTagReading);
        RadioButtonRFIDAll->setObjectName(QStringLiteral("RadioButtonRFIDAll"));
        RadioButtonRFIDMembers = new QRadioButton(QStringLiteral("Read only tags in member list"), GroupBoxTagReading);
        RadioButtonRFIDMembers->setObjectName(QStringLiteral("RadioButtonRFIDMembers"));
        RadioButtonRFIDManual = new QRadioButton(QStringLiteral("Read only tags starting with:"), GroupBoxTagReading);
        RadioButtonRFIDManual->setObjectName(QStringLiteral("RadioButtonRFIDManual"));
        // "None checked" must be possible for a stored value outside 0 to 2.
        auto *tagGroup = new QButtonGroup(GroupBoxTagReading);
        tagGroup->setExclusive(false);
        EditRFIDManual = new QLineEdit(GroupBoxTagReading);
        EditRFIDManual->setObjectName(QStringLiteral("EditRFIDManual"));
        CheckBoxOneLapOnly = new QCheckBox(QStringLiteral("Only allow one time per checkpoint"), GroupBoxTagReading);
        CheckBoxOneLapOnly->setObjectName(QStringLiteral("CheckBoxOneLapOnly"));
        tagGrid->addWidget(RadioButtonRFIDAll, 0, 0);
        tagGrid->addWidget(RadioButtonRFIDMembers, 1, 0);
        tagGrid->addWidget(RadioButtonRFIDManual, 2, 0);
        tagGrid->addWidget(EditRFIDManual, 2, 1);
        tagGrid->addWidget(CheckBoxOneLapOnly, 3, 0, 1, 2);
        tagColumn->addWidget(GroupBoxTagReading);
        auto *timeoutRow = new QHBoxLayout;
        timeoutRow->addWidget(
            new QLabel(QStringLiteral("Time an RFID tag will be ignored for after reading"), PanelTagSetup));
        ComboBoxRFIDSerialTimeout = new QComboBox(PanelTagSetup);
        ComboBoxRFIDSerialTimeout->setObjectName(QStringLiteral("ComboBoxRFIDSerialTimeout"));
        // The entries keep the order of the table, because LoadFromSettings selects one by the
        // index that RFIDSerialTimeoutItem gives.
        for (const char *text : RFIDSerialTimeoutTexts)
            ComboBoxRFIDSerialTimeout->addItem(QString::fromLatin1(text));
        timeoutRow->addWidget(ComboBoxRFIDSerialTimeout);
        tagColumn->addLayout(timeoutRow);
        // These controls are not made on the setup screen. LoadFromSettings tests
        // CheckBoxBeepOnTag before it sets the beep and flash boxes, so the two must be created
        // together.
        if (!SetupScreen) {
            auto *onTagRow = new QHBoxLayout;
            LabelOnTagRead = new QLabel(QStringLiteral("On tag read:"), PanelTagSetup);
            LabelOnTagRead->setObjectName(QStringLiteral("LabelOnTagRead"));
            CheckBoxBeepOnTag = new QCheckBox(QStringLiteral("Beep"), PanelTagSetup);
            CheckBoxBeepOnTag->setObjectName(QStringLiteral("CheckBoxBeepOnTag"));
            CheckBoxFlashOnTag = new QCheckBox(QStringLiteral("Flash"), PanelTagSetup);
            CheckBoxFlashOnTag->setObjectName(QStringLiteral("CheckBoxFlashOnTag"));
            onTagRow->addWidget(LabelOnTagRead);
            onTagRow->addWidget(CheckBoxBeepOnTag);
            onTagRow->addWidget(CheckBoxFlashOnTag);
            onTagRow->addStretch();
            tagColumn->addLayout(onTagRow);
        }
        inner->addWidget(PanelTagSetup);
    }
    column->addWidget(PanelRFIDLongRange);

    // Checkpoint and start-line computers.
    PanelCheckpoints = new QWidget(this);
    PanelCheckpoints->setObjectName(QStringLiteral("PanelCheckpoints"));
    {
        auto *inner = new QVBoxLayout(PanelCheckpoints);
        inner->setContentsMargins(0, 0, 0, 0);
        TabControlCheckpoints = new QTabBar(PanelCheckpoints);
        TabControlCheckpoints->setObjectName(QStringLiteral("TabControlCheckpoints"));
        TabControlCheckpoints->addTab(QStringLiteral("PC"));
        // Tab 1 exists on the setup screen alone. Elsewhere there is a single tab, so the bar is
        // hidden and page 0 stays in view.
        if (SetupScreen)
            TabControlCheckpoints->addTab(QStringLiteral("RFID"));
        else
            TabControlCheckpoints->hide();
        inner->addWidget(TabControlCheckpoints);
        // The pages are added in the order of the tabs, PC as 0 and RFID as 1, since the tab index
        // is passed on as the page index without translation.
        CheckpointPages = new QStackedWidget(PanelCheckpoints);
        PanelPCCheckpoints = new QWidget(CheckpointPages);
        PanelPCCheckpoints->setObjectName(QStringLiteral("PanelPCCheckpoints"));
        auto *pc = new QGridLayout(PanelPCCheckpoints);
        LabelCheckpoints = new QLabel(QStringLiteral("Number of checkpoints used:"), PanelPCCheckpoints);
        pc->addWidget(LabelCheckpoints, 0, 0);
        ComboBoxCheckpoints = new QComboBox(PanelPCCheckpoints);
        ComboBoxCheckpoints->setObjectName(QStringLiteral("ComboBoxCheckpoints"));
        // The entries run from 0 to 7, so an entry's index is the number of checkpoints;
        // LoadFromSettings relies on that when it uses the stored number as an index.
        for (int n = 0; n <= 7; ++n)
            ComboBoxCheckpoints->addItem(QString::number(n));
        pc->addWidget(ComboBoxCheckpoints, 0, 1);
        // The names stand in the order of CheckpointRows: entry 0 names the box for checkpoint 1,
        // entry 6 the one for checkpoint 7.
        static const char *const comboNames[7] = {"ComboBoxFirstCheckpoint",  "ComboBoxSecondCheckpoint",
                                                  "ComboBoxThirdCheckpoint",  "ComboBoxFourthCheckpoint",
                                                  "ComboBoxFifthCheckpoint",  "ComboBoxSixthCheckpoint",
                                                  "ComboBoxSeventhCheckpoint"};
        for (int n = 0; n < 7; ++n) {
            s_checkpoint_row &r = CheckpointRows[size_t(n)];
            r.label = new QLabel(QStringLiteral("Checkpoint %1:").arg(n + 1), PanelPCCheckpoints);
            r.combo = new QComboBox(PanelPCCheckpoints);
            r.combo->setObjectName(QString::fromLatin1(comboNames[n]));
            r.combo->addItem(QStringLiteral("None Available"));
            // Grid row 0 holds the number of checkpoints, so checkpoint n + 1 is in row n + 1. The
            // seventh ends in row 7, and the start line follows in rows 8 and 9.
            pc->addWidget(r.label, n + 1, 0);
            pc->addWidget(r.combo, n + 1, 1);
        }
        LabelStartLine = new QLabel(QStringLiteral("Start Line: "), PanelPCCheckpoints);
        ComboBoxStartLine = new QComboBox(PanelPCCheckpoints);
        ComboBoxStartLine->setObjectName(QStringLiteral("ComboBoxStartLine"));
        ComboBoxStartLine->addItem(QStringLiteral("None Available"));
        pc->addWidget(LabelStartLine, 8, 0);
        pc->addWidget(ComboBoxStartLine, 8, 1);
        CheckBoxUseStartLine = new QCheckBox(QStringLiteral("Use external start line"), PanelPCCheckpoints);
        CheckBoxUseStartLine->setObjectName(QStringLiteral("CheckBoxUseStartLine"));
        pc->addWidget(CheckBoxUseStartLine, 9, 0, 1, 2);
        CheckpointPages->addWidget(PanelPCCheckpoints);

        // The page is created on both screens and stays empty outside the setup screen. The RFID
        // members of CheckpointRows are filled in here only, which is why LoadFromSettings tests
        // rfidName first.
        PanelRFIDCheckpoints = new QWidget(CheckpointPages);
        PanelRFIDCheckpoints->setObjectName(QStringLiteral("PanelRFIDCheckpoints"));
        if (SetupScreen) {
            auto *rfid = new QGridLayout(PanelRFIDCheckpoints);
            for (int n = 0; n < 7; ++n) {
                s_checkpoint_row &r = CheckpointRows[size_t(n)];
                r.rfidLabel = new QLabel(QStringLiteral("Checkpoint %1:").arg(n + 1), PanelRFIDCheckpoints);
                r.rfidButton = new TClickImage(PanelRFIDCheckpoints);
                r.rfidButton->setObjectName(QStringLiteral("ButtonRFIDCheckpoint%1").arg(n + 1));
                r.rfidButton->setFixedSize(30, 30);
                r.rfidName = new QLineEdit(PanelRFIDCheckpoints);
                r.rfidName->setObjectName(QStringLiteral("EditRFIDCheckpoint%1").arg(n + 1));
                r.rfidRemove = new TClickImage(PanelRFIDCheckpoints);
                r.rfidRemove->setObjectName(QStringLiteral("ButtonRFIDCheckpointRemove%1").arg(n + 1));
                r.rfidRemove->setFixedSize(14, 14);
                // The remove image starts hidden, and LoadFromSettings does not change that when
                // it shows the other parts of the row.
                r.rfidRemove->hide();
                rfid->addWidget(r.rfidLabel, n, 0);
                rfid->addWidget(r.rfidButton, n, 1);
                rfid->addWidget(r.rfidName, n, 2);
                rfid->addWidget(r.rfidRemove, n, 3);
            }
        }
        CheckpointPages->addWidget(PanelRFIDCheckpoints);
        inner->addWidget(CheckpointPages);
        // A change of tab turns the page through this connection. Code that blocks the tab bar's
        // signals must therefore set the page itself, as LoadFromSettings does.
        connect(TabControlCheckpoints, &QTabBar::currentChanged, CheckpointPages, &QStackedWidget::setCurrentIndex);
        auto *description = new QHBoxLayout;
        description->addWidget(new QLabel(QStringLiteral("Computer description:"), PanelCheckpoints));
        EditComputerDescription = new QLineEdit(PanelCheckpoints);
        EditComputerDescription->setObjectName(QStringLiteral("EditComputerDescription"));
        // The limit also applies to text set from the settings: a stored description of more than
        // 30 characters is shown cut to 30.
        EditComputerDescription->setMaxLength(30);
        description->addWidget(EditComputerDescription);
        inner->addLayout(description);
    }
    column->addWidget(PanelCheckpoints);
    column->addStretch();
    // Comes last because it reads the current selection of the five port boxes, which must all
    // exist by then.
    FillPortLists();
}

// Rebuilds a box from the port numbers and selects port. For the numbers 0, 3 and 7 with port 7
// the entries are "Select Port", "Comm 3" and "Comm 7", and index 2 is selected; port 9 would
// select the heading.
void TPeripheralPanel::FillPortCombo(QComboBox *box, const QList<int> &numbers, int port)
{
    const QSignalBlocker block(box);
    box->clear();
    if (numbers.isEmpty()) {
        // Both headings carry the number 0, so reading currentData as a number gives 0 whenever no
        // real port is chosen.
        box->addItem(QStringLiteral("No Comm ports found"), 0);
        box->setCurrentIndex(0);
        return;
    }
    box->addItem(QStringLiteral("Select Port"), 0);
    // A port without a number gets no item; each item carries its own number.
    for (int n : numbers)
        if (n > 0)
            box->addItem(QStringLiteral("Comm %1").arg(n), n);
    box->setCurrentIndex(qMax(0, box->findData(port)));
}

void TPeripheralPanel::FillPortLists()
{
    // Reads the machine's ports once and uses the same numbers for all five boxes. It can be
    // called again at run time, for instance when a port has been added.
    QList<int> numbers;
    for (const PlatformSerialPort &p : PlatformSerialPorts::ports())
        numbers << p.number;
    for (QComboBox *box :
         {ComboBoxRFIDReaderSerial, ComboBoxClockSerial, ComboBoxRFIDSerial, ComboBoxRFIDSerial2, ComboBoxRFIDSerial3})
        FillPortCombo(box, numbers, box->currentData().toInt());
}

void TPeripheralPanel::LoadFromSettings()
{
    // Without settings the controls keep the values they have.
    if (!TRegForm)
        return;
    const TTRegForm &r = *TRegForm;
    // Raised while the values are copied and lowered at the end; a return added in between would
    // leave it raised.
    Loading = true;
    // Desktop reader.
    setChecked(CheckBoxRFID, r.UsingRFIDScanner);
    selectText(ComboBoxRFIDReader, r.RFIDReaderModule);
    selectPort(ComboBoxRFIDReaderSerial, r.RFIDReaderSerialPort);
    // Reader model and port can be changed only while the reader is switched on, but their stored
    // values are shown either way.
    ComboBoxRFIDReader->setEnabled(r.UsingRFIDScanner);
    ComboBoxRFIDReaderSerial->setEnabled(r.UsingRFIDScanner);
    LEDRFIDReader->SetBrushColor(ledColour(r.UsingRFIDScanner));
    // Clock.
    setChecked(CheckBoxClock, r.UsingDigitalClock);
    selectPort(ComboBoxClockSerial, r.ClockSerialPort);
    ComboBoxClockSerial->setEnabled(r.UsingDigitalClock);
    TrackBarBrightness->setEnabled(r.UsingDigitalClock);
    ButtonBrightness->setEnabled(r.UsingDigitalClock);
    LEDClock->SetBrushColor(ledColour(r.UsingDigitalClock));
    // Only the button that applies is set to checked; its exclusive group unchecks the other one.
    // The pairs for behaviour and format below work the same way.
    setChecked(r.UseOldClock ? RadioButtonClockTypeOld : RadioButtonClockTypeNew, true);
    RadioButtonClockTypeOld->setEnabled(r.UsingDigitalClock);
    RadioButtonClockTypeNew->setEnabled(r.UsingDigitalClock);
    // Just the value 1 selects the winning time; any other number mirrors the race clock. For the
    // format, 0 gives HH:MM:SS and any other number MM:SS:SS.
    setChecked(r.ClockBehaviour == 1 ? RadioButtonClockShowWinner : RadioButtonClockMirrorRace, true);
    setChecked(r.ClockFormat != 0 ? RadioButtonClockFormatMMSSSS : RadioButtonClockFormatHHMMSS, true);
    // Long-range readers.
    setChecked(CheckBoxUseRFID, r.UseRFID);
    selectText(ComboBoxRFID, r.RFIDModule);
    // Each long-range port is looked up by its own stored number; one that is not present shows
    // the heading.
    selectPort(ComboBoxRFIDSerial, r.RFIDSerialPort);
    selectPort(ComboBoxRFIDSerial2, r.RFIDSerialPort2);
    selectPort(ComboBoxRFIDSerial3, r.RFIDSerialPort3);
    for (QWidget *w : {static_cast<QWidget *>(ComboBoxRFID), static_cast<QWidget *>(ComboBoxRFIDSerial),
                       static_cast<QWidget *>(ComboBoxRFIDSerial2), static_cast<QWidget *>(ComboBoxRFIDSerial3)})
        w->setEnabled(r.UseRFID);
    // One switch serves all three long-range readers, so their lamps change colour together.
    for (TShape *lamp : {LEDRFID, LEDRFID2, LEDRFID3})
        lamp->SetBrushColor(ledColour(r.UseRFID));
    // Gathered into an array in the order of AntennaBoxes, so that the loop can pair them by
    // index.
    const std::array<bool, 4> antennas{r.RFIDAntenna1, r.RFIDAntenna2, r.RFIDAntenna3, r.RFIDAntenna4};
    for (int n = 0; n < 4; ++n)
        setChecked(AntennaBoxes[size_t(n)], antennas[size_t(n)]);
    // The antenna choice is offered for the R2000 alone, and only with the readers switched on.
    GroupBoxAntenna->setVisible(r.UseRFID && r.RFIDModule == QLatin1String("R2000"));
    // The setup screen shows the tag options and the driver link only with the readers on.
    if (SetupScreen) {
        // isVisible is not asked anywhere here: the state follows from the stored switch, so
        // repeated loading gives the same result.
        GroupBoxTagReading->setVisible(r.UseRFID);
        PanelDriverLink->setVisible(r.UseRFID);
    }
    setChecked(RadioButtonRFIDAll, r.RFIDTagRead == 0);
    setChecked(RadioButtonRFIDMembers, r.RFIDTagRead == 1);
    setChecked(RadioButtonRFIDManual, r.RFIDTagRead == 2);
    {
        const QSignalBlocker block(EditRFIDManual);
        EditRFIDManual->setText(r.RFIDTagReadManualString);
    }
    setChecked(CheckBoxOneLapOnly, r.RFIDOneLapOnly);
    {
        const QSignalBlocker block(ComboBoxRFIDSerialTimeout);
        // The setting is turned into an entry index by RFIDSerialTimeoutItem; it is not itself the
        // index.
        ComboBoxRFIDSerialTimeout->setCurrentIndex(RFIDSerialTimeoutItem(r.RFIDSerialTimeout));
    }
    // The pointer shows whether the pair of boxes was built, which is not so on the setup screen.
    if (CheckBoxBeepOnTag) {
        setChecked(CheckBoxBeepOnTag, r.RFIDBeepOnTagRead);
        setChecked(CheckBoxFlashOnTag, r.RFIDFlashOnTagRead);
    }
    // Checkpoints and start line.
    PanelCheckpoints->setVisible(!r.UseRFIDRaceScreenAsCheckpoint);
    {
        const QSignalBlocker block(ComboBoxCheckpoints);
        // Limited to the indexes the box has, with -1 for nothing selected: a stored 9 selects 7,
        // and a stored -3 selects nothing.
        ComboBoxCheckpoints->setCurrentIndex(qBound(-1, int(r.RFIDCheckpoints), 7));
    }
    // Layouts 1, 3 and 5 work with checkpoints. For the others the number box and all rows below
    // are hidden, whatever number is stored.
    const bool checkpointTypes = r.RFIDLayout == 1 || r.RFIDLayout == 3 || r.RFIDLayout == 5;
    ComboBoxCheckpoints->setVisible(checkpointTypes);
    LabelCheckpoints->setVisible(checkpointTypes);
    for (int n = 0; n < 7; ++n) {
        const s_checkpoint_row &row = CheckpointRows[size_t(n)];
        // n counts from 0 and the stored number from 1. With 3 checkpoints the rows for n = 0, 1
        // and 2 are shown, and for n = 3 the test 4 <= 3 fails.
        const bool shown = checkpointTypes && n + 1 <= r.RFIDCheckpoints;
        row.combo->setVisible(shown);
        row.label->setVisible(shown);
        // True on the setup screen, where the RFID parts of the row were created.
        if (row.rfidName) {
            row.rfidLabel->setVisible(shown);
            row.rfidButton->setVisible(shown);
            row.rfidName->setVisible(shown);
            const QSignalBlocker block(row.rfidName);
            // The name is loaded for hidden rows as well, so it is already there when the number
            // of checkpoints is raised. The index passed counts from 0.
            row.rfidName->setText(r.GetRFIDCheckpointName(n));
        }
    }
    // Layouts 5 and 6 show no start-line box even when UseStartLine is set, so layout 5 has
    // checkpoints without one. The check box below still shows the stored value.
    const bool startLine = r.RFIDLayout != 5 && r.RFIDLayout != 6 && r.UseStartLine;
    ComboBoxStartLine->setVisible(startLine);
    LabelStartLine->setVisible(startLine);
    setChecked(CheckBoxUseStartLine, r.UseStartLine);
    // Only 0 and 1 name a tab; any other stored type leaves the current tab as it is. Since the
    // block also silences the connection made in build, tab and page are both set here.
    if (SetupScreen && (r.RFIDCheckpointType == 0 || r.RFIDCheckpointType == 1)) {
        const QSignalBlocker block(TabControlCheckpoints);
        TabControlCheckpoints->setCurrentIndex(r.RFIDCheckpointType);
        CheckpointPages->setCurrentIndex(r.RFIDCheckpointType);
    }
    {
        const QSignalBlocker block(EditComputerDescription);
        EditComputerDescription->setText(r.ComputerDescription);
    }
    Loading = false;
}
