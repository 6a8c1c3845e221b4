// ChatMessageState: pictures, videos and files: the pickers, the drop and
// paste routes, and the upload road each of them takes.
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <QtConcurrent>

#include "messaging/chat_message_state.h"
#include "messaging/content_json.h"
#include "messaging/send_road.h"
#include "net/media_utils.h"
#include "net/upload_service.h"
#include "net/websocket_service.h"
#include "platform/clipboard_reader.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/send_temp_files.h"
#include "platform/video_probe.h"
#include "render/send_files_dialog.h"
#include "ui/enums.h"
#include "ui/network_image_loader.h"

namespace zelvora::messaging {
namespace {

const QString kMedia = QStringLiteral("[MEDIA DEBUG]");
const QString kFile = QStringLiteral("[FILE DEBUG]");
// Used twice: for the video bubble shown before the probe has answered, and as the result when the
// probe gives no size.
constexpr int kDefaultVideoWidth = 720;
constexpr int kDefaultVideoHeight = 1280;
const QString kUnreadablePick = QStringLiteral("文件不存在或无法读取");

QString flag(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Expects a path already in lower case: "clip.MP4" matches only because sendMediaMessage lowers it
// before the call.
bool hasVideoEnding(const QString& lowerPath) {
    for (const char* ending : {".mp4", ".mov", ".m4v", ".avi", ".mkv", ".3gp"})
        if (lowerPath.endsWith(QLatin1String(ending))) return true;
    return false;
}

// One decimal, in units of 1024 x 1024 bytes: 550502400 bytes give "525.0".
QString mebibytes(qint64 bytes) {
    return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 1);
}

// The part of a path after its last "/", and of that after its last "\".
QString fileNameOf(const QString& path) {
    // lastIndexOf gives -1 when the separator is missing, and adding 1 makes that 0, which keeps
    // the whole text. Both separators are tried on any platform: "a/b\c.txt" becomes "b\c.txt" and
    // then "c.txt".
    const QString afterSlash = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return afterSlash.mid(afterSlash.lastIndexOf(QLatin1Char('\\')) + 1);
}

// The first frame's size, waiting at most the probe limit; 720 x 1280 when
// there is none.
QCoro::Task<QSize> probeVideoSize(QString id, QString path) {
    const QSize fallback(kDefaultVideoWidth, kDefaultVideoHeight);
    VideoProbeJob* job = VideoProbe::current().probe(path, nullptr);
    const int limitMs = Clock::current().delayMs(ChatMessageState::kVideoProbeLimitMs);
    std::optional<VideoProbeReport> report;
    report = co_await VideoProbe::awaitReport(job, limitMs);
    // Two failures end in the same fallback. No report means the limit ran out; a report without a
    // positive width and height means the video could not be measured, and its error is logged.
    // Neither stops the send.
    if (!report) {
        logLine(kMedia, QStringLiteral("[%1] video size probe timed out; using 720x1280").arg(id));
        co_return fallback;
    }
    if (report->size.width() <= 0 || report->size.height() <= 0) {
        logLine(kMedia, QStringLiteral("Video dimension extraction failed: ") + report->error);
        co_return fallback;
    }
    co_return report->size;
}

}  // namespace

// --- pictures and videos ------------------------------------------------------------------

QCoro::Task<void> ChatMessageState::sendMediaMessage(PickedMedia item) {
    // The send goes through a bubble and a stored row that name the local file, then the upload,
    // then the socket frame and the same row again with the uploaded address. One client message
    // id ties the record, the row, the cancel token and the frame together.
    if (!alive()) co_return;
    const QString path = item.path;
    // Either sign is enough, so an item with an unknown MIME type and the ending .mkv is still
    // held to the video limit and sent as type 3.
    const bool video =
        item.mimeType.startsWith(QLatin1String("video")) || hasVideoEnding(path.toLower());
    const QFileInfo info(path);
    // A file gone since it was picked, dropped or pasted is not sent.
    if (!info.isFile()) co_return;
    // A file of exactly the limit still passes; the tests refuse only what is larger.
    const qint64 size = info.size();
    if (video && size > kMaxVideoBytes) {
        showToast(QStringLiteral("视频大小 ") + mebibytes(size) +
                      QStringLiteral("MB 超过限制（最大500MB），请压缩后重新发送"),
                  int(ui::AppToastType::error));
        send_temp::release(path);
        co_return;
    }
    if (!video && size > kMaxImageBytes) {
        showToast(QStringLiteral("图片大小 ") + mebibytes(size) +
                      QStringLiteral("MB 超过限制（最大10MB），请压缩后重新发送"),
                  int(ui::AppToastType::error));
        // A picture pasted by handlePaste lives in a temporary file. No later step sees a refused
        // one, so it has to be released on this way out, as on the other early exits below.
        send_temp::release(path);
        co_return;
    }
    const QString id = WebSocketService::newClientMessageId();
    if (!conversationId_ || !alive()) {
        send_temp::release(path);
        co_return;
    }
    // Holds what the rest of the send needs apart from the state: the conversation id, the sync
    // service and the row store. That lets the upload finish and its row be updated after the chat
    // has been closed.
    const SendRoad road = sendRoad();
    const int type = video ? 3 : 1;
    // From here on `this` may be gone after any wait: only `road` reaches it.
    double width = 0;
    double height = 0;
    std::optional<QString> thumbnail;
    if (video) {
        // The video bubble appears at once with the default size, because measuring and the
        // thumbnail may each take up to the probe limit. The real size replaces it further down.
        const QString local = ContentJson()
                                  .text(QStringLiteral("url"), path)
                                  .integer(QStringLiteral("width"), kDefaultVideoWidth)
                                  .integer(QStringLiteral("height"), kDefaultVideoHeight)
                                  .str();
        store::Message record = unconfirmedRecord(id, local, 3, QStringLiteral("处理中..."));
        record.uploadProgress = 0.0;
        mergeMessages({record});
        notify();
        bumpListVersion();
        // The payload is empty as there is no frame yet. The row is stored before the first wait,
        // so the send is on record whatever happens to the chat during the upload.
        road.saveRow(id, local, 3, QString());
        const qint64 ms = Clock::current().nowMs();
        QSize probed;
        probed = co_await probeVideoSize(id, path);
        width = probed.width();
        height = probed.height();
        // The name is taken first, exclusively, in the app's own folder: two
        // videos prepared in one millisecond never share a thumbnail.
        const std::optional<QString> reserved =
            send_temp::create(QString(), ms, QStringLiteral("_thumb.jpg"));
        try {
            bool made = false;
            if (reserved) {
                const QString thumbPath = *reserved;
                const int limitMs = Clock::current().delayMs(kVideoProbeLimitMs);
                made = co_await VideoProbe::current().generateThumbnail(thumbPath, path, limitMs);
            }
            // Success alone is not enough: the name was reserved before anything was drawn into
            // it, so a size above zero is asked as well.
            if (made && QFileInfo(*reserved).size() > 0) {
                thumbnail = *reserved;
                debugLine(kMedia,
                          QStringLiteral("[%1] Desktop native thumbnail: %2").arg(id, *reserved));
            } else {
                debugLine(kMedia, QStringLiteral("[%1] Native thumbnail not available").arg(id));
            }
        } catch (const std::exception& e) {
            debugLine(kMedia, QStringLiteral("[%1] Desktop thumbnail generation failed: %2")
                                  .arg(id, QString::fromUtf8(e.what())));
        }
        // A reserved name that got no picture is given back. The video then goes without a
        // thumbnail.
        if (reserved && !thumbnail) send_temp::release(*reserved);
        // A closed chat only skips the bubble here. The row of the video is already stored, so the
        // upload goes on.
        if (road.live()) {
            ContentJson probedContent;
            probedContent.text(QStringLiteral("url"), path)
                .real(QStringLiteral("width"), width)
                .real(QStringLiteral("height"), height);
            if (thumbnail) probedContent.text(QStringLiteral("thumbnail"), *thumbnail);
            const QString text = probedContent.str();
            // The record may have left the list meanwhile. replaceByClientMessageId tells whether
            // it found one, and the view is notified only then.
            if (road.state->replaceByClientMessageId(id, [&](store::Message& m) {
                    m.content = text;
                    m.time = QStringLiteral("上传中...");
                }))
                road.state->notify();
        }
    } else {
        // The size from the header, off the UI thread: a picture is never
        // decoded whole here, and one without a decoder (HEIC) goes as 0 x 0.
        QSize dims;
        // The path is captured by value because the lambda runs on another thread. A size that
        // cannot be read is invalid and leaves width and height at 0.
        QFuture<QSize> header = QtConcurrent::run([path] { return QImageReader(path).size(); });
        dims = co_await header;
        if (dims.isValid()) {
            width = dims.width();
            height = dims.height();
        }
        // Unlike a video, a picture has neither record nor row at this point, so a chat closed
        // during the header read ends the send without a trace and only the temporary file has to
        // be released.
        if (!road.live()) {
            send_temp::release(path);
            co_return;
        }
        const QString local = ContentJson()
                                  .text(QStringLiteral("url"), path)
                                  .real(QStringLiteral("width"), width)
                                  .real(QStringLiteral("height"), height)
                                  .str();
        store::Message record = unconfirmedRecord(id, local, 1, QStringLiteral("上传中..."));
        record.uploadProgress = 0.0;
        mergeMessages({record});
        notify();
        bumpListVersion();
        road.saveRow(id, local, 1, QString());
    }

    // Asks the road anew at each call, so a log line tells the state of that moment and not that
    // of the start.
    const auto disposedFlag = [&road] { return flag(!road.live()); };
    debugLine(kMedia, QStringLiteral("[%1] START type=%2 path=%3 isDisposed=%4")
                          .arg(id, video ? QStringLiteral("video") : QStringLiteral("image"), path,
                               disposedFlag()));
    // Filed under the message id until done() takes it out. The thumbnail upload further down runs
    // under the same token as the video itself.
    CancelToken cancel;
    if (road.live()) road.state->uploadCancelTokens_.insert(id, cancel);
    // Tests that the state still exists, not that it is live: a disposed state that is not yet
    // deleted has its entries removed too. Every way out from here on has to pass through it, and
    // so the early return below calls it itself.
    const auto done = [&road, id] {
        if (!road.state) return;
        road.state->uploadCancelTokens_.remove(id);
        road.state->progressStamps_.remove(id);
    };
    try {
        // The progress callback gets its own guarded pointer, since the upload may report after
        // the chat is gone.
        const QPointer<ChatMessageState> state = road.state;
        // Arguments are named first: temporaries inside a co_await
        // expression are destroyed twice by GCC 12.
        const QString category = video ? QStringLiteral("videos") : QStringLiteral("images");
        const UploadService::Progress progress = [state, id](double fraction) {
            if (state) state->updateUploadProgress(id, fraction);
        };
        UploadResult result;
        result = co_await uploads().uploadFile(category, path, cancel, progress);
        debugLine(kMedia, QStringLiteral("[%1] uploadResult success=%2 url=%3 isDisposed=%4")
                              .arg(id, flag(result.success), result.url, disposedFlag()));
        // A success without an address counts as failed, because there would be nothing to put
        // into the message.
        if (!result.success || result.url.isEmpty()) {
            debugLine(kMedia,
                      QStringLiteral("[%1] UPLOAD_FAILED — error=%2").arg(id, result.error));
            if (road.live())
                road.state->showToast(
                    uploadErrorText(result.error.isEmpty() ? QStringLiteral("上传失败")
                                                           : result.error),
                    int(ui::AppToastType::error));
            // The row is marked even when the chat is closed. loadLocalMessages finds it on the
            // next opening and starts no timeout for it. The local file is not released here, as
            // the failed row still names it.
            road.setRowStatus(id, store::PendingMessage::kFailed);
            if (road.state) road.state->markRecordFailed(id, true);
            done();
            co_return;
        }
        const QString url = result.url;
        if (!video) {
            // The bubble shows the picture from these bytes, not a download.
            // Copied off the UI thread: writing ten megabytes there is a stall.
            try {
                bool kept = false;
                const QString jpg = QStringLiteral("jpg");
                kept = co_await ui::NetworkImageLoader::instance().putFile(url, path, jpg);
                // Turns a plain false into the same path as a thrown error. A picture that could
                // not be cached is still sent, and the catch only logs.
                if (!kept) throw std::runtime_error("file not readable");
            } catch (const std::exception& e) {
                logLine(kMedia, QStringLiteral("Failed to cache uploaded file: ") +
                                    QString::fromUtf8(e.what()));
            }
        }
        std::optional<QString> thumbnailUrl;
        if (video && thumbnail) {
            debugLine(kMedia, QStringLiteral("[%1] uploading thumbnail...").arg(id));
            try {
                UploadResult thumb;
                const QString images = QStringLiteral("images");
                const QString thumbPath = *thumbnail;
                // No progress callback is given, so the progress shown for the video does not
                // start over. A failed thumbnail leaves thumbnailUrl empty and does not fail the
                // message.
                thumb = co_await uploads().uploadFile(images, thumbPath, cancel);
                debugLine(
                    kMedia,
                    QStringLiteral("[%1] thumbResult success=%2").arg(id, flag(thumb.success)));
                if (thumb.success && !thumb.url.isEmpty()) thumbnailUrl = thumb.url;
            } catch (const std::exception& e) {
                logLine(QStringLiteral("[ChatMedia]"),
                        QStringLiteral("缩略图上传失败: ") + QString::fromUtf8(e.what()));
            }
        }
        ContentJson content;
        content.text(QStringLiteral("url"), url)
            .real(QStringLiteral("width"), width)
            .real(QStringLiteral("height"), height);
        if (video) {
            // Only an uploaded thumbnail: a local path means nothing to the peer.
            if (thumbnailUrl) content.text(QStringLiteral("thumbnail"), *thumbnailUrl);
        } else {
            content.text(QStringLiteral("thumbnailUrl"), fittedImageUrl(url));
        }
        const QString contentText = content.str();
        debugLine(kMedia, QStringLiteral("[%1] WS sendChatMessage convId=%2 contentType=%3 "
                                         "isDisposed=%4")
                              .arg(id, road.conversationId)
                              .arg(type)
                              .arg(disposedFlag()));
        // The bubble is switched to the uploaded address before the frame goes out, so the record
        // and the message sent carry the same content.
        if (road.live() && road.state->replaceByClientMessageId(
                               id, [&](store::Message& m) { m.content = contentText; }))
            road.state->notify();
        // The session can end during the upload. Throwing leads to the catch below, which marks
        // the row and the record as failed.
        if (!road.sync) throw std::runtime_error("session ended");
        const QString payload =
            road.sync->socket()
                .sendChatMessage(road.conversationId, contentText, std::nullopt, type, id)
                .payload;
        // Written under the same id as the first row, now with the uploaded content and the
        // payload of the frame just sent.
        road.saveRow(id, contentText, type, payload);
        // The frame and its row name the uploaded copies: a pasted picture
        // and a thumbnail the app made are no longer needed.
        send_temp::release(path);
        if (thumbnail) send_temp::release(*thumbnail);
        // Asked once and kept: there is no wait between here and the log line, so the value holds
        // for both.
        const bool live = road.live();
        if (live) {
            road.state->clearUploadProgress(id);
            // From here the message waits for its confirmation. The timeout starts after the
            // upload, so a slow transfer does not use it up.
            road.state->startSendTimeout(id);
        }
        debugLine(
            kMedia,
            QStringLiteral("[%1] DONE — pending saved, timeout started=%2").arg(id, flag(live)));
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        logLine(kMedia,
                QStringLiteral("[%1] EXCEPTION — %2 isDisposed=%3").arg(id, error, disposedFlag()));
        // Comes before the test for a live chat, because the stored row must show the failure even
        // if no bubble is left to show it.
        road.setRowStatus(id, store::PendingMessage::kFailed);
        if (road.live()) {
            road.state->markRecordFailed(id, true);
            road.state->showToast(uploadErrorText(error), int(ui::AppToastType::error));
        }
    }
    // Reached after success and after an exception alike; the failed upload above has already
    // called it and returned.
    done();
}

// --- files -------------------------------------------------------------------------------------

QCoro::Task<void> ChatMessageState::sendFileMessage(QString path) {
    // isFile is false for folders as well as for missing files, so a dropped folder is passed over
    // without a message.
    const QFileInfo info(path);
    if (!info.isFile()) co_return;
    const QString name = fileNameOf(path);
    const qint64 size = info.size();
    co_await sendFilePath(path, name, size);
}

QCoro::Task<void> ChatMessageState::sendFilePath(QString path, QString name, qint64 size) {
    if (!alive()) co_return;
    // Exactly the limit still passes. The check comes before an id is made, so a refused file
    // leaves neither bubble nor row.
    if (size > maxFileSendBytes) {
        showToast(QStringLiteral("文件大小不能超过 20GB"));
        co_return;
    }
    const QString id = WebSocketService::newClientMessageId();
    if (!conversationId_ || !alive()) co_return;
    // There has been no wait so far, which is why this function uses its own members directly up
    // to the upload. After that only the road may reach the state.
    const SendRoad road = sendRoad();
    const QString local = ContentJson()
                              .text(QStringLiteral("url"), path)
                              .text(QStringLiteral("name"), name)
                              .integer(QStringLiteral("size"), size)
                              .str();
    store::Message record = unconfirmedRecord(id, local, 4, QStringLiteral("上传中..."));
    record.uploadProgress = 0.0;
    mergeMessages({record});
    notify();
    bumpListVersion();
    road.saveRow(id, local, 4, QString());
    const auto disposedFlag = [&road] { return flag(!road.live()); };
    debugLine(kFile, QStringLiteral("[%1] START path=%2 name=%3 size=%4 isDisposed=%5")
                         .arg(id, path, name)
                         .arg(size)
                         .arg(disposedFlag()));
    CancelToken cancel;
    // Set without asking whether the state is live, unlike in sendMediaMessage, since nothing has
    // been awaited yet.
    uploadCancelTokens_.insert(id, cancel);
    try {
        const QPointer<ChatMessageState> state = road.state;
        UploadResult result;
        const QString category = QStringLiteral("files");
        const UploadService::Progress progress = [state, id](double fraction) {
            if (state) state->updateUploadProgress(id, fraction);
        };
        result = co_await uploads().uploadFile(category, path, cancel, progress);
        debugLine(kFile, QStringLiteral("[%1] uploadResult success=%2 isDisposed=%3")
                             .arg(id, flag(result.success), disposedFlag()));
        if (!result.success || result.url.isEmpty()) {
            debugLine(kFile, QStringLiteral("[%1] UPLOAD_FAILED — error=%2").arg(id, result.error));
            // A refused upload is thrown rather than handled here, so it shares the catch below
            // with a lost session and other errors. The detail goes to the log, while the toast
            // has a fixed text.
            throw std::runtime_error(
                (result.error.isEmpty() ? QStringLiteral("上传文件失败") : result.error)
                    .toStdString());
        }
        // Only the address changes from the local content. Name and size stay those taken before
        // the upload, so the peer sees the original file name and not one the server may have
        // given.
        const QString content = ContentJson()
                                    .text(QStringLiteral("url"), result.url)
                                    .text(QStringLiteral("name"), name)
                                    .integer(QStringLiteral("size"), size)
                                    .str();
        debugLine(kFile, QStringLiteral("[%1] WS sendChatMessage convId=%2 isDisposed=%3")
                             .arg(id, road.conversationId, disposedFlag()));
        if (!road.sync) throw std::runtime_error("session ended");
        const QString payload =
            road.sync->socket()
                .sendChatMessage(road.conversationId, content, std::nullopt, 4, id)
                .payload;
        road.saveRow(id, content, 4, payload);
        const bool live = road.live();
        if (live) {
            road.state->clearUploadProgress(id);
            road.state->startSendTimeout(id);
        }
        debugLine(
            kFile,
            QStringLiteral("[%1] DONE — pending saved, timeout started=%2").arg(id, flag(live)));
    } catch (const std::exception& e) {
        logLine(kFile, QStringLiteral("[%1] EXCEPTION — %2 isDisposed=%3")
                           .arg(id, QString::fromUtf8(e.what()), disposedFlag()));
        // As with media, the row is marked first and without regard to the chat; the bubble and
        // the toast follow only if it is still live.
        road.setRowStatus(id, store::PendingMessage::kFailed);
        if (road.live()) {
            road.state->markRecordFailed(id, true);
            road.state->showToast(QStringLiteral("上传文件失败"));
        }
    }
    // No branch of the try returns early, so this cleanup runs for success and failure. It asks
    // for an existing state, not a live one.
    if (road.state) {
        road.state->uploadCancelTokens_.remove(id);
        road.state->progressStamps_.remove(id);
    }
}

// --- pickers
// ---------------------------------------------------------------------------------------

QCoro::Task<void> ChatMessageState::pickAndSendFile(QWidget* dialogParent) {
    if (!alive()) co_return;
    const QPointer<ChatMessageState> self(this);
    QStringList picked;
    picked = co_await SendPickers::current().pickFiles(dialogParent);
    // The dialog can stay open longer than the chat, so the state is tested before the result is
    // used. An empty result sends nothing and says nothing.
    if (!self || !self->alive() || picked.isEmpty()) co_return;
    // What the user just chose and cannot be read is said, not skipped.
    const qsizetype chosen = picked.size();
    // However many files cannot be read, one toast is shown: of 5 chosen with 2 unreadable, 3 are
    // sent. If none is left, the list of sends is empty and runInGroups ends at once.
    picked.removeIf([](const QString& path) {
        const QFileInfo info(path);
        return !info.isFile() || !info.isReadable();
    });
    if (picked.size() < chosen) self->showToast(kUnreadablePick);
    // Each file on its own message, three uploads at a time, as dropped files go.
    QList<std::function<QCoro::Task<void>()>> sends;
    for (const QString& path : picked) {
        const QString name = fileNameOf(path);
        const qint64 size = QFileInfo(path).size();
        // A function and not a task goes into the list, because a task would start its upload
        // right here. runInGroups calls it when its group has its turn, and by then the state may
        // be gone, hence the test.
        sends.append([self, path, name, size]() -> QCoro::Task<void> {
            if (self) co_await self->sendFilePath(path, name, size);
        });
    }
    co_await self->runInGroups(std::move(sends));
}

QCoro::Task<void> ChatMessageState::pickAndSendMedia(QWidget* dialogParent) {
    if (!alive()) co_return;
    const QPointer<ChatMessageState> self(this);
    QList<PickedMedia> picked;
    picked = co_await SendPickers::current().pickMedia(dialogParent, kMaxMediaPicks);
    if (!self || !self->alive() || picked.isEmpty()) co_return;
    // The limit already went to the picker and is enforced again on what it returned. The cut
    // keeps the first items and comes before unreadable ones are removed, so an unreadable file
    // uses up a place.
    if (picked.size() > kMaxMediaPicks) picked.resize(kMaxMediaPicks);
    // What the user just chose and cannot be read is said, not skipped.
    const qsizetype chosen = picked.size();
    picked.removeIf([](const PickedMedia& m) {
        const QFileInfo info(m.path);
        return !info.isFile() || !info.isReadable();
    });
    if (picked.size() < chosen) self->showToast(kUnreadablePick);
    if (picked.isEmpty()) co_return;
    // The picker's own test: MIME type, or the two endings as picked.
    const auto isVideo = [](const PickedMedia& m) {
        return m.mimeType.startsWith(QLatin1String("video")) ||
               m.path.endsWith(QLatin1String(".mp4")) || m.path.endsWith(QLatin1String(".mov"));
    };
    const auto firstVideo = std::find_if(picked.begin(), picked.end(), isVideo);
    // A video among several picks is sent alone: of picture, video, video only the second item
    // goes, and the picture is dropped as well. A single video skips this branch and takes the
    // common way below.
    if (firstVideo != picked.end() && picked.size() > 1) {
        self->showToast(QStringLiteral("视频只能单独发送，已发送第一个视频"));
        co_await self->sendMediaMessage(*firstVideo);
        co_return;
    }
    QList<std::function<QCoro::Task<void>()>> sends;
    for (const PickedMedia& item : picked)
        sends.append([self, item]() -> QCoro::Task<void> {
            if (self) co_await self->sendMediaMessage(item);
        });
    co_await self->runInGroups(std::move(sends));
}

// The list is taken by value and must live in this frame: the lambdas are coroutines that read
// their captures out of the function objects stored here, so these have to outlast the tasks made
// from them.
QCoro::Task<void> ChatMessageState::runInGroups(QList<std::function<QCoro::Task<void>()>> sends) {
    // Groups of three: the sends of a group run together, the next group
    // starts when all of them have ended. Only the local list is used here.
    for (qsizetype i = 0; i < sends.size(); i += kUploadsAtOnce) {
        std::vector<QCoro::Task<void>> group;
        // The bound cuts the last group short: 7 sends at three a time run as 3, 3 and 1.
        for (qsizetype j = i; j < std::min<qsizetype>(i + kUploadsAtOnce, sends.size()); ++j)
            group.push_back(sends[j]());
        // The tasks already run when the waiting begins, so awaiting them in order does not put
        // them one behind the other; it takes as long as the slowest.
        for (QCoro::Task<void>& task : group) co_await std::move(task);
    }
}

// --- drop and paste ------------------------------------------------------------------------------

void ChatMessageState::onFilesDropped(const QList<QUrl>& urls, QWidget* dialogParent) {
    QStringList paths;
    // Addresses that are not local files, such as a link dragged from a browser, are left out.
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    if (paths.isEmpty() || !alive()) return;
    // The task goes on after this handler returns. It takes the paths by value, so it does not
    // depend on the local list.
    [[maybe_unused]] auto detached = sendDroppedFiles(paths, dialogParent);
}

QCoro::Task<void> ChatMessageState::sendDroppedFiles(QStringList paths, QWidget* dialogParent) {
    const QPointer<ChatMessageState> self(this);
    std::optional<QStringList> confirmed;
    confirmed = co_await render::confirmDroppedFiles(dialogParent, paths);
    // No answer from the dialog and an empty list both mean that nothing is sent. What goes on is
    // the confirmed list, not the one dropped.
    if (!self || !self->alive() || !confirmed || confirmed->isEmpty()) co_return;
    co_await self->attachDroppedFiles(*confirmed);
}

QCoro::Task<void> ChatMessageState::attachDroppedFiles(QStringList paths) {
    const QPointer<ChatMessageState> self(this);
    QList<std::function<QCoro::Task<void>()>> sends;
    for (const QString& path : paths) {
        if (isImagePath(path) || isVideoPath(path)) {
            // The MIME type only marks the kind, as sendMediaMessage looks at no more than its
            // "video" beginning. A .mov file may thus carry video/mp4 and still goes out as type
            // 3.
            const PickedMedia item{path, isVideoPath(path) ? QStringLiteral("video/mp4")
                                                           : QStringLiteral("image/jpeg")};
            sends.append([self, item]() -> QCoro::Task<void> {
                if (self) co_await self->sendMediaMessage(item);
            });
        } else {
            sends.append([self, path]() -> QCoro::Task<void> {
                if (self) co_await self->sendFileMessage(path);
            });
        }
    }
    // Three uploads at a time, as picks go: a drop of fifty files does not
    // start fifty uploads at once.
    co_await runInGroups(std::move(sends));
}

// The clipboard is tried as picture, then files, then text, and the first that holds something
// ends the search. A clipboard with both a picture and a text sends the picture and inserts
// nothing.
void ChatMessageState::handlePaste(QWidget* dialogParent,
                                   std::function<void(const QString&)> insertPastedText) {
    if (!alive()) return;
    try {
        const ClipboardReader& clipboard = ClipboardReader::current();
        const QByteArray png = clipboard.imagePng();
        if (!png.isEmpty()) {
            // The upload works on a path, so the bytes are written to a temporary file first.
            // sendMediaMessage takes over its release.
            const std::optional<QString> path = send_temp::create(
                QStringLiteral("paste_"), Clock::current().nowMs(), QStringLiteral(".png"), png);
            if (!path) throw std::runtime_error("cannot write the pasted picture");
            [[maybe_unused]] auto detached =
                sendMediaMessage(PickedMedia{*path, QStringLiteral("image/png")});
            return;
        }
        const QStringList files = clipboard.filePaths();
        if (!files.isEmpty()) {
            // Pasted files take the same road as dropped ones, including the confirmation dialog.
            [[maybe_unused]] auto detached = sendDroppedFiles(files, dialogParent);
            return;
        }
        const QString text = clipboard.text();
        // The callback may be empty, and calling an empty std::function would throw.
        if (!text.isEmpty() && insertPastedText) insertPastedText(text);
    } catch (const std::exception& e) {
        // Catches what goes wrong while reading the clipboard or writing the temporary file.
        // Errors inside the detached sends stay in their tasks and do not arrive here.
        logLine(QStringLiteral("[PASTE]"),
                QStringLiteral("Error handling paste: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace zelvora::messaging
