#pragma once

// Fetches a URL into a local file for the firmware and program downloads.
// The file is written beside its final name and appears only when the
// transfer is complete: its size must equal the expected size (when one is
// given) and the reply's Content-Length (when the server sent one). A failed,
// cut or cancelled transfer leaves no file. Addresses come from the web
// service: only http and https are fetched, and a transfer is stopped and
// discarded as soon as it grows past the size it declared (the expected size
// or the reply's Content-Length) or past the bound set by its caller.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

class TvlmFileDownload : public QObject
{
    Q_OBJECT
  public:
    explicit TvlmFileDownload(QObject *parent = nullptr);
    ~TvlmFileDownload() override;

    // `expectedSize` <= 0: not known. `done` runs once, from the event loop,
    // with the outcome and, on failure, the reason.
    using Done = std::function<void(bool ok, const QString &error)>;
    bool Start(const QUrl &url, const QString &fileName, qint64 expectedSize, Done done);
    // Largest file accepted, in bytes, also when nothing declares a size;
    // 0: no bound of its own. An installer of this program is far smaller.
    static constexpr qint64 DefaultMaxBytes = qint64(512) * 1024 * 1024;
    qint64 MaxBytes = DefaultMaxBytes;
    void Cancel();
    bool IsRunning() const;

  signals:
    // Bytes so far and the total (-1 while unknown).
    void Progress(qint64 received, qint64 total);

  private:
    void finished();
    void write(const QByteArray &bytes);
    void end(bool ok, const QString &error);
    void dropConnections();
    static constexpr qint64 ReadAheadBytes = 256 * 1024;

    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QSaveFile *m_file = nullptr;
    qint64 m_expected = 0;
    qint64 m_written = 0;
    bool m_cancelled = false;
    bool m_writeFailed = false;
    bool m_tooLarge = false;
    qint64 m_limit = 0; // the bound that stopped the transfer
    Done m_done;
};
