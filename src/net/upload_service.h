#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "net/cancel_token.h"
#include "net/upload_result.h"

namespace zelvora {

class ApiClient;

// Puts a local file into object storage and returns its public URL: one
// presigned PUT (with a thumbnail for images) up to 10 MiB, a multipart upload
// in 10 MiB parts, at most 3 in flight, above that, or (China region only)
// one form POST to the app server. The server calls go through ApiClient; the
// object-storage PUTs use a client of their own per upload.
class UploadService : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(double fraction)>;

    static constexpr qint64 kPartSize = 10'485'760;
    static constexpr int kMaxPartsInFlight = 3;
    static constexpr int kAttempts = 3;

    explicit UploadService(ApiClient& api, QObject* parent = nullptr);
    // Uploads still running stop at once: their requests are cancelled and
    // they end with "上传已取消", without touching the service again.
    ~UploadService() override;
    static UploadService& instance();

    // Fails with "无法读取文件" when the file's size cannot be read.
    QCoro::Task<UploadResult> uploadFile(QString category, QString path,
                                         std::optional<CancelToken> cancel = std::nullopt,
                                         Progress progress = {});

    // Fire-and-forget abort of a started multipart upload; no-op when either is empty.
    void abortMultipartUpload(const QString& uploadId, const QString& key);

    static QString cancelledText();  // "上传已取消"

private:
    ApiClient& api_;
    // False once the service is going; every upload holds it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Cancelled when the service goes; every upload follows it.
    CancelToken teardown_;
};

}  // namespace zelvora
