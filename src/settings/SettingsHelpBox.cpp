/*
 * Stacks clickable panels, each with a picture and a caption, above a hidden progress area. The
 * constructor records each panel with its caption and address in FLinks; PanelOf and the event
 * filter both work from that list. Nothing is opened or sent here: a click only becomes a signal,
 * chosen by whether the panel's address is empty.
 */
#include "settings/SettingsHelpBox.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

SettingsHelpBox::SettingsHelpBox(QWidget *owner) : QGroupBox(owner)
{
    setObjectName(QStringLiteral("BoxHelp"));
    auto *column = new QVBoxLayout(this);
    auto panel = [this, column](const char *name, const QString &caption, const char *address,
                                QStyle::StandardPixmap icon) {
        auto *p = new QFrame(this);
        p->setObjectName(QString::fromLatin1(name));
        p->setFrameShape(QFrame::StyledPanel);
        p->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(p);
        auto *image = new QLabel(p);
        image->setFixedSize(36, 36);
        image->setAlignment(Qt::AlignCenter);
        image->setPixmap(style()->standardIcon(icon).pixmap(32, 32));
        auto *title = new QLabel(caption, p);
        QFont big = title->font();
        big.setBold(true);
        big.setPixelSize(16);
        title->setFont(big);
        row->addWidget(image);
        row->addWidget(title, 1);
        // The panel, its picture and its caption all run the same handler.
        for (QWidget *w : {static_cast<QWidget *>(p), static_cast<QWidget *>(image), static_cast<QWidget *>(title)})
            w->installEventFilter(this);
        column->addWidget(p);
        // A null address is stored as an empty string, which eventFilter takes as the mark of the
        // upload panel. A link with an empty address would ask for an upload instead of a page.
        FLinks.append({p, caption, address ? QString::fromLatin1(address) : QString()});
        return p;
    };
    PanelHelpSupportForum = panel("PanelHelpSupportForum", QStringLiteral("Halvern Systems Support Forum"),
                                  SupportForumAddress, QStyle::SP_MessageBoxQuestion);
    PanelHelpLatestDrivers =
        panel("PanelHelpLatestDrivers", QStringLiteral("Get Latest Drivers"), DriversAddress, QStyle::SP_DriveHDIcon);
    PanelHelpCentreLogin =
        panel("PanelHelpCentreLogin", QStringLiteral("Centre Login"), CentreLoginAddress, QStyle::SP_ComputerIcon);
    PanelHelpFamilyLogin =
        panel("PanelHelpFamilyLogin", QStringLiteral("Family Login"), FamilyLoginAddress, QStyle::SP_DirHomeIcon);
    PanelHelpStartlineLogin = panel("PanelHelpStartlineLogin", QStringLiteral("Web Startline Login"),
                                    StartlineLoginAddress, QStyle::SP_MediaPlay);
    PanelHelpVideoChat =
        panel("PanelHelpVideoChat", QStringLiteral("Start Video Chat"), VideoChatAddress, QStyle::SP_DesktopIcon);
    PanelHelpSendFiles =
        panel("PanelHelpSendFiles", QStringLiteral("Send File To Support"), nullptr, QStyle::SP_ArrowUp);

    PanelZipProgress = new QFrame(this);
    PanelZipProgress->setObjectName(QStringLiteral("PanelZipProgress"));
    auto *progress = new QVBoxLayout(PanelZipProgress);
    LabelZipProgress = new QLabel(PanelZipProgress);
    LabelZipProgress->setObjectName(QStringLiteral("LabelZipProgress"));
    ProgressBarZip = new QProgressBar(PanelZipProgress);
    ProgressBarZip->setObjectName(QStringLiteral("ProgressBarZip"));
    progress->addWidget(LabelZipProgress);
    progress->addWidget(ProgressBarZip);
    column->addWidget(PanelZipProgress);
    PanelZipProgress->hide();
}

// The caption is compared exactly, case included, so changing a caption in the constructor also
// changes the key to look it up by.
QFrame *SettingsHelpBox::PanelOf(const QString &caption) const
{
    for (const s_link &l : FLinks)
        if (l.caption == caption)
            return l.panel;
    return nullptr;
}

bool SettingsHelpBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (const s_link &l : FLinks) {
            // The event comes from the panel itself or from its picture or title, which are its
            // direct children. A widget nested deeper would not match.
            if (watched != l.panel && watched->parent() != l.panel)
                continue;
            // A filter sees the event before the widget does, so a disabled panel has to be
            // refused here; its click is swallowed without a signal.
            if (!l.panel->isEnabled())
                return true;
            if (l.address.isEmpty())
                emit SendFilesClicked();
            else
                emit OpenAddress(l.address);
            // Ends the event here. A release that a label leaves unhandled would otherwise pass on
            // to the panel and come through this filter again, giving two signals for one click.
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}
