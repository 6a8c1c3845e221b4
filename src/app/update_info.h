#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvora {
class ApiClient;
}

namespace zelvora::app {

// The version check's answer.
struct UpdateInfo {
    bool hasUpdate = false;
    bool forceUpdate = false;
    std::optional<QString> latestVersion;
    std::optional<qint64> buildNumber;
    std::optional<QString> downloadUrl;
    std::optional<QString> releaseNotes;

    // Reads "hasUpdate", "forceUpdate" (booleans), "latestVersion",
    // "downloadUrl", "releaseNotes", "currentVersion" (texts, the last not
    // kept) and "buildNumber" (a whole number); an absent or null key takes
    // its default. Any of them holding another JSON type voids the answer.
    [[nodiscard]] static std::optional<UpdateInfo> fromJson(const QJsonObject& json);

    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// The text the version check sends: version + "+" + build number.
[[nodiscard]] QString clientVersionText();

// GET "/api/open/version/check" with "platform" "macos" and "version". A 200
// with a body gives the answer of its "data" (or of the body itself without
// one) when that is an object; anything else, failures included, gives
// nothing, silently.
[[nodiscard]] QCoro::Task<std::optional<UpdateInfo>> checkForUpdate(ApiClient& api);

}  // namespace zelvora::app
