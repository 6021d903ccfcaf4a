#pragma once

// The Help tab: six links to the maker's and the results service's pages,
// and "Send File To Support", with the progress of the archive it builds.

#include "core/ServiceAddresses.h"

#include <QGroupBox>
#include <QList>

class QFrame;
class QLabel;
class QProgressBar;

class SettingsHelpBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsHelpBox(QWidget *owner = nullptr);

    // Pages the links open.
    static constexpr const char *SupportForumAddress = HelpCentreAddress;
    static constexpr const char *DriversAddress = ::DriversAddress;
    static constexpr const char *CentreLoginAddress = CentreSiteAddress;
    static constexpr const char *FamilyLoginAddress = "https://www.tallora.com/";
    static constexpr const char *StartlineLoginAddress = "https://admin.tallora.com/mobile/login";
    static constexpr const char *VideoChatAddress = "https://meet.tallora.com/velmora-support";
    static constexpr const char *UserTypesAddress = "https://help.tallora.com/velmora/managing-users";

    QFrame *PanelHelpSupportForum = nullptr;
    QFrame *PanelHelpLatestDrivers = nullptr;
    QFrame *PanelHelpCentreLogin = nullptr;
    QFrame *PanelHelpFamilyLogin = nullptr;
    QFrame *PanelHelpStartlineLogin = nullptr;
    QFrame *PanelHelpVideoChat = nullptr;
    QFrame *PanelHelpSendFiles = nullptr;
    // Shown while the support archive is built.
    QFrame *PanelZipProgress = nullptr;
    QProgressBar *ProgressBarZip = nullptr;
    QLabel *LabelZipProgress = nullptr;

    // The panel of a caption, or null.
    QFrame *PanelOf(const QString &caption) const;

  signals:
    // A link panel (or its picture or labels) was clicked.
    void OpenAddress(const QString &address);
    void SendFilesClicked();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct s_link
    {
        QFrame *panel;
        QString caption;
        QString address; // empty: the support upload
    };
    QList<s_link> FLinks;
};
