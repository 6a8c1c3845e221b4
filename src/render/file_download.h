#pragma once

#include <QObject>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

class QFile;
class QNetworkAccessManager;

namespace zelvora::render {

// Where files from chats are kept: "files" in the app's data folder (tests
// point it elsewhere; empty restores the default).
[[nodiscard]] QString fileDownloadRoot();
void setFileDownloadRoot(const QString& folder);

// The name a downloaded file is stored under: the last segment of the peer's
// name (after the last "/" and then "\"); "", ".", "..", names with control
// characters and names over 255 bytes become "file_<MD5 of the URL>".
[[nodiscard]] QString safeLocalFileName(const QString& url, const QString& name);
// "<root>/<MD5 of the URL>/<safe name>": one folder per address, so a file of
// the same name from another address is never taken for this one and never
// overwritten.
[[nodiscard]] QString fileDownloadTarget(const QString& url, const QString& name);

// One download of a file into its target through "<target>.part": a fresh
// network client without credentials, a 2xx answer required, the part file
// renamed once complete and deleted on any failure or cancel.
class FileDownload : public QObject {
    Q_OBJECT
public:
    FileDownload(QString url, QString target, QObject* parent = nullptr);
    ~FileDownload() override;

    void start();
    void cancel();
    [[nodiscard]] QString target() const { return target_; }
    [[nodiscard]] bool isRunning() const { return reply_ != nullptr; }

Q_SIGNALS:
    // `total` is -1 while unknown.
    void progress(qint64 received, qint64 total);
    void finished(const QString& path);
    // `cancelled` tells a cancel from an error.
    void failed(const QString& error, bool cancelled);

private:
    void onReadyRead();
    void onFinished();
    void fail(const QString& error, bool cancelled);

    QString url_;
    QString target_;
    QNetworkAccessManager* net_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QFile* part_ = nullptr;
    bool cancelled_ = false;
    bool writeError_ = false;
};

}  // namespace zelvora::render
