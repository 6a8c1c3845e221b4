#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "net/api_result.h"

namespace zelvora {

class ApiClient;
class DeviceIdentity;

// The account calls of the app server. Every call gives an ApiResult and
// never throws; a failure without an HTTP answer or error reads
// "未知错误: " + the error's text.
class AccountApi {
public:
    explicit AccountApi(ApiClient& client, DeviceIdentity* device = nullptr);
    // Over the process-wide client and device identity.
    AccountApi();

    // POST "/api/auth/login" without the bearer token.
    QCoro::Task<ApiResult> login(QString username, QString password);
    // POST "/api/auth/register" without the bearer token.
    QCoro::Task<ApiResult> registerAccount(QJsonObject body);
    // DELETE "/api/auth/delete-account" with {"password": password}.
    QCoro::Task<ApiResult> deleteAccountRequest(QString password);

    // What updateProfile() may change; a field left empty is sent as null
    // and the server keeps its value.
    struct ProfileChange {
        std::optional<QString> displayName;
        std::optional<int> gender;
        std::optional<QString> bio;
        std::optional<QString> avatarUrl;
    };
    // POST "/api/user/update" with "displayName", "gender", "bio",
    // "avatarUrl", "momentsBgUrl" and "momentsVisibility" (the last two null).
    QCoro::Task<ApiResult> updateProfile(ProfileChange change);
    static QJsonObject profileUpdateBody(const ProfileChange& change);

    // Trimmed; empty -> "Unknown Device"; cut to 50 characters.
    static QString normalizeDeviceName(const QString& name);
    // Trimmed; empty -> "unknown"; cut to 50 characters.
    static QString normalizeClientVersion(const QString& version);
    static QJsonObject loginBody(const QString& username, const QString& password,
                                 const QString& deviceName, const QString& deviceId,
                                 const QString& clientVersion);
    // A failure without an answer reads "未知错误: " + its text (other REST
    // wrappers of the settings pages share this wording).
    static ApiResult localized(ApiResult result);

private:
    ApiClient& client_;
    DeviceIdentity* device_;
};

}  // namespace zelvora
