/*
 * Builds and places the lamp strip at the right screen edge, with a title and close image that
 * appear together only for a non-empty title. PlaceOnScreen passes the title label's height to the
 * pure layout function, then moves strip, label, button and lamps to the result. The close image
 * is redrawn on press and release, and its click closes the strip before telling the callback.
 */
#include "core/IndicatorRight.h"

#include "core/Artwork.h"
#include "core/TClickImage.h"
#include "core/TShape.h"
#include "core/vlmImageLists.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TFormIndicatorRight *FormIndicatorRight = nullptr;

s_indicator_layout IndicatorRightLayout(QSize screen, int topMargin, int bottomMargin, int titleHeight)
{
    s_indicator_layout l;
    int x = 5;
    const int gap = 5;
    if (titleHeight > 0)
        x += titleHeight / 4;
    const int height = screen.height() - topMargin - bottomMargin;
    const int width = height / 4;
    l.strip = QRect(screen.width() - width, topMargin, width, height);
    const int lamp = width - 2 * x;
    // On a 1920 x 1080 screen without margins the strip is 270 wide and starts at 1650. A title
    // height of 20 gives x = 5 + 20 / 4 = 10, lamps of 250 and tops at 20, 275, 550 and 825, so
    // the last ends at 1075. Without a title the lamps are 260 and the tops 0, 265, 530 and 795.
    const int t = titleHeight > 0 ? titleHeight : 0;
    // From the second pair on the lamps move apart by the title height too.
    const int tops[4] = {t, t + lamp + gap, (t + lamp + gap) * 2, (t + lamp + gap) * 3};
    for (int i = 0; i < 4; ++i)
        l.lamps[size_t(i)] = QRect(x, tops[i], lamp, lamp);
    return l;
}

TFormIndicatorRight::TFormIndicatorRight(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    LED1 = new TShape(this);
    LED2 = new TShape(this);
    LED3 = new TShape(this);
    LED4 = new TShape(this);
    LabelTitle = new QLabel(this);
    LabelTitle->setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(16);
    f.setBold(true);
    LabelTitle->setFont(f);
    LabelTitle->setStyleSheet(QStringLiteral("color: rgb(21, 99, 156);"));
    // Taken after the font is set, so the height suits the 16-pixel bold text; PlaceOnScreen reads
    // it back to make room above the lamps.
    LabelTitle->setFixedHeight(LabelTitle->sizeHint().height());
    ButtonClose = new TClickImage(this);
    ButtonClose->resize(24, 24);
    // Image 1 is the resting look, image 0 the pressed one: mouse down shows
    // 0 and mouse up shows 1.
    ButtonsClose = new TImageList(QStringLiteral("ButtonsClose"), 24, 24);
    ButtonsClose->Add(Artwork::ListImage(QStringLiteral("ButtonClose"), QSize(24, 24), 1));
    ButtonsClose->Add(Artwork::ListImage(QStringLiteral("ButtonClose"), QSize(24, 24), 0));
    ButtonsClose->Draw(ButtonClose, 1);
    connect(ButtonClose, &TClickImage::OnMouseDown, this, [this] { ButtonCloseMouseDown(); });
    connect(ButtonClose, &TClickImage::OnMouseUp, this, [this] { ButtonCloseMouseUp(); });
    connect(ButtonClose, &TClickImage::OnClick, this, [this] { ButtonCloseClick(); });
    PlaceOnScreen(0, 0, QString());
}

TFormIndicatorRight::~TFormIndicatorRight()
{
    // The image list was created without a parent, so it is freed by hand; the child widgets go
    // with the strip.
    delete ButtonsClose;
}

void TFormIndicatorRight::PlaceOnScreen(int topMargin, int bottomMargin, const QString &title)
{
    LabelTitle->hide();
    ButtonClose->hide();
    if (!title.isEmpty()) {
        LabelTitle->show();
        ButtonClose->show();
        LabelTitle->setText(title);
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(1024, 768);
    const s_indicator_layout l =
        IndicatorRightLayout(size, topMargin, bottomMargin, title.isEmpty() ? 0 : LabelTitle->height());
    setGeometry(l.strip);
    LabelTitle->setGeometry(0, 0, l.strip.width(), LabelTitle->height());
    ButtonClose->move(l.strip.width() - ButtonClose->width(), 0);
    // The title label spans the whole width, so the button has to lie above it to get the clicks.
    ButtonClose->raise();
    TShape *leds[4] = {LED1, LED2, LED3, LED4};
    for (int i = 0; i < 4; ++i)
        leds[i]->setGeometry(l.lamps[size_t(i)]);
}

void TFormIndicatorRight::ButtonCloseMouseDown()
{
    ButtonsClose->Draw(ButtonClose, 0);
}

void TFormIndicatorRight::ButtonCloseMouseUp()
{
    ButtonsClose->Draw(ButtonClose, 1);
}

void TFormIndicatorRight::ButtonCloseClick()
{
    close();
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (CloseCallback)
        CloseCallback();
}
