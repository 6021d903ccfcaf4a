/*
 * Draws the coloured band at the top of the race screen and lays out its title and image buttons.
 * The constructor creates all child widgets, and each resize sends them through PlaceButtons,
 * which packs the buttons from the right edge leftwards. The button pictures and click handling
 * are not set here; Buttons() hands the buttons out for such work.
 */
#include "racescreen/RaceTitleBar.h"

#include "core/TClickImage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace {
const QColor TitleBand(21, 99, 156);
} // namespace

RaceTitleBar::RaceTitleBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TitleBar"));
    // The band is exactly one button high, so buttons placed at y 0 fill it from top to bottom.
    setFixedHeight(ButtonSize);
    LabelTitle = new QLabel(QStringLiteral("Drovora Race"), this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(24);
    title.setBold(true);
    LabelTitle->setFont(title);
    LabelTitle->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    LabelTitle->move(15, 10);
    EditRaceID = new QLineEdit(this);
    EditRaceID->setObjectName(QStringLiteral("EditRaceID"));
    EditRaceID->hide();

    // Gives each button its object name, square size and hand cursor; position is left to
    // PlaceButtons.
    auto button = [this](const char *name) {
        auto *b = new TClickImage(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(ButtonSize, ButtonSize);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    ButtonClose = button("ButtonClose");
    ButtonMaximize = button("ButtonMaximize");
    ButtonMinimize = button("ButtonMinimize");
    ButtonSettings = button("ButtonSettings");
    ButtonAntenna = button("ButtonAntenna");
    ButtonHelp = button("ButtonHelp");
    ButtonSavedEventsNew = button("ButtonSavedEventsNew");
    ButtonSystemStartLine = button("ButtonSystemStartLine");
    ButtonSystemMemberStatus = button("ButtonSystemMemberStatus");
    ButtonSystemConsolidated = button("ButtonSystemConsolidated");
    ButtonSystemVideo = button("ButtonSystemVideo");
    ButtonSystemCheckinFinish = button("ButtonSystemCheckinFinish");
    ButtonSystemSetup = button("ButtonSystemSetup");
    // Starts hidden and then takes no room. Showing it later does not move its neighbours, so
    // PlaceButtons has to run again afterwards.
    ButtonSystemCheckinFinish->hide();

    // A child of the antenna button, so it moves with it. At ButtonSize - 17 the 15-pixel label
    // leaves 2 pixels free to the right and below.
    ButtonAntennaGPS = new QLabel(ButtonAntenna);
    ButtonAntennaGPS->setObjectName(QStringLiteral("ButtonAntennaGPS"));
    ButtonAntennaGPS->setFixedSize(15, 15);
    ButtonAntennaGPS->move(ButtonSize - 17, ButtonSize - 17);
    // Without this the label would catch clicks meant for the antenna button underneath.
    ButtonAntennaGPS->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Includes ButtonSystemCheckinFinish even while it is hidden.
QList<TClickImage *> RaceTitleBar::Buttons() const
{
    return {ButtonClose,
            ButtonMaximize,
            ButtonMinimize,
            ButtonSettings,
            ButtonAntenna,
            ButtonHelp,
            ButtonSavedEventsNew,
            ButtonSystemStartLine,
            ButtonSystemMemberStatus,
            ButtonSystemConsolidated,
            ButtonSystemVideo,
            ButtonSystemCheckinFinish,
            ButtonSystemSetup};
}

// Each step moves x left by one button and places the next one there. With a width of 1000 and a
// ButtonSize of 40, the close button would stand at 960, the help button at 760 and, after the
// gap, the saved events button at 710.
void RaceTitleBar::PlaceButtons()
{
    int x = width();
    auto place = [&x](QWidget *w) {
        x -= ButtonSize;
        w->move(x, 0);
    };
    for (QWidget *w : {static_cast<QWidget *>(ButtonClose), static_cast<QWidget *>(ButtonMaximize),
                       static_cast<QWidget *>(ButtonMinimize), static_cast<QWidget *>(ButtonSettings),
                       static_cast<QWidget *>(ButtonAntenna), static_cast<QWidget *>(ButtonHelp)})
        place(w);
    x -= 10; // a gap between the window buttons and the system buttons
    for (QWidget *w : {static_cast<QWidget *>(ButtonSavedEventsNew), static_cast<QWidget *>(ButtonSystemStartLine),
                       static_cast<QWidget *>(ButtonSystemMemberStatus),
                       static_cast<QWidget *>(ButtonSystemConsolidated), static_cast<QWidget *>(ButtonSystemVideo)})
        place(w);
    // isHidden() is asked because isVisible() is also false while the band itself has not been
    // shown, which would leave the button out of an early layout.
    if (!ButtonSystemCheckinFinish->isHidden())
        place(ButtonSystemCheckinFinish);
    place(ButtonSystemSetup);
}

void RaceTitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The positions count from the right edge, so each change of width needs a new layout.
    PlaceButtons();
}

void RaceTitleBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills the whole band; the title label is transparent and lets this colour through.
    p.fillRect(rect(), TitleBand);
}
