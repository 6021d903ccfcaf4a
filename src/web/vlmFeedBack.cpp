#include "web/vlmFeedBack.h"

#include "core/Appversion.h"
#include "core/Artwork.h"
#include "core/Pc_file.h"
#include "core/TClickImage.h"
#include "core/TimeText.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TvlmFeedBackForm *vlmFeedBackForm = nullptr;

TvlmFeedBackForm::TvlmFeedBackForm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Feedback"));
    LabelInfo = new QLabel(QStringLiteral("Let us know how you rate today's experience."), this);
    ThumbsUp = new TClickImage(this);
    ThumbsDown = new TClickImage(this);
    ThumbsUp->setToolTip(QStringLiteral("Good"));
    ThumbsDown->setToolTip(QStringLiteral("Poor"));
    MemoComments = new QPlainTextEdit(this);
    LabelVersion = new QLabel(QStringLiteral("Version ") + GetVersionMajorMinor(), this);
    Button2 = new QPushButton(QStringLiteral("Remind Me Later"), this);

    auto *thumbs = new QHBoxLayout;
    thumbs->addStretch();
    thumbs->addWidget(ThumbsDown);
    thumbs->addWidget(ThumbsUp);
    thumbs->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(LabelVersion);
    buttons->addStretch();
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelInfo);
    layout->addLayout(thumbs);
    layout->addWidget(new QLabel(QStringLiteral("Comments:"), this));
    layout->addWidget(MemoComments);
    layout->addLayout(buttons);

    connect(ThumbsUp, &TClickImage::OnClick, this, [this] { ThumbsUpClick(); });
    connect(ThumbsDown, &TClickImage::OnClick, this, [this] { ThumbsDownClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    ShowThumbs();
}

TvlmFeedBackForm::~TvlmFeedBackForm() = default;

bool TvlmFeedBackForm::IsFeedbackDue()
{
    return !QFileInfo::exists(GetFeedbackFileName(GetTodayFolderDate()));
}

void TvlmFeedBackForm::PostponeFeedback()
{
    const QString name = GetFeedbackFileName(GetTodayFolderDate());
    if (QFileInfo::exists(name))
        return;
    clFile file;
    if (file.OpenCreate(name))
        file.Close();
}

void TvlmFeedBackForm::ThumbsUpClick()
{
    Rating = 5;
    ShowThumbs();
}

void TvlmFeedBackForm::ThumbsDownClick()
{
    Rating = 1;
    ShowThumbs();
}

void TvlmFeedBackForm::Button2Click()
{
    PostponeFeedback();
    close();
}

void TvlmFeedBackForm::FormShow()
{
    MemoComments->clear();
}

void TvlmFeedBackForm::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TvlmFeedBackForm::ShowThumbs()
{
    // The chosen thumb is lit, the other greyed.
    ThumbsUp->setPixmap(Artwork::ListImage(QStringLiteral("ButtonThumbsUp"), QSize(48, 48), Rating == 5 ? 1 : 0));
    ThumbsDown->setPixmap(Artwork::ListImage(QStringLiteral("ButtonThumbsDown"), QSize(48, 48), Rating == 1 ? 1 : 0));
}
