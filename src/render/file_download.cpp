/*
 * Turns a file address and a peer-given name into a path on disk, then fetches the address into
 * that path. start() opens a part file and sends the request, onReadyRead() moves arriving bytes
 * to the part file, and onFinished() decides between finished() and failed(). Every failure goes
 * through fail(), which clears the part file before it signals. A set reply_ means a download is
 * running, so it is cleared before either outcome is announced. failed() can fire from inside
 * start(), so listeners must be connected before that call.
 */
#include "render/file_download.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include "platform/private_files.h"
#include "render/send_files_dialog.h"

namespace zelvora::render {

namespace {
// Handing out a reference lets the setter write through it. The value is shared by the whole
// process and not locked.
QString& fileDownloadRootOverride() {
    static QString root;
    return root;
}

constexpr qint64 kFileDownloadChunk = 512 * 1024;

// The 32 lower-case hex digits keep slashes and query text of the address out of the path. The
// digest only names things and does not verify the content.
QString urlDigest(const QString& url) {
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}
}  // namespace

QString fileDownloadRoot() {
    if (!fileDownloadRootOverride().isEmpty()) return fileDownloadRootOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/files");
}

void setFileDownloadRoot(const QString& folder) {
    // Affects targets computed afterwards; an existing FileDownload keeps the target it was built
    // with.
    fileDownloadRootOverride() = folder;
}

QString safeLocalFileName(const QString& url, const QString& name) {
    const QString last = displayFileName(name);
    // The length is counted in UTF-8 bytes, not characters: 86 Chinese characters of 3 bytes each
    // make 258 and lead to the fallback name, while 85 make 255 and pass.
    bool unsafe = last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..") ||
                  last.toUtf8().size() > 255;
    for (const QChar c : last) {
        if (c.category() == QChar::Other_Control || c == QChar(0x7F)) {
            unsafe = true;
            break;
        }
    }
    return unsafe ? QStringLiteral("file_") + urlDigest(url) : last;
}

QString fileDownloadTarget(const QString& url, const QString& name) {
    return fileDownloadRoot() + QLatin1Char('/') + urlDigest(url) + QLatin1Char('/') +
           safeLocalFileName(url, name);
}

FileDownload::FileDownload(QString url, QString target, QObject* parent)
    : QObject(parent), url_(std::move(url)), target_(std::move(target)) {}

FileDownload::~FileDownload() {
    if (reply_) {
        // Disconnecting comes first because abort() makes the reply finish, which would otherwise
        // run onFinished() and emit signals from an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
    }
    if (part_) {
        part_->close();
        part_->remove();
    }
}

void FileDownload::start() {
    // A second call during a download is ignored. After an end of either kind reply_ is null, so
    // the same object can be started again with fresh flags.
    if (reply_) return;
    cancelled_ = false;
    writeError_ = false;
    if (!makePrivateDir(QFileInfo(target_).absolutePath())) {
        fail(QStringLiteral("Unable to create the download folder"), false);
        return;
    }
    delete part_;
    part_ = new QFile(target_ + QStringLiteral(".part"), this);
    if (!openPrivateFile(*part_)) {
        // The text is copied out before the file object that holds it is deleted.
        const QString error = part_->errorString();
        delete part_;
        part_ = nullptr;
        fail(error, false);
        return;
    }
    if (!net_) net_ = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(url_)};
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    reply_ = net_->get(request);
    // Bounded chunks: each read and write on the UI thread stays short, and
    // the network thread waits for the disk rather than piling up memory.
    reply_->setReadBufferSize(kFileDownloadChunk);
    connect(reply_, &QNetworkReply::readyRead, this, &FileDownload::onReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this, &FileDownload::progress);
    connect(reply_, &QNetworkReply::finished, this, &FileDownload::onFinished);
}

void FileDownload::cancel() {
    if (!reply_) return;
    // Set before abort(), which can run onFinished() within this call; otherwise the cancel would
    // be reported as a network error.
    cancelled_ = true;
    reply_->abort();
}

void FileDownload::onReadyRead() {
    if (!reply_ || !part_) return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299)) return;  // an error page is never kept
    const QByteArray chunk = reply_->readAll();
    // A short write, as on a full disk, aborts the reply. The flag is set first so that
    // onFinished() reports the file's error rather than the abort.
    if (!writeError_ && part_->write(chunk) != chunk.size()) {
        writeError_ = true;
        reply_->abort();
    }
}

void FileDownload::onFinished() {
    QNetworkReply* reply = reply_;
    if (!reply) return;
    reply_ = nullptr;
    // Deletion is deferred because this slot runs inside a signal of the reply itself.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Both flags are tested before reply->error(), since an aborted reply carries an error too and
    // would hide the real cause.
    if (cancelled_) {
        fail(QStringLiteral("cancelled"), true);
        return;
    }
    if (writeError_) {
        fail(part_ ? part_->errorString() : QStringLiteral("write error"), false);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString(), false);
        return;
    }
    // Catches answers that are no network error yet not a success, including a reply without any
    // HTTP status, which reads as 0.
    if (status < 200 || status > 299) {
        fail(QStringLiteral("HTTP %1").arg(status), false);
        return;
    }
    onReadyRead();
    // Forces buffered bytes out, so a write failure shows up before the old target is touched.
    if (!part_->flush()) {
        fail(part_->errorString(), false);
        return;
    }
    part_->close();
    // QFile::rename() refuses to replace an existing file, so an earlier copy has to go first.
    QFile::remove(target_);
    if (!part_->rename(target_)) {
        fail(part_->errorString(), false);
        return;
    }
    delete part_;
    part_ = nullptr;
    Q_EMIT finished(target_);
}

void FileDownload::fail(const QString& error, bool cancelled) {
    // The part file is gone before the signal, so a slot may call start() again at once. It is
    // null here when the folder could not be created.
    if (part_) {
        part_->close();
        part_->remove();
        delete part_;
        part_ = nullptr;
    }
    Q_EMIT failed(error, cancelled);
}

}  // namespace zelvora::render
