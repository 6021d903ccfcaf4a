/*
 * Builds and fills the race region of the acceleration screen. The constructor creates the
 * controls once, for the largest number of lanes and checkpoints; Place then moves, shows or hides
 * them for the current set-up, and ShowResults writes the times held by a TAccelerationRace into
 * the boxes. Place decides which boxes are visible and ShowResults only what they say, so a
 * changed set-up needs both calls. Changes to the distances leave the panel as signals.
 */
#include "rfid/AccelerationRacePanel.h"

#include "core/TShape.h"
#include "core/TimeText.h"
#include "rfid/AccelerationRace.h"
#include "rfid/AccelerationSetupPanel.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// Red is in the low byte: 15785680 is red 208, green 222, blue 240, and 12632256 is grey 192. Odd
// and even count lanes from 1, so index 0 gets the odd colour.
constexpr quint32 OddLaneColour = 15785680;
constexpr quint32 EvenLaneColour = 12632256;

QLineEdit *distanceBox(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    // The mask fixes the form to two digits, a point, two digits and m. The part after the
    // semicolon makes blank places show as 0.
    e->setInputMask(QStringLiteral("99.99m;0"));
    e->setText(QStringLiteral("10.00m"));
    QFont f = e->font();
    f.setPointSize(12);
    e->setFont(f);
    e->resize(75, 24);
    // Enter leaves the box.
    QObject::connect(e, &QLineEdit::returnPressed, e, &QWidget::clearFocus);
    return e;
}

} // namespace

AccelerationRacePanel::AccelerationRacePanel(QObject *circleWatcher, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accelerationRace"));
    resize(840, 900);
    AllDistancesCaption = new QLabel(QStringLiteral("All Distances"), this);
    StyleAccelerationCaption(AllDistancesCaption, AccelerationLaneCaptionColour);
    AllDistancesCaption->adjustSize();
    AllDistances = distanceBox(this);
    // Puts the caption's right edge at 190, short of the lanes that start at 210; a caption wider
    // than that starts at 0.
    const int left = qMax(0, 190 - AllDistancesCaption->width());
    AllDistancesCaption->move(left, 0);
    AllDistances->move(left, 15);
    // textEdited fires only for typing, so a text set by code does not come back as a signal. The
    // checkpoint boxes use textChanged and do report texts set by code.
    connect(AllDistances, &QLineEdit::textEdited, this, &AccelerationRacePanel::allDistancesEdited);

    for (int j = 0; j < ACC_LANES; ++j) {
        QWidget *b = LaneBackgrounds[size_t(j)] = new QWidget(this);
        b->setAutoFillBackground(true);
        QPalette bp = b->palette();
        bp.setColor(QPalette::Window, AccelerationColour(j % 2 == 0 ? OddLaneColour : EvenLaneColour));
        b->setPalette(bp);
        b->lower();
    }
    for (int k = 0; k < ACC_CHECKPOINTS; ++k) {
        Checkpoint &c = Checkpoints[size_t(k)];
        c.Caption = new QLabel(this);
        StyleAccelerationCaption(c.Caption, AccelerationLaneCaptionColour);
        c.Distance = distanceBox(this);
        connect(c.Distance, &QLineEdit::textChanged, this,
                [this, k](const QString &text) { emit distanceChanged(k, text); });
        for (int j = 0; j < ACC_LANES; ++j) {
            Cell &cell = c.Cells[size_t(j)];
            const auto box = [this, j](const QString &name) {
                auto *e = new QLineEdit(this);
                e->setObjectName(name);
                e->setReadOnly(true);
                e->setFrame(false);
                e->setFocusPolicy(Qt::NoFocus);
                QFont f = e->font();
                f.setPointSize(12);
                e->setFont(f);
                e->resize(80, 20);
                QPalette p = e->palette();
                p.setColor(QPalette::Base, AccelerationColour(j % 2 == 0 ? OddLaneColour : EvenLaneColour));
                e->setPalette(p);
                return e;
            };
            const auto caption = [this](const QString &text) {
                auto *l = new QLabel(text, this);
                StyleAccelerationCaption(l, AccelerationLaneCaptionColour);
                return l;
            };
            // Names count from 1: checkpoint index 0, lane index 1 gives result_1_2.
            const QString at = QStringLiteral("_%1_%2").arg(k + 1).arg(j + 1);
            cell.ResultCaption = caption(QStringLiteral("Result %1").arg(k + 1));
            cell.SpeedCaption = caption(QStringLiteral("Speed %1").arg(k + 1));
            cell.SplitCaption = caption(QStringLiteral("Split %1").arg(k + 1));
            cell.Result = box(QStringLiteral("result") + at);
            cell.Speed = box(QStringLiteral("speed") + at);
            cell.Split = box(QStringLiteral("split") + at);
        }
        for (TShape *&circle : c.Circles) {
            circle = new TShape(this);
            circle->resize(20, 20);
            circle->hide();
            if (circleWatcher)
                circle->installEventFilter(circleWatcher);
        }
    }
    Glow = new QLabel(this);
    Glow->setStyleSheet(QStringLiteral("background: rgba(0,255,0,80); border-radius: 15px;"));
    Glow->resize(30, 30);
    Glow->hide();
}

// Two checkpoints make the panel 460 high, with rows at y = 185 for checkpoint index 0 and 65 for
// index 1. The top row is at 65 whatever C is, and each further row lies 120 lower.
void AccelerationRacePanel::Place(int L, int C, bool runningStart, bool reverseGateOrder)
{
    const int panelHeight = C * 120 + 220;
    resize(qMax(840, L * 150 + 260), panelHeight);
    for (int j = 0; j < ACC_LANES; ++j) {
        LaneBackgrounds[size_t(j)]->setGeometry(j * 150 + 210, 0, 150, panelHeight);
        LaneBackgrounds[size_t(j)]->setVisible(j < L);
    }
    const int captionLeft = qMax(0, 190 - AllDistancesCaption->width());
    for (int k = 0; k < ACC_CHECKPOINTS; ++k) {
        Checkpoint &c = Checkpoints[size_t(k)];
        const bool used = k < C;
        // Checkpoint 1 lowest, the last one at the top, below the "All Distances" box.
        const int y = C * 120 - k * 120 - 105 + 50;
        // The same condition as StartLineOnly in the race: this row only marks the start, so its
        // distance and result boxes are hidden.
        const bool startLine = k == 0 && C > 1 && runningStart;
        c.Caption->setText(startLine ? QStringLiteral("CP1") : QStringLiteral("CP%1 Distance").arg(k + 1));
        c.Caption->adjustSize();
        c.Caption->move(captionLeft, y + 15);
        c.Distance->move(captionLeft, y + 30);
        c.Caption->setVisible(used);
        c.Distance->setVisible(used && !startLine);
        for (int s = 0; s < ACC_POSITIONS; ++s) {
            TShape *circle = c.Circles[size_t(s)];
            // Circles are 20 wide and start at 200, so each is centred on a lane edge (210, 360
            // and so on); L lanes need L + 1 of them.
            circle->move(TAccelerationRace::GetColumnLeft(s, true, L, reverseGateOrder), y);
            circle->setVisible(used && s <= L);
        }
        for (int j = 0; j < ACC_LANES; ++j) {
            Cell &cell = c.Cells[size_t(j)];
            const int x = j * 150 + 230;
            const bool shown = used && j < L && !startLine;
            cell.ResultCaption->move(x, y);
            cell.Result->move(x, y + 15);
            cell.SpeedCaption->move(x, y + 35);
            cell.Speed->move(x, y + 50);
            cell.SplitCaption->move(x, y + 70);
            cell.Split->move(x, y + 85);
            cell.ResultCaption->setVisible(shown);
            cell.Result->setVisible(shown);
            cell.SpeedCaption->setVisible(shown);
            cell.Speed->setVisible(shown);
            // The first row's split equals its result, so it is not shown.
            cell.SplitCaption->setVisible(shown && k > 0);
            cell.Split->setVisible(shown && k > 0);
        }
    }
}

// Only cells of the lanes and checkpoints in use are written; the others keep their old text and
// rely on Place to hide them. Both counts must fit the panel's arrays.
void AccelerationRacePanel::ShowResults(const TAccelerationRace &race)
{
    for (int k = 0; k < race.Checkpoints; ++k)
        for (int j = 0; j < race.Lanes; ++j) {
            Cell &cell = Checkpoints[size_t(k)].Cells[size_t(j)];
            const quint32 t = race.Data.checkpoints[size_t(k)].lanes[size_t(j)].first.time;
            if (t == 0) {
                cell.Result->clear();
                cell.Split->clear();
                cell.Speed->clear();
                continue;
            }
            cell.Result->setText(FormatTimeMSSCentis(t));
            const quint32 s = race.Split(k, j);
            // Split gives 0 for no split and 1 for the start-line mark. Leaving here also keeps a
            // zero time out of the division below.
            if (s < 2) {
                cell.Split->clear();
                cell.Speed->clear();
                continue;
            }
            cell.Split->setText(FormatTimeMSSCentis(s));
            const float distance = race.Data.checkpoints[size_t(k)].distance;
            // The distance is taken as the stretch covered during the split, which is in
            // milliseconds: 10 m in 4000 gives 2.50 m/s.
            cell.Speed->setText(QString::asprintf("%2.2f m/s", double(distance / (float(s) / 1000.0f))));
        }
}

// Centres the 30 pixel glow on the circle. The glow does not follow a circle that moves, so this
// has to be called again after Place.
void AccelerationRacePanel::PlaceGlow(const TShape *circle)
{
    if (!circle) {
        Glow->hide();
        return;
    }
    Glow->move(circle->geometry().center() - QPoint(15, 15));
    Glow->show();
    Glow->raise();
}

void AccelerationRacePanel::SetDistancesEnabled(bool enabled)
{
    AllDistances->setEnabled(enabled);
    for (Checkpoint &c : Checkpoints)
        c.Distance->setEnabled(enabled);
}

// Compares pointers only, so any object may be passed; both outputs stay untouched when it returns
// false.
bool AccelerationRacePanel::FindCircle(const QObject *circle, int &checkpoint, int &position) const
{
    for (int k = 0; k < ACC_CHECKPOINTS; ++k)
        for (int s = 0; s < ACC_POSITIONS; ++s)
            if (Checkpoints[size_t(k)].Circles[size_t(s)] == circle) {
                checkpoint = k;
                position = s;
                return true;
            }
    return false;
}
