/*
 * Uploads a file by one of three roads and reports the outcome as an UploadResult. uploadFile
 * picks the road: through the app server in the China region, otherwise straight to presigned
 * addresses, in one PUT for small files and in parts for larger ones. The roads are free
 * coroutines that hold an UploadGuard instead of the service, since the service may be destroyed
 * while they wait. They look at the guard's stop token after awaiting a request and at gone()
 * before using the API client.
 */
#include "net/upload_service.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "net/api_client.h"
#include "net/http_transport.h"
#include "net/server_node.h"
#include "net/upload_mime.h"
#include "net/upload_thumbnail.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace zelvora {
namespace {
// QStringLiteral trips GCC 12 inside coroutine expressions.
QString txtInUploadService(const char* utf8) {
    return QString::fromUtf8(utf8);
}

const QString kPresign = txtInUploadService("[PRESIGN]");
const QString kMultipart = txtInUploadService("[MULTIPART]");
const QString kServer = txtInUploadService("[SERVER]");

// The clock turns the nominal delay into the real one, so waits between attempts follow the same
// clock as the rest of the program.
QCoro::Task<void> pause(int nominalMs) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(Clock::current().delayMs(nominalMs)));
}

// The user text of a failed transfer.
QString failureText(const NetResponse& r, bool userCancelled) {
    // Cancellation comes first, so a request that broke off because of it is not shown as a
    // network error.
    if (userCancelled || r.error == HttpErrorKind::Cancelled) return UploadService::cancelledText();
    if (r.error == HttpErrorKind::Other && !r.hasAnswer())
        return txtInUploadService("上传失败: ") + r.errorText;
    return r.errorText.isEmpty() ? txtInUploadService("网络错误") : r.errorText;
}

// Tells whether the server replied with a 2xx status. That is separate from success: a 2xx reply
// can still carry a refusal, which the server road does not retry.
bool answered(const ApiResult& r) {
    return r.statusCode >= 200 && r.statusCode < 300;
}

QString messageOr(const ApiResult& r, const QString& fallback) {
    return r.message.isEmpty() ? fallback : r.message;
}

// What an upload holds instead of the service: whether the service is still
// there, the client it may call, and one token that stops the upload when its
// caller cancels or the service goes. Every await of an upload is followed by
// a look at it.
struct UploadGuard {
    // Shared with the service, whose destructor sets it to false; the upload can read it after the
    // service is gone.
    std::shared_ptr<const bool> serviceAlive;
    // Becomes null by itself when the client is destroyed, so it has to be tested before a call
    // and again after an await.
    QPointer<ApiClient> api;
    CancelToken stop;

    bool gone() const { return !*serviceAlive || !api; }
};

// Does nothing without a client, an upload id or a key, so failure paths can call it without
// checking first.
void sendAbort(ApiClient* api, const QString& uploadId, const QString& key) {
    if (!api || uploadId.isEmpty() || key.isEmpty()) return;
    logLine(kMultipart, txtInUploadService("Aborting upload: key=") + key);
    // Not awaited; its failure is of no interest.
    api->post(
        txtInUploadService("/api/upload/multipart/abort"),
        QJsonObject{{txtInUploadService("key"), key}, {txtInUploadService("uploadId"), uploadId}});
}

// Shared by a multipart upload and its part tasks; part tasks still running
// after a failure keep it alive until they end.
class MultipartRun : public QObject {
    Q_OBJECT
public:
    HttpTransport client;
    QString path;
    qint64 size = 0;
    // Number of parts; fractions has one slot for each, indexed from 0.
    int count = 0;
    QStringList urls;
    CancelToken partsAbort;    // cancels every part request still in flight
    bool serviceGone = false;  // no retries, no pauses: the part ends now
    UploadService::Progress progress;
    // The share sent of each part, from 0 to 1, written by the progress handlers and averaged in
    // report.
    std::vector<double> fractions;
    // Filled in the order the parts finish, not by part number.
    QList<QJsonObject> results;
    // The first failure wins; later ones, often just the echo of the cancellation it caused, are
    // not recorded.
    std::optional<NetResponse> failure;
    int inFlight = 0;
    // Set when the upload has its outcome, so that progress from parts still winding down no
    // longer reaches the caller.
    bool finished = false;
    // The scheduler awaits `changed` through a queued connection that must
    // fire once per wait: a second queued emission would reach a finished awaiter.
    bool waiting = false;

    // Clearing the flag before the signal makes a second part that ends in the same moment return
    // early, so one wait gets one emission.
    void wake() {
        if (!waiting) return;
        waiting = false;
        Q_EMIT changed();
    }

    // The mean over the parts: with three parts at 1.0, 0.5 and 0.0 the caller sees 0.5. The top
    // is held at 0.99 because the completing call is still to come.
    void report() {
        if (finished || !progress || count == 0) return;
        double sum = 0;
        for (double f : fractions) sum += f;
        progress(std::clamp(sum / count, 0.0, 0.99));
    }
Q_SIGNALS:
    void changed();
};

struct PartOutcome {
    bool ok = false;
    QJsonObject part;
    NetResponse failure;
};

struct PartBytes {
    QByteArray bytes;
    QString error;
};

// Runs on a worker thread and opens a file of its own, so parts read at the same time do not move
// each other's position. Errors come back as text in the result.
PartBytes readPart(const QString& path, qint64 offset, qint64 length) {
    PartBytes out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        out.error = file.errorString();
        return out;
    }
    out.bytes.resize(length);
    // Fewer bytes than asked for, for instance because the file shrank after its size was taken,
    // is an error: a short part would not match the announced length.
    if (file.read(out.bytes.data(), length) != length) {
        out.error =
            file.errorString().isEmpty() ? txtInUploadService("short read") : file.errorString();
        out.bytes.clear();
    }
    return out;
}

// Sends part index, counted from 0, and tries again after a failure. The shared pointer is taken
// by value so the run outlives this coroutine even when uploadMultipart has already returned.
QCoro::Task<PartOutcome> runPart(std::shared_ptr<MultipartRun> run, int index) {
    PartOutcome out;
    if (run->partsAbort.isCancelled()) {
        out.failure.error = HttpErrorKind::Cancelled;
        co_return out;
    }
    const qint64 offset = qint64(index) * UploadService::kPartSize;
    // The last part may be shorter. With part size P and a file of 2P + 5 bytes, index 2 starts at
    // 2P and has length 5.
    const qint64 length = qMin(run->size, offset + UploadService::kPartSize) - offset;
    // A part is read off the UI thread: ten megabytes are a visible stall there.
    PartBytes read;
    {
        QFuture<PartBytes> reading = QtConcurrent::run(&readPart, run->path, offset, length);
        read = co_await reading;
    }
    if (!read.error.isEmpty()) {
        out.failure.error = HttpErrorKind::Other;
        out.failure.errorText = read.error;
        co_return out;
    }
    // Read once and shared by the attempts, so a retry does not go back to the disk.
    const QByteArray bytes = std::move(read.bytes);
    for (int n = 1; n <= UploadService::kAttempts; ++n) {
        NetResponse r;
        // Looked at before each attempt, so that a cancellation during the read or a pause sends
        // no further request.
        if (run->partsAbort.isCancelled()) {
            r.error = HttpErrorKind::Cancelled;
            r.errorText = txtInUploadService("cancelled");
        } else {
            NetRequest req;
            req.method = "PUT";
            req.url = run->urls.value(index);
            req.body = bytes;
            req.options.connectTimeoutMs = 120'000;
            req.options.sendTimeoutMs = 600'000;
            req.options.receiveTimeoutMs = 600'000;
            req.options.headers.append({QByteArray("Content-Length"), QByteArray::number(length)});
            req.options.cancel = run->partsAbort;
            // Held weakly: the request's reply keeps its options until it is
            // deleted, and a reply holding the last share of the run would
            // delete the run's network client (its own parent) from inside
            // its own destructor.
            req.options.onSendProgress = [weak = std::weak_ptr<MultipartRun>(run), index](
                                             qint64 sent, qint64 total) {
                const std::shared_ptr<MultipartRun> run = weak.lock();
                if (!run) return;
                run->fractions[size_t(index)] = double(sent) / double(total);
                run->report();
            };
            // A new attempt starts from nothing, so the total may step back after a failed one.
            run->fractions[size_t(index)] = 0;
            r = co_await run->client.send(std::move(req));
            if (r.ok()) {
                out.ok = true;
                // Part numbers start at 1. The etag comes from the storage's reply and is sent
                // back in the completing call, where it identifies the stored part.
                out.part =
                    QJsonObject{{txtInUploadService("partNumber"), index + 1},
                                {txtInUploadService("etag"), QString::fromUtf8(r.header("etag"))}};
                co_return out;
            }
        }
        // The caller gets the error of the last attempt, not of the first.
        if (n == UploadService::kAttempts || run->serviceGone) {
            out.failure = r;
            co_return out;
        }
        logLine(kMultipart, txtInUploadService("Part %1 attempt %2 failed: %3")
                                .arg(index + 1)
                                .arg(n)
                                .arg(r.errorText));
        // The wait grows with the attempt: nominally 500 ms after the first, 1000 ms after the
        // second.
        co_await pause(n * 500);
    }
    co_return out;
}

// Declared here because uploadFile calls the three roads before their definitions further down.
QCoro::Task<UploadResult> uploadDirect(UploadGuard guard, QString category, QString path,
                                       qint64 size, UploadService::Progress progress);
QCoro::Task<UploadResult> uploadMultipart(UploadGuard guard, QString category, QString path,
                                          qint64 size, UploadService::Progress progress);
QCoro::Task<UploadResult> uploadViaServer(UploadGuard guard, QString category, QString path,
                                          UploadService::Progress progress);

}  // namespace

UploadService::UploadService(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

UploadService::~UploadService() {
    *alive_ = false;
    // The flag above has to be false first: the cancelled handler in uploadMultipart reads it to
    // tell the end of the service from a caller's cancellation.
    teardown_.cancel();
}

// Allocated and not deleted, so the destructor does not run at process exit, when other globals
// may already be gone.
UploadService& UploadService::instance() {
    static UploadService* service = new UploadService(ApiClient::instance());
    return *service;
}

QString UploadService::cancelledText() {
    return txtInUploadService("上传已取消");
}

// Members are read before the first await and not after it. From there on the chosen road works
// with its own copies of the arguments and the guard.
QCoro::Task<UploadResult> UploadService::uploadFile(QString category, QString path,
                                                    std::optional<CancelToken> cancel,
                                                    Progress progress) {
    UploadGuard guard{alive_, &api_, {}};
    // One token gathers both reasons to stop, the service's end and the caller's cancellation, so
    // the roads have a single thing to test.
    guard.stop.follow(teardown_);
    if (cancel) guard.stop.follow(*cancel);
    // The roads below are free of the service: it may go at any await.
    if (RegionConfig::instance().isChinaRegion())
        co_return co_await uploadViaServer(guard, category, path, progress);
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        co_return UploadResult::failed(txtInUploadService("无法读取文件: ") + info.fileName());
    // Measured once; the length header, the number of parts and their offsets derive from this
    // value.
    const qint64 size = info.size();
    // A file of exactly kPartSize bytes still goes out in one PUT; one byte more makes it a
    // multipart upload.
    if (size > kPartSize) co_return co_await uploadMultipart(guard, category, path, size, progress);
    co_return co_await uploadDirect(guard, category, path, size, progress);
}

void UploadService::abortMultipartUpload(const QString& uploadId, const QString& key) {
    sendAbort(&api_, uploadId, key);
}

namespace {

// Asks the app server for presigned addresses, PUTs the file to the first, then the thumbnail to
// the second if one was offered. The file decides success; a thumbnail that cannot be made or
// stored is just logged.
QCoro::Task<UploadResult> uploadDirect(UploadGuard guard, QString category, QString path,
                                       qint64 size, UploadService::Progress progress) {
    const QString cancelled = UploadService::cancelledText();
    const QString extension = uploadExtension(path);
    const QString contentType = mimeTypeForExtension(extension);
    RequestOptions presignOptions;
    presignOptions.cancel = guard.stop;
    QJsonObject presignBody;
    presignBody.insert(txtInUploadService("extension"), extension);
    presignBody.insert(txtInUploadService("category"), category);
    presignBody.insert(txtInUploadService("contentType"), contentType);
    // The client is reached through a pointer that may have become null, so this test has to come
    // directly before the call.
    if (guard.gone()) co_return UploadResult::failed(cancelled);
    ApiResult presign;
    presign = co_await guard.api->post(txtInUploadService("/api/upload/direct/presign"),
                                       presignBody, presignOptions);
    // The token also follows the service's teardown, so this covers a service that went away
    // during the request.
    if (guard.stop.isCancelled()) co_return UploadResult::failed(cancelled);
    if (!presign.success)
        co_return UploadResult::failed(messageOr(presign, txtInUploadService("获取上传地址失败")));
    const QJsonObject data = presign.data.toObject();
    const QJsonValue putUrl = data.value(txtInUploadService("putUrl"));
    const QJsonValue fileUrl = data.value(txtInUploadService("fileUrl"));
    // Both are needed: putUrl is where the bytes go, fileUrl is what the caller gets back.
    if (!putUrl.isString() || !fileUrl.isString())
        co_return UploadResult::failed(txtInUploadService("获取上传地址失败"));
    const QString thumbPutUrl = data.value(txtInUploadService("thumbnailPutUrl")).toString();
    const QString thumbUrl = data.value(txtInUploadService("thumbnailUrl")).toString();
    // The server decides whether a thumbnail is wanted by giving an address for it; a missing
    // field reads as empty text.
    const bool withThumb = !thumbPutUrl.isEmpty();

    // The thumbnail is made while the picture goes out, not after it.
    // The closure stays out of the co_await operand: GCC 12 destroys such
    // temporaries twice.
    QFuture<std::optional<QByteArray>> making;
    if (withThumb) making = QtConcurrent::run(&makeThumbnailBytes, path, extension);

    HttpTransport client;
    QFile file(path);
    for (int n = 1; n <= UploadService::kAttempts; ++n) {
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
            co_return UploadResult::failed(txtInUploadService("上传失败: ") + file.errorString());
        // A failed attempt may have consumed part of the file, so each one starts from the
        // beginning.
        file.seek(0);
        NetRequest req;
        req.method = "PUT";
        req.url = putUrl.toString();
        req.bodyDevice = &file;
        req.options.connectTimeoutMs = 120'000;
        req.options.sendTimeoutMs = 300'000;
        req.options.receiveTimeoutMs = 300'000;
        req.options.headers = {{QByteArray("Content-Type"), contentType.toUtf8()},
                               {QByteArray("Content-Length"), QByteArray::number(size)}};
        req.options.cancel = guard.stop;
        req.options.onSendProgress = [progress, withThumb](qint64 sent, qint64 total) {
            if (!progress) return;
            const double f = double(sent) / double(total);
            // With a thumbnail to follow, the file fills the first nine tenths: half sent shows as
            // 0.45, without a thumbnail as 0.5. 1.0 is kept for the finished upload.
            progress(withThumb ? std::clamp(f * 0.9, 0.0, 0.9) : std::clamp(f, 0.0, 0.99));
        };
        const NetResponse r = co_await client.send(std::move(req));
        if (r.ok()) break;
        if (guard.stop.isCancelled() || n == UploadService::kAttempts)
            co_return UploadResult::failed(failureText(r, guard.stop.isCancelled()));
        logLine(kPresign, txtInUploadService("PUT attempt %1 failed: %2").arg(n).arg(r.errorText));
        co_await pause(n * 500);
        // The pause does not watch the token, so a cancellation during it is noticed here, before
        // another PUT starts.
        if (guard.stop.isCancelled()) co_return UploadResult::failed(cancelled);
    }
    file.close();

    // Stays false when the thumbnail fails, and the result then carries no thumbnail address. When
    // the server offered no address to PUT one to, its thumbnailUrl is passed on as it came.
    bool thumbStored = false;
    if (withThumb) {
        const std::optional<QByteArray> thumb = co_await making;
        if (guard.stop.isCancelled()) co_return UploadResult::failed(cancelled);
        if (!thumb) {
            logLine(kPresign, txtInUploadService("Thumbnail upload failed: no thumbnail"));
        } else {
            // Sent in a single attempt, unlike the file.
            NetRequest req;
            req.method = "PUT";
            req.url = thumbPutUrl;
            req.body = *thumb;
            req.options.connectTimeoutMs = 120'000;
            req.options.sendTimeoutMs = 300'000;
            req.options.receiveTimeoutMs = 300'000;
            req.options.headers = {
                {QByteArray("Content-Type"), thumbnailContentType(extension).toUtf8()},
                {QByteArray("Content-Length"), QByteArray::number(thumb->size())}};
            req.options.cancel = guard.stop;
            const NetResponse r = co_await client.send(std::move(req));
            // A cancellation at this point still makes the whole upload count as cancelled,
            // although the file itself has been stored.
            if (guard.stop.isCancelled()) co_return UploadResult::failed(cancelled);
            thumbStored = r.ok();
            if (!thumbStored)
                logLine(kPresign, txtInUploadService("Thumbnail upload failed: ") + r.errorText);
        }
        if (progress) progress(0.99);
    }
    if (progress) progress(1.0);
    UploadResult result;
    result.success = true;
    result.url = fileUrl.toString();
    // A thumbnail address is only worth handing out when its bytes were stored.
    if (!withThumb || thumbStored) result.thumbnailUrl = thumbUrl.isEmpty() ? QString() : thumbUrl;
    co_return result;
}

// Starts a multipart upload on the app server, sends the parts to their presigned addresses a few
// at a time, then asks the server to put them together. This coroutine is the scheduler; runPart
// does the sending, and the two meet in the shared MultipartRun.
QCoro::Task<UploadResult> uploadMultipart(UploadGuard guard, QString category, QString path,
                                          qint64 size, UploadService::Progress progress) {
    constexpr qint64 kPartSize = UploadService::kPartSize;
    const QString cancelled = UploadService::cancelledText();
    const QString extension = uploadExtension(path);
    // Rounds up: with part size P, 2P bytes make 2 parts and 2P + 1 bytes make 3.
    const int count = int((size + kPartSize - 1) / kPartSize);
    RequestOptions initOptions;
    initOptions.cancel = guard.stop;
    QJsonObject initBody;
    initBody.insert(txtInUploadService("extension"), extension);
    initBody.insert(txtInUploadService("category"), category);
    initBody.insert(txtInUploadService("contentType"), mimeTypeForExtension(extension));
    initBody.insert(txtInUploadService("fileSize"), size);
    initBody.insert(txtInUploadService("partSize"), kPartSize);
    if (guard.gone()) co_return UploadResult::failed(cancelled);
    ApiResult init;
    init = co_await guard.api->post(txtInUploadService("/api/upload/multipart/init"), initBody,
                                    initOptions);
    if (guard.stop.isCancelled()) co_return UploadResult::failed(cancelled);
    if (!init.success)
        co_return UploadResult::failed(messageOr(init, txtInUploadService("初始化失败")));
    const QJsonObject data = init.data.toObject();
    const QString uploadId = data.value(txtInUploadService("uploadId")).toString();
    const QString key = data.value(txtInUploadService("key")).toString();

    auto run = std::make_shared<MultipartRun>();
    run->path = path;
    run->size = size;
    run->count = count;
    run->progress = progress;
    run->fractions.assign(size_t(count), 0.0);
    for (const QJsonValue& v : data.value(txtInUploadService("presignedUrls")).toArray())
        run->urls.append(v.toString());
    // The parts have a token of their own so that fail can stop them without marking the upload as
    // cancelled; failureText looks at guard.stop to tell the two apart.
    run->partsAbort.follow(guard.stop);
    // The service is going: parts stop without their pauses and retries.
    QObject::connect(guard.stop.notifier(), &CancelSignal::cancelled, run.get(),
                     [run = run.get(), alive = guard.serviceAlive] {
                         if (!*alive) run->serviceGone = true;
                     });

    // The common way out once the server has opened the upload: silence progress, stop the parts,
    // tell the server to drop what it has, and build the result.
    auto fail = [&](const QString& text) {
        run->finished = true;
        run->partsAbort.cancel();  // stop the parts still in flight before aborting
        // Sent while the client is there, also when the service is gone.
        sendAbort(guard.api, uploadId, key);
        return UploadResult::failed(text);
    };

    // Tested before a part starts, so an index below count has an address. Surplus addresses are
    // ignored.
    if (run->urls.size() < count) {
        co_return fail(txtInUploadService("上传失败: ") +
                       txtInUploadService("missing part addresses"));
    }

    int next = 0;
    for (;;) {
        // Tops the running parts up to the limit; after a failure no new ones start.
        while (!run->failure && run->inFlight < UploadService::kMaxPartsInFlight && next < count) {
            // Counted before the start because a part that finds the token cancelled ends at once,
            // and its continuation lowers the count again.
            ++run->inFlight;
            // The returned task is dropped on purpose: a QCoro task starts immediately and runs on
            // without its handle. The continuation holds the run, so it can record an outcome
            // after the scheduler has left.
            runPart(run, next++).then([run](PartOutcome outcome) {
                --run->inFlight;
                if (outcome.ok)
                    run->results.append(outcome.part);
                else if (!run->failure)
                    run->failure = outcome.failure;
                run->wake();
            });
        }
        // Ends on the first failure, without waiting for the other parts, or when none is left to
        // start or finish.
        if (run->failure || (run->inFlight == 0 && next >= count)) break;
        // Set just before the await with no suspension in between, so a part cannot finish
        // unnoticed. A part that ended during the loop above found it false and was seen by the
        // test instead.
        run->waiting = true;
        co_await qCoro(run.get(), &MultipartRun::changed);
    }
    if (run->failure) co_return fail(failureText(*run->failure, guard.stop.isCancelled()));

    // Parts finish in any order, for example 2, 1, 3; the completing call lists them by rising
    // number.
    std::sort(run->results.begin(), run->results.end(),
              [](const QJsonObject& a, const QJsonObject& b) {
                  return a.value(txtInUploadService("partNumber")).toInt() <
                         b.value(txtInUploadService("partNumber")).toInt();
              });
    QJsonArray parts;
    for (const QJsonObject& p : run->results) parts.append(p);
    RequestOptions completeOptions;
    completeOptions.cancel = guard.stop;
    QJsonObject completeBody;
    completeBody.insert(txtInUploadService("key"), key);
    completeBody.insert(txtInUploadService("uploadId"), uploadId);
    completeBody.insert(txtInUploadService("parts"), parts);
    if (guard.gone()) co_return fail(cancelled);
    ApiResult complete;
    complete = co_await guard.api->post(txtInUploadService("/api/upload/multipart/complete"),
                                        completeBody, completeOptions);
    // From here a failure has to abort too, since the parts are stored but not put together.
    if (guard.stop.isCancelled()) co_return fail(cancelled);
    if (!answered(complete)) co_return fail(messageOr(complete, txtInUploadService("网络错误")));
    // A 2xx reply that refuses returns its message without the abort call.
    if (!complete.success)
        co_return UploadResult::failed(messageOr(complete, txtInUploadService("完成上传失败")));
    run->finished = true;
    if (progress) progress(1.0);
    const QJsonObject done = complete.data.toObject();
    UploadResult result;
    result.success = true;
    // The address is taken from data when present there, otherwise from the top level of the
    // reply.
    result.url = done.contains(txtInUploadService("url"))
                     ? done.value(txtInUploadService("url")).toString()
                     : complete.body.value(txtInUploadService("url")).toString();
    const QString thumb = done.value(txtInUploadService("thumbnailUrl")).toString();
    if (!thumb.isEmpty()) result.thumbnailUrl = thumb;
    co_return result;
}

// Sends the file as a form to the app server, which stores it. A reply outside 2xx is tried again;
// a 2xx reply ends the loop even when it refuses, and that refusal is handled after it.
QCoro::Task<UploadResult> uploadViaServer(UploadGuard guard, QString category, QString path,
                                          UploadService::Progress progress) {
    const QString cancelled = UploadService::cancelledText();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        co_return UploadResult::failed(txtInUploadService("无法读取文件: ") + info.fileName());
    const QString contentType = mimeTypeForExtension(uploadExtension(path));
    const QString fileName = info.fileName();
    ApiResult answer;
    for (int n = 1; n <= UploadService::kAttempts; ++n) {
        // Every attempt sends a form of its own.
        auto makeForm = [path, fileName, contentType, category]() -> QHttpMultiPart* {
            auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            QHttpPart filePart;
            QString safeName = fileName;
            // A quote would end the quoted file name early in the header: a"b.png is sent as
            // a_b.png.
            safeName.replace(QLatin1Char('"'), QLatin1Char('_'));
            filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                               QString(txtInUploadService("form-data; name=\"file\"; filename=\"") +
                                       safeName + QLatin1Char('"')));
            filePart.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
            // The form owns the file, so the device stays there while the form is being sent and
            // is deleted with it.
            auto* file = new QFile(path, form);
            file->open(QIODevice::ReadOnly);
            filePart.setBodyDevice(file);
            form->append(filePart);
            QHttpPart categoryPart;
            categoryPart.setHeader(QNetworkRequest::ContentDispositionHeader,
                                   txtInUploadService("form-data; name=\"category\""));
            categoryPart.setBody(category.toUtf8());
            form->append(categoryPart);
            return form;
        };
        RequestOptions options;
        // 30 minutes to send and 10 to receive, as the whole file travels in one request.
        options.sendTimeoutMs = 30 * 60'000;
        options.receiveTimeoutMs = 10 * 60'000;
        options.cancel = guard.stop;
        options.onSendProgress = [progress](qint64 sent, qint64 total) {
            if (progress) progress(std::clamp(double(sent) / double(total), 0.0, 0.99));
        };
        if (guard.gone()) co_return UploadResult::failed(cancelled);
        answer = co_await guard.api->postForm(txtInUploadService("/api/upload"), makeForm, options);
        if (guard.stop.isCancelled()) co_return UploadResult::failed(cancelled);
        // The remaining lines of the loop deal with a failed attempt.
        if (answered(answer)) break;
        if (n == UploadService::kAttempts)
            co_return UploadResult::failed(messageOr(answer, txtInUploadService("网络错误")));
        logLine(kServer,
                txtInUploadService("Upload attempt %1 failed: %2").arg(n).arg(answer.message));
        co_await pause(n * 500);
        if (guard.stop.isCancelled()) co_return UploadResult::failed(cancelled);
    }
    if (!answer.success)
        co_return UploadResult::failed(messageOr(answer, txtInUploadService("上传失败")));
    // Reported after the server has accepted the file; the handler above stops at 0.99.
    if (progress) progress(1.0);
    const QJsonObject data = answer.data.toObject();
    UploadResult result;
    result.success = true;
    result.url = data.value(txtInUploadService("url")).toString();
    const QString thumb = data.value(txtInUploadService("thumbnailUrl")).toString();
    if (!thumb.isEmpty()) result.thumbnailUrl = thumb;
    co_return result;
}

}  // namespace

}  // namespace zelvora

#include "upload_service.moc"
