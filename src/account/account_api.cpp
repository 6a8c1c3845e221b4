/*
 * Builds the JSON bodies of the account requests, sends them through the ApiClient and runs each
 * answer through localized() before the caller gets it. login() first awaits the device's name, id
 * and client version, since its body needs all three, while the other calls need only their
 * arguments. The client is held by reference and the device by pointer, so both must outlive this
 * object, and the object must outlive its running calls, which use those members after they
 * resume.
 */
#include "account/account_api.h"

#include "net/api_client.h"
#include "net/device_identity.h"

namespace zelvora {
namespace {
constexpr int kMaxIdentityText = 50;

// Trimming comes first, so blanks alone take the fallback and leading blanks don't use up the
// limit: "  Desk PC " gives "Desk PC". left() leaves a shorter text as it is, and the fallback is
// returned uncut.
QString normalized(const QString& text, const QString& fallback) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return fallback;
    return t.left(kMaxIdentityText);
}
}  // namespace

AccountApi::AccountApi(ApiClient& client, DeviceIdentity* device)
    : client_(client), device_(device) {}

AccountApi::AccountApi() : AccountApi(ApiClient::instance(), &DeviceIdentity::instance()) {}

QString AccountApi::normalizeDeviceName(const QString& name) {
    return normalized(name, QStringLiteral("Unknown Device"));
}

QString AccountApi::normalizeClientVersion(const QString& version) {
    return normalized(version, QStringLiteral("unknown"));
}

// The username is trimmed, but the password goes in exactly as given, blanks included. The device
// name and client version are normalized here, so callers can pass them raw.
QJsonObject AccountApi::loginBody(const QString& username, const QString& password,
                                  const QString& deviceName, const QString& deviceId,
                                  const QString& clientVersion) {
    return QJsonObject{{QStringLiteral("username"), username.trimmed()},
                       {QStringLiteral("password"), password},
                       {QStringLiteral("deviceName"), normalizeDeviceName(deviceName)},
                       {QStringLiteral("platform"), DeviceIdentity::platformNameText()},
                       {QStringLiteral("deviceId"), deviceId},
                       {QStringLiteral("clientVersion"), normalizeClientVersion(clientVersion)}};
}

// Rewrites only a failure with status 0 whose text starts with the English prefix: "Unknown Error:
// timed out" becomes "未知错误: timed out". A message that came with an HTTP status is left alone,
// even if it starts the same way.
ApiResult AccountApi::localized(ApiResult result) {
    static const QString kUnknown = QStringLiteral("Unknown Error: ");
    if (!result.success && result.statusCode == 0 && result.message.startsWith(kUnknown))
        result.message = QStringLiteral("未知错误: ") + result.message.mid(kUnknown.size());
    return result;
}

// The arguments are taken by value so that the coroutine owns them: they are read only after three
// awaits, when a caller's references could be gone.
QCoro::Task<ApiResult> AccountApi::login(QString username, QString password) {
    // The process-wide identity is looked up only when a login runs without a device, so the null
    // default of the constructor costs the other calls nothing.
    DeviceIdentity& device = device_ ? *device_ : DeviceIdentity::instance();
    QString name = co_await device.getDeviceName();
    QString id = co_await device.getDeviceId();
    QString version = co_await device.clientVersion();
    RequestOptions options;
    options.skipAuth = true;
    const QString path = QStringLiteral("/api/auth/login");
    const QJsonObject body = loginBody(username, password, name, id, version);
    ApiResult result = co_await client_.post(path, body, options);
    co_return localized(std::move(result));
}

QCoro::Task<ApiResult> AccountApi::registerAccount(QJsonObject body) {
    RequestOptions options;
    options.skipAuth = true;
    const QString path = QStringLiteral("/api/auth/register");
    ApiResult result = co_await client_.post(path, body, options);
    co_return localized(std::move(result));
}

QCoro::Task<ApiResult> AccountApi::deleteAccountRequest(QString password) {
    const QString path = QStringLiteral("/api/auth/delete-account");
    const QJsonObject body{{QStringLiteral("password"), password}};
    const RequestOptions options;
    ApiResult result = co_await client_.del(path, body, options);
    co_return localized(std::move(result));
}

// Every key is written on each call, with null for a field not set. An empty string is not the
// same as an unset field: a bio of "" is sent as "", an unset one as null.
QJsonObject AccountApi::profileUpdateBody(const ProfileChange& change) {
    const auto textOrNull = [](const std::optional<QString>& v) {
        return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
    };
    return QJsonObject{
        {QStringLiteral("displayName"), textOrNull(change.displayName)},
        {QStringLiteral("gender"),
         change.gender ? QJsonValue(*change.gender) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("bio"), textOrNull(change.bio)},
        {QStringLiteral("avatarUrl"), textOrNull(change.avatarUrl)},
        {QStringLiteral("momentsBgUrl"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("momentsVisibility"), QJsonValue(QJsonValue::Null)}};
}

QCoro::Task<ApiResult> AccountApi::updateProfile(ProfileChange change) {
    const QString path = QStringLiteral("/api/user/update");
    const QJsonObject body = profileUpdateBody(change);
    const RequestOptions options;
    ApiResult result = co_await client_.post(path, body, options);
    co_return localized(std::move(result));
}

}  // namespace zelvora
