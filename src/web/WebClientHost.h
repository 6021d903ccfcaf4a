#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class TvlmWebRequest;

// The outcome of a request: true when it went through. Runs from the event
// loop, never inside the call that started the request.
using TWebCallback = std::function<void(bool ok)>;

// What a part of the web client (published versions, reports, ...) needs of
// the client: the service's addresses, request channels on the client's
// network access, and the failure text the client shows. The parts see only
// this, never the client's lists or its other channels.
class WebClientHost
{
  public:
    // Runs with the outcome of a request once its reply has been read (not
    // for an abandoned request); may set the failure text and gives the
    // result.
    using TWebFinish = std::function<bool(bool ok, const QString &failure)>;

    virtual QUrl WebUrl(const QString &relativePath, const QStringList &parameters = QStringList(),
                        bool trailingSlash = false) const = 0;
    // A channel of its own for one endpoint, owned by the client.
    virtual TvlmWebRequest *MakeComponent(const QString &name, int timeoutSeconds, bool jsonContentType = true) = 0;
    virtual void SendRequest(TvlmWebRequest *component, bool post, const QUrl &url, TWebFinish finish,
                             TWebCallback done) = 0;
    virtual void ResetRequest(TvlmWebRequest *component) = 0;
    // Runs `done` with `result` from the event loop.
    virtual void FinishLater(TWebCallback done, bool result) = 0;
    // The failure text of the last request, which the client shows.
    virtual QString &ErrorText() = 0;
    // What the service said with the last failure, shown with it.
    virtual QString &ServerMessage() = 0;
    // Shows the failure text (and the service's message) to the user, then
    // clears both.
    virtual void ShowWebError() = 0;
    // The format test of a GUID; a malformed one sets the failure text.
    virtual bool CheckCentreGuid(const QString &guid) = 0;
    // The status text of the client's status window.
    virtual void SetStatusText(const QString &text) = 0;

    // Cleans a reply value in place: enclosing quotes (or escaped quotes)
    // removed, null made empty.
    static void CleanJsonValue(QString &value);
    // What the user is shown for a request's failure text.
    static QString GetWebErrorText(const QString &failure);

  protected:
    ~WebClientHost() = default;
};
