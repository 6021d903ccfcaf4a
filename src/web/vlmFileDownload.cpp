/*
 * Streams one web transfer at a time into a temporary file and gives it its final name once the
 * status and size checks have passed. Start() opens the file and sends the request, arriving
 * pieces go through write(), which enforces the size bound, finished() works out the outcome, and
 * end() cleans up and reports. m_reply marks a running transfer and is cleared before done is
 * called, so a callback can start the next download.
 */
#include "web/vlmFileDownload.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

TvlmFileDownload::TvlmFileDownload(QObject *parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

TvlmFileDownload::~TvlmFileDownload()
{
    // abort() emits finished(), which would lead to done; the callback is dropped first so that
    // nobody is called from the destructor.
    m_done = nullptr;
    if (m_reply)
        m_reply->abort();
    delete m_file;
}

bool TvlmFileDownload::Start(const QUrl &url, const QString &fileName, qint64 expectedSize, Done done)
{
    // The running transfer stays untouched, and the new done is not kept or called; the return
    // value is the sole answer.
    if (m_reply)
        return false;
    m_done = std::move(done);
    m_expected = expectedSize;
    m_written = 0;
    m_cancelled = false;
    m_writeFailed = false;
    m_tooLarge = false;
    m_limit = 0;
    const QString scheme = url.scheme().toLower();
    QString refused;
    if (!url.isValid() || url.isEmpty())
        refused = QStringLiteral("No download address is known.");
    else if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        refused = QStringLiteral("The download address is not a web address: ") + url.toDisplayString();
    else if (MaxBytes > 0 && expectedSize > MaxBytes)
        refused = QStringLiteral("The download of %1 bytes is larger than the %2 bytes allowed.")
                      .arg(expectedSize)
                      .arg(MaxBytes);
    if (!refused.isEmpty()) {
        // Reported through the event queue, so done does not run before Start() has returned.
        QMetaObject::invokeMethod(
            this, [this, refused] { end(false, refused); }, Qt::QueuedConnection);
        return true;
    }
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    delete m_file;
    m_file = new QSaveFile(fileName);
    // Unbuffered: a write the disk cuts short is seen at that write (each
    // one is checked), and the download is then not committed.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString reason = m_file->errorString();
        QMetaObject::invokeMethod(
            this, [this, reason] { end(false, reason); }, Qt::QueuedConnection);
        return true;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network->get(request);
    // Read no further ahead of the file than this: a server that streams
    // without end is held by the socket, not buffered in memory.
    m_reply->setReadBufferSize(ReadAheadBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (!m_reply || !m_file)
            return;
        write(m_reply->readAll());
    });
    connect(m_reply, &QNetworkReply::downloadProgress, this, &TvlmFileDownload::Progress);
    connect(m_reply, &QNetworkReply::finished, this, &TvlmFileDownload::finished);
    return true;
}

void TvlmFileDownload::Cancel()
{
    if (!m_reply)
        return;
    // Set before abort(), whose finished() signal leads to the code that reads it.
    m_cancelled = true;
    m_reply->abort();
}

void TvlmFileDownload::finished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Bytes can still wait in the reply when it ends; without this last read a complete file would
    // come out short.
    if (m_file && reply->bytesAvailable() > 0)
        write(reply->readAll());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    QString error;
    // The order finds the real cause. Stopping a transfer from here also leaves an error in the
    // reply, so the flags are asked first. A failed write comes before the size checks because
    // m_written counts the bytes received, not those stored.
    if (m_tooLarge)
        error = QStringLiteral("The download is larger than the %1 bytes %2.")
                    .arg(m_limit)
                    .arg(m_limit == MaxBytes ? QStringLiteral("allowed") : QStringLiteral("declared"));
    else if (m_cancelled)
        error = QStringLiteral("Download cancelled.");
    else if (reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    else if (status != 0 && (status < 200 || status > 299))
        error = QStringLiteral("The server answered %1.").arg(status);
    else if (m_writeFailed)
        error = m_file ? m_file->errorString() : QString();
    else if (length.isValid() && length.toLongLong() != m_written)
        error = QStringLiteral("The download ended after %1 of %2 bytes.").arg(m_written).arg(length.toLongLong());
    else if (m_expected > 0 && m_expected != m_written)
        error = QStringLiteral("The download has %1 bytes where %2 were expected.").arg(m_written).arg(m_expected);
    reply->deleteLater();
    m_reply = nullptr;
    // An aborted reply can leave its connection open and reading in the
    // network thread; a fresh manager closes it for sure.
    if (m_tooLarge || m_cancelled)
        dropConnections();
    // commit() moves the temporary file to its final name, so it waits for the checks; its own
    // failure turns the outcome into an error.
    if (error.isEmpty() && m_file && !m_file->commit())
        error = m_file->errorString();
    end(error.isEmpty(), error);
}

void TvlmFileDownload::write(const QByteArray &bytes)
{
    // The abort() below can lead back here through finished() with bytes left over; they are
    // dropped.
    if (m_tooLarge)
        return;
    // The smallest of the sizes declared and the caller's bound: a server
    // that sends more is stopped at once, not found out at the end.
    qint64 limit = MaxBytes;
    // With 1000 bytes allowed, 900 expected and a Content-Length of 950 the limit is 900. A size
    // of 0 or less sets no bound.
    auto bound = [&limit](qint64 size) {
        if (size > 0 && (limit <= 0 || size < limit))
            limit = size;
    };
    bound(m_expected);
    if (m_reply) {
        bool known = false;
        const qint64 declared = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known)
            bound(declared);
    }
    // Tested before writing: with 800 bytes written and a limit of 900, a piece of 150 stops the
    // transfer and is not stored. After abort() the file may already be gone through end(), hence
    // the immediate return.
    if (limit > 0 && m_written + bytes.size() > limit) {
        m_tooLarge = true;
        m_limit = limit;
        if (m_reply)
            m_reply->abort();
        return;
    }
    if (m_file->write(bytes) != bytes.size())
        m_writeFailed = true;
    m_written += bytes.size();
}

void TvlmFileDownload::end(bool ok, const QString &error)
{
    if (m_file) {
        // Nothing of an incomplete transfer reaches the file's name.
        if (!ok)
            m_file->cancelWriting();
        delete m_file;
        m_file = nullptr;
    }
    // Moved out first, so that done may call Start() and store a new callback.
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(ok, error);
}

void TvlmFileDownload::dropConnections()
{
    // Deleted later, because this runs while a signal of one of the manager's replies is being
    // handled.
    m_network->deleteLater();
    m_network = new QNetworkAccessManager(this);
}

bool TvlmFileDownload::IsRunning() const
{
    return !m_reply.isNull();
}
