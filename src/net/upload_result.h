#pragma once

#include <QString>

namespace zelvora {

// The outcome of one upload; returned, never thrown. Null texts mean "none".
struct UploadResult {
    bool success = false;
    QString url;
    QString thumbnailUrl;
    QString error;  // a user-facing reason

    static UploadResult failed(const QString& reason) {
        UploadResult r;
        r.error = reason;
        return r;
    }
};

}  // namespace zelvora
