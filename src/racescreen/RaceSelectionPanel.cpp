#include "racescreen/RaceSelectionPanel.h"

#include "core/Registry.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr quint8 GatedListType = 0x02;
constexpr quint8 NonGatedListType = 0x04;

QComboBox *box(QWidget *parent, const char *name)
{
    auto *b = new QComboBox(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFocusPolicy(Qt::ClickFocus);
    return b;
}
} // namespace

RaceSelectionPanel::RaceSelectionPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelRaceList"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    PanelEventList = new QFrame(this);
    PanelEventList->setObjectName(QStringLiteral("PanelEventList"));
    auto *events = new QFormLayout(PanelEventList);
    events->setContentsMargins(0, 0, 0, 0);
    ComboBoxEvent = box(PanelEventList, "ComboBoxEvent");
    events->addRow(QStringLiteral("Event"), ComboBoxEvent);
    auto *hc = new QWidget(PanelEventList);
    auto *hcColumn = new QVBoxLayout(hc);
    hcColumn->setContentsMargins(0, 0, 0, 0);
    hcColumn->setSpacing(0);
    ButtonUpdateHC = new QToolButton(hc);
    ButtonUpdateHC->setObjectName(QStringLiteral("ButtonUpdateHC"));
    ButtonUpdateHC->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    ButtonUpdateHC->setAutoRaise(true);
    LabelUpdateHC = new QLabel(QStringLiteral("<a href=\"hc\">Download HC</a>"), hc);
    LabelUpdateHC->setObjectName(QStringLiteral("LabelUpdateHC"));
    hcColumn->addWidget(ButtonUpdateHC, 0, Qt::AlignHCenter);
    hcColumn->addWidget(LabelUpdateHC, 0, Qt::AlignHCenter);
    events->addRow(hc);
    ShowUpdateHC(false);
    ComboBoxMeetManager = box(PanelEventList, "ComboBoxMeetManager");
    ComboBoxMeetManager->hide();
    events->addRow(ComboBoxMeetManager);
    LabelMeetManagerFile = new QLabel(PanelEventList);
    LabelMeetManagerFile->setObjectName(QStringLiteral("LabelMeetManagerFile"));
    events->addRow(LabelMeetManagerFile);
    LabelEventName = new QLabel(QStringLiteral("Event Name"), PanelEventList);
    LabelEventName->setObjectName(QStringLiteral("LabelEventName"));
    EditEventName = new QLineEdit(PanelEventList);
    EditEventName->setObjectName(QStringLiteral("EditEventName"));
    events->addRow(LabelEventName, EditEventName);
    EditRaceID = new QLineEdit(PanelEventList);
    EditRaceID->setObjectName(QStringLiteral("EditRaceID"));
    EditRaceID->hide();
    events->addRow(EditRaceID);
    column->addWidget(PanelEventList);

    PanelRaceType = new QFrame(this);
    PanelRaceType->setObjectName(QStringLiteral("PanelRaceType"));
    auto *types = new QFormLayout(PanelRaceType);
    types->setContentsMargins(0, 0, 0, 0);
    RaceTypeList = box(PanelRaceType, "RaceTypeList");
    types->addRow(QStringLiteral("Heat"), RaceTypeList);
    column->addWidget(PanelRaceType);

    PanelAgeGender = new QFrame(this);
    PanelAgeGender->setObjectName(QStringLiteral("PanelAgeGender"));
    auto *ages = new QFormLayout(PanelAgeGender);
    ages->setContentsMargins(0, 0, 0, 0);
    ComboBoxDivision = box(PanelAgeGender, "ComboBoxDivision");
    ComboBoxAge = box(PanelAgeGender, "ComboBoxAge");
    ComboBoxGender = box(PanelAgeGender, "ComboBoxGender");
    ages->addRow(QStringLiteral("Division"), ComboBoxDivision);
    ages->addRow(QStringLiteral("Age"), ComboBoxAge);
    ages->addRow(QStringLiteral("Gender"), ComboBoxGender);
    column->addWidget(PanelAgeGender);

    // The NEXT race's boxes show only with simultaneous races.
    ComboBoxEvent2 = box(this, "ComboBoxEvent2");
    RaceTypeList2 = box(this, "RaceTypeList2");
    ComboBoxDivision2 = box(this, "ComboBoxDivision2");
    ComboBoxAge2 = box(this, "ComboBoxAge2");
    ComboBoxGender2 = box(this, "ComboBoxGender2");
    for (QComboBox *b : {ComboBoxEvent2, RaceTypeList2, ComboBoxDivision2, ComboBoxAge2, ComboBoxGender2}) {
        b->hide();
        column->addWidget(b);
    }
    column->addStretch(1);
}

void RaceSelectionPanel::FillEventBox(bool gated)
{
    const QString chosen = ComboBoxEvent->currentText();
    QStringList names{QString()};
    if (TRegForm) {
        const quint8 list = gated ? GatedListType : NonGatedListType;
        for (const s_event_entry &e : TRegForm->EventList)
            if (e.type & list)
                names << e.name;
    }
    const QSignalBlocker block(ComboBoxEvent);
    ComboBoxEvent->clear();
    ComboBoxEvent->addItems(names);
    const int at = ComboBoxEvent->findText(chosen);
    ComboBoxEvent->setCurrentIndex(at > 0 ? at : 0);
}

void RaceSelectionPanel::ShowUpdateHC(bool shown)
{
    ButtonUpdateHC->setVisible(shown);
    LabelUpdateHC->setVisible(shown);
}
