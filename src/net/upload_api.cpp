/*
 * Wraps the outcome of a file upload in an ApiResult. uploadAvatarImage calls uploadToFolder with
 * a fixed folder, which awaits the service's uploadFile.
 */
#include "net/upload_api.h"

#include <QJsonObject>

#include "net/upload_service.h"

namespace zelvora {
namespace {
// QStringLiteral trips GCC 12 inside coroutine expressions.
QString txt(const char* utf8) {
    return QString::fromUtf8(utf8);
}
}  // namespace

UploadApi::UploadApi(UploadService& service) : service_(service) {}
UploadApi::UploadApi() : service_(UploadService::instance()) {}

QCoro::Task<ApiResult> UploadApi::uploadToFolder(QString folder, QString path) {
    const UploadResult r = co_await service_.uploadFile(folder, path);
    ApiResult out;
    if (!r.success) {
        out.message = r.error.isEmpty() ? txt("上传失败") : r.error;
        co_return out;
    }
    QJsonObject data{{txt("url"), r.url}};
    // The key is left out when there is no thumbnail, so callers can test for its presence.
    if (!r.thumbnailUrl.isEmpty()) data.insert(txt("thumbnailUrl"), r.thumbnailUrl);
    out.success = true;
    out.message = txt("OK");
    out.data = data;
    co_return out;
}

QCoro::Task<ApiResult> UploadApi::uploadAvatarImage(QString path) {
    // The inner task is handed on unawaited; it owns its texts because they are passed by value.
    return uploadToFolder(txt("avatars"), std::move(path));
}

}  // namespace zelvora
