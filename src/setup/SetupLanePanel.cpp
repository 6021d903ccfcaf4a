#include "setup/SetupLanePanel.h"

#include "core/TClickImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <type_traits>

namespace {

constexpr int GateTop = 30;
constexpr int GateWidth = 40;
constexpr int GateHeight = 90;

// The gate picture: a post with its four beam windows.
QPixmap gatePicture()
{
    QPixmap pixmap(GateWidth, GateHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.drawRoundedRect(QRectF(12, 0, 16, GateHeight), 4, 4);
    p.setBrush(QColor(0xA8, 0xDA, 0xF5));
    for (int n = 0; n < 4; ++n)
        p.drawRect(QRectF(16, 10 + n * 20, 8, 8));
    return pixmap;
}

QPixmap roundPicture(const QColor &colour, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(1, 1, size - 2, size - 2);
    return pixmap;
}

} // namespace

template <class W, size_t N> void TSetupLanePanel::continueArray(std::array<W *, N> &array, int designed)
{
    for (int n = designed; n < int(N); ++n) {
        W *before = array[size_t(n - 1)];
        W *beforeThat = array[size_t(n - 2)];
        auto *w = new W(before->parentWidget());
        w->setObjectName(before->objectName().section(QLatin1Char('_'), 0, 0) + QLatin1Char('_') + QString::number(n));
        w->resize(before->size());
        w->move(2 * before->x() - beforeThat->x(), before->y());
        if constexpr (std::is_base_of_v<QLabel, W>) {
            w->setFont(before->font());
            w->setCursor(before->cursor());
            w->setAlignment(before->alignment());
            if (before->pixmap().isNull())
                w->setText(QString::number(before->text().toInt() + 1));
            else
                w->setPixmap(before->pixmap());
        }
        array[size_t(n)] = w;
    }
}

TSetupLanePanel::TSetupLanePanel(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelUnits"));
    ScrollBoxUnits = new QScrollArea(this);
    ScrollBoxUnits->setObjectName(QStringLiteral("ScrollBoxUnits"));
    ScrollBoxUnits->setFrameShape(QFrame::NoFrame);
    ScrollBoxUnits->setWidgetResizable(false);
    ScrollBoxUnits->setGeometry(0, 40, 960, 250);
    LaneStrip = new QWidget;
    LaneStrip->setObjectName(QStringLiteral("LaneStrip"));
    LaneStrip->resize(40 + GateCount * GateSpacing, 230);
    ScrollBoxUnits->setWidget(LaneStrip);

    const QPixmap gate = gatePicture();
    const QPixmap base = roundPicture(QColor(0x90, 0x90, 0x90), 24);
    const QPixmap status = roundPicture(QColor(0xC0, 0xC0, 0xC0), 16);
    const QPixmap remove = roundPicture(QColor(0xD0, 0x30, 0x30), 14);
    const QPixmap trigger = roundPicture(QColor(0x15, 0x63, 0x9C), 20);

    // The designed controls: the end gate and lanes 1 to 14.
    auto gateLeft = [](int position) { return 20 + position * GateSpacing; };
    for (int n = 0; n <= DesignedLanes; ++n) {
        auto *g = new TClickImage(LaneStrip);
        g->setObjectName(n == 0 ? QStringLiteral("EndGate") : QStringLiteral("Gate_%1").arg(n));
        g->setPixmap(gate);
        g->setGeometry(gateLeft(n), GateTop, GateWidth, GateHeight);
        GateImages[size_t(n)] = g;

        auto *b = new TClickImage(LaneStrip);
        b->setObjectName(n == 0 ? QStringLiteral("EndGateBase") : QStringLiteral("GateBase_%1").arg(n));
        b->setPixmap(base);
        b->setAlignment(Qt::AlignCenter);
        b->setGeometry(gateLeft(n) + 8, GateTop + GateHeight + 2, 24, 24);
        GateBases[size_t(n)] = b;

        auto *s = new TClickImage(LaneStrip);
        s->setObjectName(n == 0 ? QStringLiteral("EndStatus") : QStringLiteral("GateStatus_%1").arg(n));
        s->setPixmap(status);
        s->setGeometry(gateLeft(n) + 12, GateTop - 20, 16, 16);
        GateStatusImages[size_t(n)] = s;

        auto *r = new TClickImage(LaneStrip);
        r->setObjectName(n == 0 ? QStringLiteral("EndRemove") : QStringLiteral("GateRemove_%1").arg(n));
        r->setPixmap(remove);
        r->setCursor(Qt::PointingHandCursor);
        r->setGeometry(gateLeft(n) + 13, GateTop + GateHeight + 30, 14, 14);
        r->hide();
        GateRemoveButtons[size_t(n)] = r;

        if (n >= 1) {
            auto *l = new QLabel(QString::number(n), LaneStrip);
            l->setObjectName(n == 1 ? QStringLiteral("Lane1") : QStringLiteral("Lane_%1").arg(n));
            QFont f = l->font();
            f.setPointSize(12);
            f.setBold(true);
            l->setFont(f);
            l->setAlignment(Qt::AlignCenter);
            l->setGeometry(gateLeft(n) - GateSpacing / 2, GateTop + GateHeight + 50, GateSpacing, 20);
            LaneLabels[size_t(n - 1)] = l;

            auto *t = new TClickImage(LaneStrip);
            t->setObjectName(QStringLiteral("LaneTrigger_%1").arg(n));
            t->setPixmap(trigger);
            t->setGeometry(gateLeft(n) - GateSpacing / 2 + 22, GateTop + 35, 20, 20);
            LaneTriggerImages[size_t(n - 1)] = t;
        }
    }
    // The rest, continuing the spacing.
    continueArray(LaneLabels, DesignedLanes);
    continueArray(GateImages, DesignedLanes + 1);
    // Dividers: all made here, between the centres of neighbouring gates.
    for (int n = 0; n < GateCount; ++n) {
        auto *d = new QFrame(LaneStrip);
        d->setObjectName(QStringLiteral("GateButtonDivider%1").arg(n));
        const QWidget *g = GateImages[size_t(n)];
        const int left = n == 0 ? 0 : g->x() + g->width() / 2 + GateSpacing / 2 - 5 / 2;
        d->setGeometry(left, g->y(), 5, g->height());
        d->setStyleSheet(n % 2 ? QStringLiteral("background: rgb(168, 218, 245); border-radius: 2px;")
                               : QStringLiteral("background: white; border-radius: 2px;"));
        d->lower();
        d->hide();
        GateDividers[size_t(n)] = d;
    }
    continueArray(GateBases, DesignedLanes + 1);
    continueArray(GateStatusImages, DesignedLanes + 1);
    continueArray(GateRemoveButtons, DesignedLanes + 1);
    continueArray(LaneTriggerImages, DesignedLanes);
    for (int n = DesignedLanes + 1; n < GateCount; ++n)
        GateRemoveButtons[size_t(n)]->hide();
    // Update buttons: centred on the top-right corner of each gate's status picture.
    for (int n = 0; n < GateCount; ++n) {
        auto *u = new TClickImage(LaneStrip);
        u->setObjectName(QStringLiteral("UpdateLaneButton%1").arg(n));
        u->setCursor(Qt::PointingHandCursor);
        const QWidget *s = GateStatusImages[size_t(n)];
        u->setGeometry(s->x() + s->width() - 8, s->y() - 8, 16, 16);
        u->hide();
        LaneUpdateButtons[size_t(n)] = u;
    }
    // Keep the end gate in view.
    ScrollBoxUnits->horizontalScrollBar()->setValue(0);

    auto *labelLanes = new QLabel(QStringLiteral("Number of Lanes:"), this);
    labelLanes->setGeometry(10, 8, 110, 24);
    ComboBoxNumberOfLanes = new QComboBox(this);
    ComboBoxNumberOfLanes->setObjectName(QStringLiteral("ComboBoxNumberOfLanes"));
    ComboBoxNumberOfLanes->setGeometry(120, 8, 60, 24);
    auto *labelStart = new QLabel(QStringLiteral("Start Lane:"), this);
    labelStart->setGeometry(200, 8, 80, 24);
    ComboBoxStartLane = new QComboBox(this);
    ComboBoxStartLane->setObjectName(QStringLiteral("ComboBoxStartLane"));
    ComboBoxStartLane->setGeometry(280, 8, 60, 24);
    for (int n = 1; n <= 14; ++n) {
        ComboBoxNumberOfLanes->addItem(QString::number(n));
        ComboBoxStartLane->addItem(QString::number(n));
    }
    ButtonResetGates = new QPushButton(QStringLiteral("Reset Gates"), this);
    ButtonResetGates->setObjectName(QStringLiteral("ButtonResetGates"));
    ButtonResetGates->setGeometry(360, 6, 110, 28);
    CheckBoxShowAlignment = new QCheckBox(QStringLiteral("Show Alignment"), this);
    CheckBoxShowAlignment->setObjectName(QStringLiteral("CheckBoxShowAlignment"));
    CheckBoxShowAlignment->setGeometry(490, 8, 140, 24);
    ImageSun = new TClickImage(this);
    ImageSun->setObjectName(QStringLiteral("ImageSun"));
    ImageSun->setPixmap(roundPicture(QColor(0xFF, 0xC8, 0x00), 24));
    ImageSun->setGeometry(650, 8, 24, 24);
    ImageArrowLeft = new TClickImage(this);
    ImageArrowLeft->setObjectName(QStringLiteral("ImageArrowLeft"));
    ImageArrowLeft->hide();
    ImageArrowRight = new TClickImage(this);
    ImageArrowRight->setObjectName(QStringLiteral("ImageArrowRight"));
    ImageArrowRight->hide();
    LabelGateSetupInfo = new QLabel(this);
    LabelGateSetupInfo->setObjectName(QStringLiteral("LabelGateSetupInfo"));
    LabelGateSetupInfo->setGeometry(10, 295, 900, 20);
    setMinimumSize(960, 320);
}

void TSetupLanePanel::SetUpdatePicture(const QPixmap &picture)
{
    for (TClickImage *u : LaneUpdateButtons)
        u->setPixmap(picture.scaled(u->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
