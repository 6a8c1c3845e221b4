#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>
#include <tl/expected.hpp>

#include "moments/moment_records.h"
#include "moments/moments_api.h"

namespace zelvora {
class ApiClient;
class UploadService;
}  // namespace zelvora

namespace zelvora::moments {

// The client of the app server's moments interface. Stateless: every call
// stands alone. Every operation but the two timeline reads and the upload
// logs its failure and returns its failure value; none throws.
class MomentService : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    // `uploads` may be null: the process-wide upload service is used.
    explicit MomentService(ApiClient& api, UploadService* uploads = nullptr,
                           QObject* parent = nullptr);
    static MomentService& instance();

    ApiClient& api() const { return api_; }

    // Badge.
    [[nodiscard]] QCoro::Task<qint64> getMomentsUnreadCount();
    [[nodiscard]] QCoro::Task<qint64> getMomentsLatestTimestamp();
    QCoro::Task<void> clearMomentsUnreadCount();

    // Posts: "Error loading timeline: ..." / "Error loading user moments: ...".
    [[nodiscard]] QCoro::Task<tl::expected<MomentPage, QString>> fetchTimeline(int page);
    [[nodiscard]] QCoro::Task<tl::expected<QList<Moment>, QString>> fetchUserMoments(QString userId,
                                                                                     int page = 0);

    // Cover: read past the shared response cache, so a changed cover shows.
    [[nodiscard]] QCoro::Task<std::optional<QString>> getMyCoverUrl(QString userId);
    [[nodiscard]] QCoro::Task<bool> updateMyCoverUrl(QString url);

    // Privacy.
    [[nodiscard]] QCoro::Task<RelationSetting> getRelationSetting(QString targetUserId);
    [[nodiscard]] QCoro::Task<bool> updateRelationSetting(QString targetUserId, bool hideMyMoments,
                                                          bool hideHisMoments);
    [[nodiscard]] QCoro::Task<bool> updateGlobalPrivacy(QString momentsVisibility);

    // Publishing: the new post's id, or none. `location` is sent only when
    // given; `visibilityType` is "public" or "private".
    [[nodiscard]] QCoro::Task<std::optional<QString>> publishMoment(
        QString content, std::optional<QJsonObject> location, QJsonArray medias,
        QString visibilityType);

    // Interactions. An empty id sends nothing and gives false.
    [[nodiscard]] QCoro::Task<bool> addComment(QString momentId, QString content,
                                               std::optional<QString> replyToUserId = {});
    [[nodiscard]] QCoro::Task<bool> deleteComment(QString commentId);
    [[nodiscard]] QCoro::Task<bool> deleteMoment(QString momentId);
    [[nodiscard]] QCoro::Task<bool> likeMoment(QString momentId);
    [[nodiscard]] QCoro::Task<bool> unlikeMoment(QString momentId);

    // One picture into the "images" folder: its URL, or the upload's error
    // text ("上传失败" when it has none).
    [[nodiscard]] QCoro::Task<tl::expected<QString, QString>> uploadImageFile(QString path);

    static QString uploadFailedText();  // "上传失败"

private:
    ApiClient& api_;
    UploadService* uploads_;
};

}  // namespace zelvora::moments
