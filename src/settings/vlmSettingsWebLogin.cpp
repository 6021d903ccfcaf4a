// The settings screen's web login on its own, as the first start shows it.

#include "core/Registry.h"
#include "settings/vlmSettings.h"
#include "web/vlmWeb.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

QString TvlmSettingsForm::GetCentreGUID() const
{
    return TRegForm ? TRegForm->CentreGUID : QString();
}

// Builds a small modal dialog with a GUID and a password field and returns when it is closed, by a
// confirmed login or by the Close button. The dialog lives on the stack and owns its widgets.
void TvlmSettingsForm::ShowLoginTabOnly()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Settings"));
    auto *tabs = new QTabWidget(&dialog);
    auto *web = new QWidget(tabs);
    auto *centre = new QLineEdit(GetCentreGUID(), web);
    auto *password = new QLineEdit(web);
    password->setEchoMode(QLineEdit::Password);
    auto *login = new QPushButton(QStringLiteral("Login"), web);
    auto *status = new QLabel(web);
    status->setWordWrap(true);
    auto *form = new QFormLayout(web);
    form->addRow(QStringLiteral("Centre GUID"), centre);
    form->addRow(QStringLiteral("Password"), password);
    form->addRow(login);
    form->addRow(status);
    tabs->addTab(web, QStringLiteral("Web"));
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(tabs);
    layout->addWidget(close);
    connect(close, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // The answer to the password check can arrive after the dialog has been closed. The widgets
    // captured by the callback are gone then, so the guard is tested before any of them is
    // touched.
    const QPointer<QDialog> guard(&dialog);
    connect(login, &QPushButton::clicked, &dialog, [=] {
        if (!TRegForm || !vlmWebForm)
            return;
        // The GUID is stored before the request and stays stored if the password is refused.
        TRegForm->SetCentreGUID(centre->text().trimmed());
        // Disabled until the answer comes, so one request is pending at a time; a refusal enables
        // it again for another try.
        login->setEnabled(false);
        vlmWebForm->VerifyCentrePassword(password->text(), [=](bool ok, const QString &error) {
            if (!guard)
                return;
            login->setEnabled(true);
            if (!ok) {
                status->setText(error);
                return;
            }
            // A confirmed login ends the first-start question.
            TRegForm->SetInitialWebSetup(true);
            guard->accept();
        });
    });
    dialog.exec();
}
