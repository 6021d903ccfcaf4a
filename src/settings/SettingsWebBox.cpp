#include "settings/SettingsWebBox.h"

#include "core/Registry.h"
#include "settings/SettingsBinding.h"
#include "web/vlmWeb.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

SettingsWebBox::SettingsWebBox(QWidget *owner) : QGroupBox(owner)
{
    setObjectName(QStringLiteral("BoxWeb"));
    auto *column = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    column->addLayout(form);
    EditCentreGUID = new QLineEdit(this);
    EditCentreGUID->setObjectName(QStringLiteral("EditCentreGUID"));
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    ButtonLogin = new QPushButton(QStringLiteral("Login"), this);
    ButtonLogin->setObjectName(QStringLiteral("ButtonLogin"));
    LabelLoginStatus = new QLabel(this);
    LabelLoginStatus->setObjectName(QStringLiteral("LabelLoginStatus"));
    LabelLoginStatus->setWordWrap(true);
    form->addRow(QStringLiteral("Centre GUID"), EditCentreGUID);
    form->addRow(QStringLiteral("Password"), EditPassword);
    form->addRow(ButtonLogin);
    form->addRow(LabelLoginStatus);
    connect(ButtonLogin, &QPushButton::clicked, this, &SettingsWebBox::ButtonLoginClick);

    auto label = [this, column](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        column->addWidget(l);
        return l;
    };
    LabelLineTitle = label("LabelLineTitle");
    QFont bold = LabelLineTitle->font();
    bold.setBold(true);
    LabelLineTitle->setFont(bold);
    LabelLine1 = label("LabelLine1");
    LabelLine2 = label("LabelLine2");
    LabelLine3 = label("LabelLine3");
    LabelLine4 = label("LabelLine4");
    LabelLine5 = label("LabelLine5");

    auto box = [this, column](const char *name, const QString &caption, void (TTRegForm::*setter)(bool)) {
        auto *b = new QCheckBox(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        column->addWidget(b);
        BindBoolSetting(this, b, &Loading, setter);
        return b;
    };
    CheckBoxClearBeforeRefresh = box("CheckBoxClearBeforeRefresh", QStringLiteral("Clear local data before refresh"),
                                     &TTRegForm::SetClearBeforeRefresh);
    CheckBoxAutoWebSync =
        box("CheckBoxAutoWebSync", QStringLiteral("Automatically sync on startup"), &TTRegForm::SetAutoWebSync);
    CheckBoxRFIDUpload =
        box("CheckBoxRFIDUpload", QStringLiteral("Upload each trigger during race"), &TTRegForm::SetRFIDUploadResults);
    CheckBoxAllowRFIDUpload =
        box("CheckBoxAllowRFIDUpload", QStringLiteral("Automatically upload race data when saving"),
            &TTRegForm::SetRFIDAllowUpload);
    CheckBoxUploadHC = box("CheckBoxUploadHC", QStringLiteral("Upload handicapped times"), &TTRegForm::SetUploadHC);
    column->addStretch(1);
}

void SettingsWebBox::Load(const QString &centreName, const QString &centreSeason, const QString &centreGUID,
                          const QString &password)
{
    Loading = true;
    LabelLineTitle->setText(centreName + QStringLiteral(" - ") + centreSeason);
    const TvlmWebForm *web = vlmWebForm;
    const auto line = [](QLabel *l, const char *text, qsizetype count) {
        l->setText(QString::fromLatin1(text) + QString::number(count));
    };
    line(LabelLine1, "Member data loaded:  \t", web ? web->MemberCount : 0);
    line(LabelLine2, "PB data loaded:      \t", web ? web->PBCount : 0);
    line(LabelLine3, "Record data loaded:  \t", web ? web->RecordCount : 0);
    line(LabelLine4, "Event data loaded:   \t", web ? web->TodayEventList.size() : 0);
    line(LabelLine5, "Result data loaded:  \t",
         web && web->ResultListTarget ? web->ResultListTarget->size() : qsizetype(0));
    EditCentreGUID->setText(centreGUID);
    EditPassword->setText(password);
    LabelLoginStatus->clear();
    if (TRegForm) {
        CheckBoxClearBeforeRefresh->setChecked(TRegForm->ClearBeforeRefresh);
        CheckBoxAutoWebSync->setChecked(TRegForm->AutoWebSync);
        CheckBoxRFIDUpload->setChecked(TRegForm->RFIDUploadResults);
        CheckBoxAllowRFIDUpload->setChecked(TRegForm->RFIDAllowUpload);
        CheckBoxUploadHC->setChecked(TRegForm->UploadHC);
    }
    Loading = false;
}

void SettingsWebBox::ButtonLoginClick()
{
    if (!TRegForm || !vlmWebForm)
        return;
    const QString guid = EditCentreGUID->text().trimmed();
    const QString password = EditPassword->text();
    // The service checks the password of the centre the store names.
    TRegForm->SetCentreGUID(guid);
    ButtonLogin->setEnabled(false);
    LabelLoginStatus->clear();
    const QPointer<SettingsWebBox> guard(this);
    vlmWebForm->VerifyCentrePassword(password, [guard, guid, password](bool ok, const QString &error) {
        if (!guard)
            return;
        guard->ButtonLogin->setEnabled(true);
        if (!ok) {
            guard->LabelLoginStatus->setText(error);
            return;
        }
        // A confirmed login ends the first-start question.
        TRegForm->SetInitialWebSetup(true);
        emit guard->LoggedIn(guid, password);
    });
}
