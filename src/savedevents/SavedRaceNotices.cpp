/*
 * Shows the passing messages of the saved-events screen in one row: the race lock, the refresh
 * notice and the last RFID tag. The messages start hidden, and two single-shot timers take the
 * refresh and tag messages away again. A click on the lock only emits UnlockClicked; the unlocking
 * itself is left to the receiver. Unreadable races and records are told through DialogGateway
 * instead, and m_toldUnreadable remembers what has been named for as long as this widget lives.
 */
#include "savedevents/SavedRaceNotices.h"

#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "racefiles/PackDayBlocks.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

TSavedRaceNotices::TSavedRaceNotices(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelNotices"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);

    Locked = new TClickImage(this);
    Locked->setObjectName(QStringLiteral("Locked"));
    // Without the image list the lock keeps working and only lacks its picture.
    if (il && il->TickCrossLock)
        Locked->setPixmap(il->TickCrossLock->GetBitmap(2));
    LabelLocked = new QLabel(this);
    LabelLocked->setObjectName(QStringLiteral("LabelLocked"));
    LabelLocked->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
    Refresh = new TClickImage(this);
    Refresh->setObjectName(QStringLiteral("Refresh"));
    Refresh->setText(QStringLiteral("\u21bb"));
    LabelRefresh = new QLabel(QStringLiteral("File has changed and has been refreshed"), this);
    LabelRefresh->setObjectName(QStringLiteral("LabelRefresh"));
    LabelRFIDIn = new QLabel(QStringLiteral("RFID Serial Received"), this);
    LabelRFIDIn->setObjectName(QStringLiteral("LabelRFIDIn"));
    EditRFIDIn = new QLineEdit(this);
    EditRFIDIn->setObjectName(QStringLiteral("EditRFIDIn"));
    EditRFIDIn->setReadOnly(true);
    EditRFIDIn->setMaximumWidth(220);

    row->addWidget(Locked);
    row->addWidget(LabelLocked);
    row->addSpacing(20);
    row->addWidget(Refresh);
    row->addWidget(LabelRefresh);
    row->addStretch(1);
    row->addWidget(LabelRFIDIn);
    row->addWidget(EditRFIDIn);

    // The casts give both entries the same type, which a braced list in a range loop needs.
    for (QWidget *w : {static_cast<QWidget *>(Locked), static_cast<QWidget *>(LabelLocked)}) {
        w->installEventFilter(this);
        w->setCursor(Qt::PointingHandCursor);
    }

    TimerHideInfo = new QTimer(this);
    TimerHideInfo->setObjectName(QStringLiteral("TimerHideInfo"));
    TimerHideInfo->setInterval(4000);
    // Single shot, so each message is hidden once. Starting a running timer begins its time anew:
    // a refresh at 0 s and another at 3 s hide at 7 s.
    TimerHideInfo->setSingleShot(true);
    connect(TimerHideInfo, &QTimer::timeout, this, [this] {
        // The lock message goes with it, as the refresh shows the list anew.
        HideLock();
        HideFileMessages();
    });
    TimerHideRFIDTag = new QTimer(this);
    TimerHideRFIDTag->setObjectName(QStringLiteral("TimerHideRFIDTag"));
    TimerHideRFIDTag->setInterval(7000);
    TimerHideRFIDTag->setSingleShot(true);
    connect(TimerHideRFIDTag, &QTimer::timeout, this, [this] {
        LabelRFIDIn->hide();
        EditRFIDIn->hide();
    });

    // Hidden explicitly, since child widgets otherwise appear as soon as their parent is shown.
    HideLock();
    HideFileMessages();
    LabelRFIDIn->hide();
    EditRFIDIn->hide();
}

// The comparison is exact, case included. An empty or unknown text counts as not locked and also
// clears a lock message left by an earlier race.
bool TSavedRaceNotices::ShowLock(const QString &lockText)
{
    QString caption;
    if (lockText == QLatin1String("Racing"))
        caption = QStringLiteral("This race is still in progress");
    else if (lockText == QLatin1String("Editing"))
        caption = QStringLiteral("This race is being edited by an external program");
    else {
        HideLock();
        return true;
    }
    LabelLocked->setText(caption);
    LabelLocked->show();
    Locked->show();
    return false;
}

void TSavedRaceNotices::HideLock()
{
    LabelLocked->hide();
    Locked->hide();
}

// Collects first and tells afterwards, so that one call gives at most two notices, one for races
// and one for records, however many pieces are damaged.
void TSavedRaceNotices::TellUnreadable(const QString &dayFile, const s_race_list &day)
{
    QStringList fresh;
    for (const s_race_list::Unread &piece : day.unread) {
        bool isRace = false;
        const QString name = UnreadPieceName(piece.bytes, &isRace);
        // The line break separates file and name in the key, so the same race name in two day
        // files is told once for each.
        const QString key = dayFile + QLatin1Char('\n') + name;
        // Pieces that are not races are passed over without being remembered. Inserting at once
        // also drops repeats within the same call.
        if (isRace && !m_toldUnreadable.contains(key)) {
            m_toldUnreadable.insert(key);
            fresh << name;
        }
    }
    // A damaged record costs only itself: its race is listed without it.
    QStringList records;
    for (const RaceInfoRef &race : day.races)
        for (const QByteArray &line : std::as_const(race->damagedRecords)) {
            // The race id leads the name, so equal records of two races are told separately: "7:
            // x" and "8: x" are two entries, while a second "7: x" is dropped.
            const QString name = race->raceId + QStringLiteral(": ") + UnreadPieceName(line);
            const QString key = dayFile + QLatin1Char('\n') + name;
            if (!m_toldUnreadable.contains(key)) {
                m_toldUnreadable.insert(key);
                records << name;
            }
        }
    // Told beside the work, not in its way: the list is usable meanwhile.
    if (!fresh.isEmpty())
        DialogGateway::notice(QStringLiteral("These races of the day file cannot be read and are not listed. They "
                                             "are kept in the file unchanged:\n") +
                                  fresh.join(QLatin1Char('\n')),
                              QStringLiteral("Velmora Saved Events"), DialogGateway::Icon::Warning, window());
    if (!records.isEmpty())
        DialogGateway::notice(QStringLiteral("These records of the day file cannot be read and are not shown with "
                                             "their races. They are kept in the file unchanged:\n") +
                                  records.join(QLatin1Char('\n')),
                              QStringLiteral("Velmora Saved Events"), DialogGateway::Icon::Warning, window());
}

void TSavedRaceNotices::ShowRefreshed()
{
    Refresh->show();
    LabelRefresh->show();
    TimerHideInfo->start();
}

void TSavedRaceNotices::HideFileMessages()
{
    Refresh->hide();
    LabelRefresh->hide();
}

// A new tag replaces the one on show and gets the full time again. With a timeText of 10:15 the
// caption reads "RFID Serial Received 10:15:".
void TSavedRaceNotices::ShowTag(const QString &tag, const QString &timeText)
{
    LabelRFIDIn->setText(QStringLiteral("RFID Serial Received ") + timeText + QLatin1Char(':'));
    EditRFIDIn->setText(tag);
    LabelRFIDIn->show();
    EditRFIDIn->show();
    TimerHideRFIDTag->start();
}

bool TSavedRaceNotices::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested before the cast because only a mouse event may be read as QMouseEvent.
    // Acting on the left release, the filter consumes it, so the lock picture or its label does
    // not see it.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
        (watched == Locked || watched == LabelLocked)) {
        emit UnlockClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
