#pragma once

#include <QCoroTask>
#include <QString>

#include "net/api_result.h"

namespace zelvora {

class UploadService;

// uploadFile for callers that want an API result:
// {"success": true, "message": "OK", "data": {"url", "thumbnailUrl"?}} or
// {"success": false, "message": reason}.
class UploadApi {
public:
    explicit UploadApi(UploadService& service);
    UploadApi();  // the process-wide service

    QCoro::Task<ApiResult> uploadToFolder(QString folder, QString path);
    QCoro::Task<ApiResult> uploadAvatarImage(QString path);

private:
    UploadService& service_;
};

}  // namespace zelvora
