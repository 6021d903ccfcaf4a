/*
 * Builds a fixed-size white sheet with five framed sections, each a caption over a picture, and a
 * close image in the top right corner. The constructor lays everything out once; each show centres
 * the sheet on the primary screen and draws the close image as not pressed. Mouse press and
 * release swap that image through the shared list il, and a click closes the sheet. Return, Enter
 * and Escape reach the same close through FormKeyPress.
 */
#include "core/vlmRFIDHelp.h"

#include "core/Artwork.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

TvlmRFIDHelpForm *vlmRFIDHelpForm = nullptr;

TvlmRFIDHelpForm::TvlmRFIDHelpForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    // Set first, since the layout below reads width() and height().
    setFixedSize(256, 623);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // Entry i of captions, models, Labels and Pictures belongs to section i, so the lists must
    // keep the same order and length.
    static const char *const captions[5] = {"R2000 RFID Module:", "ZK105 RFID Module:", "FDY-8100U RFID Module:",
                                            "Integrated RFID Module:", "Integrated Fixed RFID Module:"};
    static const char *const models[5] = {"R2000", "ZK105", "FDY-8100U", "Integrated", "Integrated Fixed"};
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    f.setBold(true);
    const int top = 50;
    // (623 - 50 - 8) / 5 gives 113 pixels a section, so the frames start at 50, 163, 276, 389 and
    // 502, and the last ends at 609.
    const int section = (height() - top - 8) / 5;
    for (int i = 0; i < 5; ++i) {
        const int y = top + i * section;
        auto *frame = new QFrame(this);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setGeometry(6, y, width() - 12, section - 6);
        Labels[i] = new QLabel(QString::fromLatin1(captions[i]), this);
        Labels[i]->setFont(f);
        Labels[i]->setStyleSheet(QStringLiteral("color: rgb(21, 99, 156);"));
        Labels[i]->setGeometry(12, y + 4, width() - 24, 16);
        Pictures[i] = new QLabel(this);
        const QSize pictureSize(width() - 24, section - 32);
        Pictures[i]->setGeometry(QRect(QPoint(12, y + 22), pictureSize));
        Pictures[i]->setPixmap(Artwork::ReaderPicture(QString::fromLatin1(models[i]), pictureSize));
    }
    ButtonClose = new TClickImage(this);
    ButtonClose->setGeometry(width() - 50, 0, 50, 50);
    connect(ButtonClose, &TClickImage::OnMouseDown, this, [this] { ButtonCloseMouseDown(); });
    connect(ButtonClose, &TClickImage::OnMouseUp, this, [this] { ButtonCloseMouseUp(); });
    connect(ButtonClose, &TClickImage::OnClick, this, [this] { ButtonCloseClick(); });
}

TvlmRFIDHelpForm::~TvlmRFIDHelpForm() = default;

void TvlmRFIDHelpForm::showEvent(QShowEvent *event)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    FormShow();
    QWidget::showEvent(event);
}

void TvlmRFIDHelpForm::FormShow()
{
    // Without the image list nothing is drawn here, but the click stays connected.
    if (il)
        il->ButtonSystemClose->Draw(ButtonClose, 0);
}

void TvlmRFIDHelpForm::ButtonCloseMouseDown()
{
    if (il)
        il->ButtonSystemClose->Draw(ButtonClose, 1);
}

void TvlmRFIDHelpForm::ButtonCloseMouseUp()
{
    if (il)
        il->ButtonSystemClose->Draw(ButtonClose, 0);
}

void TvlmRFIDHelpForm::ButtonCloseClick()
{
    close();
}

void TvlmRFIDHelpForm::FormKeyPress(int key)
{
    // 13 is carriage return and 27 is escape as character codes; keyPressEvent maps Qt's keys to
    // them.
    if (key == 13 || key == 27)
        close();
}

void TvlmRFIDHelpForm::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FormKeyPress(13);
        return;
    case Qt::Key_Escape:
        FormKeyPress(27);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
