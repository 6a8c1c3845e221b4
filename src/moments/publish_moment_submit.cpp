/*
 * Sends the form as a post. submitMoment() uploads the pictures, or the video if there are no
 * pictures, collects the URLs as media records and hands them to the service with the text, place
 * and audience. uploadMomentImages() works through its list in batches of uploadMomentFile() and
 * gives up on an error. isPublishing_ is raised before the first wait and lowered only if the page
 * is still open, so a page sends one post at a time.
 */
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPointer>
#include <vector>

#include "moments/moment_records.h"
#include "moments/moment_service.h"
#include "moments/moments_badge.h"
#include "moments/publish_moment_page.h"
#include "moments/publish_moment_texts.h"
#include "net/upload_api.h"
#include "net/upload_service.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "ui/toast.h"

namespace zelvora::moments {

// Drops whitespace-only lines at both ends but keeps inner ones and the spaces within lines: lines
// of "", " hi", "", "yo" and "" become " hi", "" and "yo". Text that is all blank gives an empty
// string.
QString PublishMomentPage::trimBlankLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty()) lines.removeFirst();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<tl::expected<QString, QString>> PublishMomentPage::uploadMomentFile(QString file,
                                                                                QString folder) {
    UploadApi api(uploads());
    const ApiResult result = co_await api.uploadToFolder(folder, file);
    if (result.success) {
        const QString url = result.data.isObject()
                                ? result.data.toObject().value(publishText("url")).toString()
                                : result.body.value(publishText("url")).toString();
        // A success without a URL falls through to the error, since the post would have nothing to
        // point to.
        if (!url.isEmpty()) co_return url;
    }
    co_return tl::unexpected(MomentService::uploadFailedText());
}

QCoro::Task<tl::expected<QStringList, QString>> PublishMomentPage::uploadMomentImages(
    QStringList files) {
    QStringList urls;
    for (qsizetype start = 0; start < files.size(); start += kUploadBatch) {
        // Each call starts its upload at once, so up to three run together while the vector holds
        // their tasks. Seven files go as 3, 3 and 1.
        std::vector<QCoro::Task<tl::expected<QString, QString>>> batch;
        for (qsizetype i = start; i < std::min(files.size(), start + kUploadBatch); ++i)
            batch.push_back(uploadMomentFile(files.at(i), publishText("images")));
        // All of a batch settle before the outcome is read, so no upload of
        // this batch is still running when the next one starts or this ends.
        QList<tl::expected<QString, QString>> done;
        // Awaited in list order, whichever upload ends first, so the URLs keep the order of the
        // files.
        for (auto& upload : batch) done.append(co_await std::move(upload));
        for (const auto& one : done) {
            if (!one) co_return tl::unexpected(one.error());
            urls.append(*one);
        }
    }
    co_return urls;
}

QCoro::Task<void> PublishMomentPage::submitMoment() {
    if (isPublishing_) co_return;
    if (text_->toPlainText().trimmed().isEmpty() && !hasMomentMedia()) {
        showToast(this, publishText("不能发表空白动态"), ui::AppToastType::warning);
        co_return;
    }
    QPointer<PublishMomentPage> self(this);
    isPublishing_ = true;
    refreshRows();
    MomentService& moments = service();
    Preferences* prefs =
        ctx_.prefs ? ctx_.prefs : (Preferences::isOpen() ? &Preferences::instance() : nullptr);
    std::optional<QString> failure;
    QJsonArray medias;
    if (!images_.isEmpty()) {
        logLine(publishTag(), publishText("开始上传 %1 张图片...").arg(images_.size()));
        // The list is passed by value, so removing or moving pictures during the upload does not
        // change what this post carries.
        const auto urls = co_await uploadMomentImages(images_);
        if (!urls) {
            failure = publishText("图片上传失败，请检查网络连接");
        } else {
            for (int i = 0; i < urls->size(); ++i)
                medias.append(
                    MomentMedia{urls->at(i), publishText("IMAGE"), i, std::nullopt}.toJson());
        }
    } else if (videoFile_) {
        logLine(publishTag(), publishText("开始上传视频..."));
        // Copied before the wait, as setVideo() can replace or clear the member while the video
        // uploads.
        const std::optional<QString> coverPath = videoCoverPath_;
        const auto video = co_await uploadMomentFile(*videoFile_, publishText("videos"));
        if (!video) {
            failure = publishText("视频上传失败，请检查网络连接");
        } else {
            std::optional<QString> thumb;
            if (coverPath) {
                logLine(publishTag(), publishText("开始上传视频封面..."));
                // A failed cover is only logged; the video still goes out, without a thumbnail.
                const auto cover = co_await uploadMomentFile(*coverPath, publishText("images"));
                if (cover)
                    thumb = *cover;
                else
                    logLine(publishTag(), publishText("视频封面上传失败: ") + cover.error());
            }
            medias.append(MomentMedia{*video, publishText("VIDEO"), 0, thumb}.toJson());
        }
    }
    if (!failure && self) {
        logLine(publishTag(), publishText("调用发布API, medias=%1, visibility=%2")
                                  .arg(medias.size())
                                  .arg(visibilityName(visibility_)));
        // Text, place and audience are read after the uploads, so edits made in the meantime go
        // into the post.
        const QString content = trimBlankLines(text_->toPlainText());
        const std::optional<QJsonObject> place =
            location_ ? std::optional<QJsonObject>(location_->toJson()) : std::nullopt;
        const auto id =
            co_await moments.publishMoment(content, place, medias, visibilityName(visibility_));
        if (!id || id->isEmpty()) {
            failure = publishText("发表失败，请稍后重试");
        } else if (self && !ended_) {
            showToast(this, publishText("发表成功"), ui::AppToastType::success);
            if (prefs) co_await markMomentsViewed(moments, *prefs);
            if (!self) co_return;
            isPublishing_ = false;
            refreshRows();
            close(true);
            co_return;
        }
    }
    if (!self || ended_) co_return;
    if (failure) showToast(this, withoutExceptionWord(*failure), ui::AppToastType::error);
    // The form keeps its content for another try, which uploads everything again because the URLs
    // were held only in this call.
    isPublishing_ = false;
    refreshRows();
}

}  // namespace zelvora::moments
