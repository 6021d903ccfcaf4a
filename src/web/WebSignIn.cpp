// The centre sign-in of the web client: the centre password check and the
// Caps Lock hint.

#include "web/WebSignIn.h"

#include "core/Registry.h"
#include "web/vlmWebRequest.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <memory>

namespace {

const QString IncorrectPassword = QStringLiteral("Incorrect centre password.");

} // namespace

WebSignIn::WebSignIn(WebClientHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    passwordCheck = m_host.MakeComponent(QStringLiteral("passwordCheck"), 5);
    CapsLockState = IsCapsLockOn;
}

bool IsCapsLockOn()
{
    // The keyboard's Caps Lock lamp as the kernel shows it; false where no
    // lamp can be read.
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList names = leds.entryList({QStringLiteral("*capslock*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        QFile f(leds.filePath(name + QStringLiteral("/brightness")));
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toInt() > 0)
            return true;
    }
    return false;
}

// ---- centre password ------------------------------------------------------------

void WebSignIn::CheckCentrePassword(const QString &password, TPasswordCallback done)
{
    if (!passwordCheck->Idle())
        m_host.ResetRequest(passwordCheck);
    // The password goes only in this header, to the configured service
    // address; the request layer logs neither headers nor bodies.
    passwordCheck->OtherHeaders = {{QByteArrayLiteral("Authorization"), password.toUtf8()}};
    auto answer = std::make_shared<std::pair<bool, QString>>(false, QString());
    auto finish = [this, password, answer](bool ok, const QString &failure) {
        QString body = QString::fromUtf8(passwordCheck->TransferredData).trimmed();
        WebClientHost::CleanJsonValue(body);
        QString error;
        bool result = false;
        if (ok && body == QLatin1String("true")) {
            result = true;
            if (TRegForm) {
                TRegForm->SetPassword(password);
                TRegForm->SetCentrePassword(password);
            }
        } else if (ok || failure == QLatin1String("10232: Invalid JSON markup.")) {
            // Only a plain "true" confirms the password: "false" or any
            // other answer does not.
            error = IncorrectPassword;
        } else {
            error = WebClientHost::GetWebErrorText(failure);
        }
        if (error == IncorrectPassword && CapsLockState && CapsLockState())
            error +=
                QStringLiteral("\n\nYour capslock seems to be on, try turning it off and re-entering your password.");
        *answer = {result, error};
        return result;
    };
    // The check leaves the client's failure text to the other requests.
    const QString lastError = m_host.ErrorText();
    m_host.SendRequest(passwordCheck, false,
                       m_host.WebUrl(QStringLiteral("centrelist/getcheckcentrepassword/"),
                                     {TRegForm ? TRegForm->CentreGUID : QString()}),
                       std::move(finish), [this, answer, lastError, done = std::move(done)](bool) {
                           m_host.ErrorText() = lastError;
                           if (done)
                               done(answer->first, answer->second);
                       });
}

void WebSignIn::VerifyCentrePassword(const QString &password, TPasswordCallback done)
{
    // An empty password never confirms, not even while no centre password
    // is stored.
    if (password.isEmpty()) {
        QTimer::singleShot(0, this, [done = std::move(done)]() {
            if (done)
                done(false, QString());
        });
        return;
    }
    if (TRegForm && password == TRegForm->GetCentrePassword()) {
        QTimer::singleShot(0, this, [done = std::move(done)]() {
            if (done)
                done(true, QString());
        });
        return;
    }
    CheckCentrePassword(password, std::move(done));
}
