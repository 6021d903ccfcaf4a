/*
 * Fills a drop-down from SetupHubCaptions, so an entry's index is its position in that table, and
 * reordering the table changes what each index stands for. A pick by the user goes out as
 * EntryChosen, which carries no index; SelectedEntry supplies it. SelectEntry moves the selection
 * from code silently.
 */
#include "setup/SetupHubPanel.h"

#include "setup/vlmDrovoraSetup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>

namespace {

// A small coloured mark per entry: race types in the program's blue, the
// screens it opens in grey.
QIcon entryIcon(int index)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(index <= 5 ? QColor(0x15, 0x63, 0x9C) : QColor(0x80, 0x80, 0x80));
    p.drawEllipse(2, 2, 12, 12);
    return QIcon(pixmap);
}

} // namespace

TSetupHubPanel::TSetupHubPanel(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelSetupTabs"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    ComboBoxEvents = new QComboBox(this);
    ComboBoxEvents->setObjectName(QStringLiteral("ComboBoxEvents"));
    ComboBoxEvents->setEditable(false);
    QFont font = ComboBoxEvents->font();
    font.setPointSize(14);
    ComboBoxEvents->setFont(font);
    ComboBoxEvents->setMinimumWidth(220);
    for (int n = 0; n < int(SetupHubCaptions.size()); ++n)
        ComboBoxEvents->addItem(entryIcon(n), QString::fromLatin1(SetupHubCaptions[size_t(n)]));
    ComboBoxEvents->setMaxVisibleItems(int(SetupHubCaptions.size()));
    layout->addWidget(ComboBoxEvents);
    layout->addStretch();
    // activated fires only for a choice made by the user, including picking the current entry
    // again, and not when code sets the index.
    connect(ComboBoxEvents, &QComboBox::activated, this, [this](int) { emit EntryChosen(); });
}

int TSetupHubPanel::SelectedEntry() const
{
    return ComboBoxEvents->currentIndex();
}

void TSetupHubPanel::SelectEntry(int index)
{
    // Without the blocker, setCurrentIndex would emit currentIndexChanged to whatever is connected
    // to the public combo box.
    const QSignalBlocker block(ComboBoxEvents);
    ComboBoxEvents->setCurrentIndex(index);
}
