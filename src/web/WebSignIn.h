#pragma once

#include "web/WebClientHost.h"

#include <QObject>
#include <QString>

#include <functional>

// The centre sign-in of the web client: the centre password checked with the
// results service (a confirmed one is stored) or against the stored one, and
// the Caps Lock hint for a refused password. Reaches the service only
// through the client's WebClientHost.
class WebSignIn : public QObject
{
    Q_OBJECT
  public:
    WebSignIn(WebClientHost &host, QObject *parent);

    // The answer of a password check: confirmed, or the text to show.
    using TPasswordCallback = std::function<void(bool ok, const QString &errorText)>;
    // Asks the service whether the password is the centre's; only a plain
    // "true" confirms it, and a confirmed password is stored.
    void CheckCentrePassword(const QString &password, TPasswordCallback done);
    // The stored centre password confirms at once; otherwise a non-empty
    // password is checked with the service.
    void VerifyCentrePassword(const QString &password, TPasswordCallback done);
    // Whether Caps Lock is on; replaceable for tests.
    std::function<bool()> CapsLockState;

    // The password check's channel.
    TvlmWebRequest *passwordCheck = nullptr;

  private:
    WebClientHost &m_host;
};

// Whether the keyboard's Caps Lock is on, as far as the system shows it.
bool IsCapsLockOn();
