// The "Upload Result" window.

#include "web/vlmUploadStatus.h"

#include "core/vlmImageLists.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

// The constructor does not set this pointer and the destructor resets it, so code that uses it
// must expect null.
TvlmUploadStatusForm *vlmUploadStatusForm = nullptr;

TvlmUploadStatusForm::TvlmUploadStatusForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Upload Result"));
    resize(420, 360);
    TreeView = new QTreeWidget(this);
    TreeView->setHeaderHidden(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PanelAllUploaded = new QWidget(this);
    auto *panel = new QVBoxLayout(PanelAllUploaded);
    auto *picture = new QLabel(PanelAllUploaded);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(48, 48));
    picture->setAlignment(Qt::AlignCenter);
    LabelAllUploaded = new QLabel(QStringLiteral("All results successfully uploaded"), PanelAllUploaded);
    LabelAllUploaded->setAlignment(Qt::AlignCenter);
    panel->addWidget(picture);
    panel->addWidget(LabelAllUploaded);
    // The tree and this panel have the same stretch in the layout and take turns: FillUploadStatus
    // shows one and hides the other.
    PanelAllUploaded->hide();
    ButtonClose = new QPushButton(QStringLiteral("OK"), this);
    ButtonClose->setDefault(true);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TreeView, 1);
    layout->addWidget(PanelAllUploaded, 1);
    layout->addWidget(ButtonClose, 0, Qt::AlignHCenter);
}

TvlmUploadStatusForm::~TvlmUploadStatusForm()
{
    // Destroying a second window must not clear the pointer to the shared one, hence the
    // comparison.
    if (vlmUploadStatusForm == this)
        vlmUploadStatusForm = nullptr;
}

void TvlmUploadStatusForm::FillUploadStatus(const QList<QList<s_upload_status>> &groups)
{
    TreeView->clear();
    // The shared icons: 0 for a group, 2 for a result not uploaded.
    const bool shared = il && il->old_hj_icons;
    const QIcon groupIcon = shared ? QIcon(il->old_hj_icons->GetBitmap(0)) : QIcon();
    const QIcon notUploaded =
        shared ? QIcon(il->old_hj_icons->GetBitmap(2)) : style()->standardIcon(QStyle::SP_MessageBoxWarning);
    bool allUploaded = true;
    for (const QList<s_upload_status> &group : groups) {
        // The group's node is made at its first result that was not uploaded, so a fully uploaded
        // group leaves no empty heading in the tree.
        QTreeWidgetItem *node = nullptr;
        for (const s_upload_status &entry : group) {
            if (entry.uploaded)
                continue;
            allUploaded = false;
            if (!node) {
                // Race id, then event, age group and gender where present.
                QString title = entry.text[0];
                // The title comes from the group's first failed result. With texts 0, 1 and 6 of
                // "R12", "5 km" and "Male" and text 5 empty it reads "R12 - 5 km - Male".
                for (int i : {1, 5, 6})
                    if (!entry.text[i].isEmpty())
                        title += QStringLiteral(" - ") + entry.text[i];
                node = new QTreeWidgetItem(TreeView, QStringList(title));
                node->setIcon(0, groupIcon);
            }
            const QString &member = entry.text[3];
            const QString &name = entry.text[4];
            QString line;
            // The dash appears only between two present texts: member "1042" without a name gives
            // "1042", and neither gives "No member".
            if (member.isEmpty() && name.isEmpty())
                line = QStringLiteral("No member");
            else
                line = member + (!member.isEmpty() && !name.isEmpty() ? QStringLiteral(" - ") : QString()) + name;
            if (!entry.reason.isEmpty())
                line += QStringLiteral(": ") + entry.reason;
            auto *child = new QTreeWidgetItem(node, QStringList(line));
            child->setIcon(0, notUploaded);
        }
    }
    TreeView->expandAll();
    if (TreeView->topLevelItemCount() > 0)
        TreeView->setCurrentItem(TreeView->topLevelItem(0));
    // Empty input, or groups without a failed result, leaves allUploaded true, so the notice
    // replaces the tree.
    TreeView->setVisible(!allUploaded);
    PanelAllUploaded->setVisible(allUploaded);
}

void TvlmUploadStatusForm::ShowUploadStatus(const QList<QList<s_upload_status>> &groups)
{
    // The fill has to come first, because exec returns only after the window is closed.
    FillUploadStatus(groups);
    exec();
}
