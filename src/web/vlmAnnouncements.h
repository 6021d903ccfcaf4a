#pragma once

#include "web/vlmWebData.h"

#include <QByteArray>
#include <QDialog>
#include <QList>

#include <functional>

class QPlainTextEdit;
class QWidget;

// The announcements window: at start-up the messages the results service
// publishes for desktop installations, shown once per computer together with
// the earlier ones (the new ones in bold). announcements.dat in the shared
// user-data folder keeps what this computer has shown.
class TvlmAnnouncementsForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmAnnouncementsForm(QWidget *owner = nullptr);
    ~TvlmAnnouncementsForm() override;

    // The start-up check: downloads the desktop announcements and, when one
    // is new to this computer, shows the window and stores the shown list.
    // Returns at once; the window comes when the reply has been read, and
    // then `checked` runs.
    void LoadAnnouncements(std::function<void()> checked = {});
    // The same after the download (public for tests).
    void AnnouncementsDownloaded(const QList<s_announcement> &downloaded);

    void LoadShownAnnouncements();
    bool SaveShownAnnouncements();
    void ShowAnnouncements();

    // The stored line of one announcement, and back. Commas inside values
    // are stored as the comma token and restored when read.
    static QByteArray FormatAnnouncementLine(const s_announcement &announcement);
    static s_announcement ParseAnnouncementLine(const QByteArray &line);
    static quint8 EncodeAnnouncementByte(quint8 b);
    static quint8 DecodeAnnouncementByte(quint8 b);

    QList<s_announcement> ShownList;
    QList<s_announcement> NewList;

    // The list is one plain-text view that lays out only what is in sight,
    // so that long texts, or many, never hold the program up. Each block
    // carries its kind in the block format's BlockKindProperty.
    enum BlockKind { HeadingBlock = 1, TextBlock = 2 };
    static constexpr int BlockKindProperty = 0x100000 + 1; // QTextFormat::UserProperty + 1
    // What one announcement shows at most; the stored copy keeps more (up to 30,000 characters of its text).
    static constexpr qsizetype MaxShownHeading = 300;
    static constexpr qsizetype MaxShownText = 20000;
    QPlainTextEdit *View = nullptr;
};

extern TvlmAnnouncementsForm *vlmAnnouncementsForm;
