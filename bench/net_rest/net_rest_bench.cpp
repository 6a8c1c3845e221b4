// REST client hot paths against the devserver over loopback (the server runs
// on its own thread): cached and uncached GET round trips, the cache lookup
// itself, and a 200 MB multipart upload beside `curl -T` of the same file to
// the same server.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <future>

#include "dev_server.h"
#include "net/api_client.h"
#include "net/http_transport.h"
#include "net/net_settings.h"
#include "net/response_cache.h"
#include "net/upload_service.h"

namespace {

using namespace zelvora;

// One devserver shared by the whole process. It is built and run on its own thread, while the
// benchmarks read these fields from the main thread. The strings are written before the promise is
// fulfilled and not changed afterwards, so they need no lock; the arrival time changes later and
// is therefore atomic.
struct Server {
    QString baseUrl;
    QString origin;
    QString token;
    QString userId;
    QThread* thread = nullptr;
    // Points to a local variable of the thread's function, so it is valid only until that function
    // returns.
    QEventLoop* loop = nullptr;
    // When the last multipart "complete" call arrived (ms on `since`).
    QElapsedTimer since;
    // Stays -1 until a first "complete" call arrives. It is written on the server thread and read
    // on the main thread.
    std::atomic<qint64> completeArrivedMs{-1};

    static Server& get() {
        // The static initializer runs once, on the first call, and the object is not deleted
        // afterwards.
        static Server* s = [] {
            auto* out = new Server;
            std::promise<void> ready;
            // The server is constructed inside the thread so that it belongs to it and its socket
            // events are handled by the loop below, even while the main thread blocks.
            out->thread = QThread::create([out, &ready] {
                DevServer server;
                server.setRecording(false);
                // Returning instead would leave the promise unfulfilled and the caller waiting
                // forever.
                if (!server.start()) std::abort();
                out->baseUrl = server.baseUrl();
                out->origin = server.origin();
                out->userId = server.addUser(QStringLiteral("bench"), QStringLiteral("pw"));
                out->token = server.issueToken(out->userId);
                // Has to start before the handler below and the callers read it.
                out->since.start();
                QObject::connect(&server, &DevServer::requestReceived, &server,
                                 [out](const QString&, const QString& path) {
                                     if (path.endsWith(QLatin1String("/multipart/complete")))
                                         out->completeArrivedMs = out->since.elapsed();
                                 });
                QEventLoop loop;
                out->loop = &loop;
                ready.set_value();
                loop.exec();
            });
            out->thread->start();
            // Waits for the fields to be filled; `ready` is captured by reference, so this
            // function must not return earlier.
            ready.get_future().get();
            return out;
        }();
        return *s;
    }
};

// The first call also starts the server. Every REST and upload benchmark shares this client, so
// cached responses and connection state carry over from one to the next.
ApiClient& client() {
    static ApiClient* api = [] {
        auto* a = new ApiClient(Server::get().baseUrl);
        a->setToken(Server::get().token);
        return a;
    }();
    return *api;
}

void BM_RestGetCached(benchmark::State& state) {
    const QString path = QStringLiteral("/api/user/") + Server::get().userId;  // max-age=60
    // Done outside the timed loop so that filling the cache is not measured. Google Benchmark may
    // call the function several times to settle the iteration count, and each call repeats this
    // step.
    QCoro::waitFor(client().get(path));
    for (auto _ : state) {
        const ApiResult r = QCoro::waitFor(client().get(path));
        if (!r.success) state.SkipWithError("request failed");
    }
    // kIsRate divides by the measured time: 5000 iterations in 0.5 s are reported as 10000 per
    // second.
    state.counters["round_trips_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time, because part of the work happens on the server's thread and this thread's CPU time
// would miss it.
BENCHMARK(BM_RestGetCached)->UseRealTime();

void BM_RestGetUncached(benchmark::State& state) {
    for (auto _ : state) {
        const ApiResult r = QCoro::waitFor(client().get(QStringLiteral("/api/friend/requests")));
        if (!r.success) state.SkipWithError("request failed");
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RestGetUncached)->UseRealTime();

void BM_ResponseCacheLookupHit(benchmark::State& state) {
    ResponseCache cache;
    NetResponse r;
    r.status = 200;
    r.body = QByteArray(2048, 'x');
    r.headers = {{"Cache-Control", "max-age=60"}, {"ETag", "\"e\""}};
    for (int i = 0; i < 1000; ++i)
        cache.store(QStringLiteral("https://h/appserver/api/user/%1").arg(i), r);
    // Must match one of the keys stored above exactly; 500 lies in the middle of 0 to 999.
    const QString url = QStringLiteral("https://h/appserver/api/user/500");
    for (auto _ : state) benchmark::DoNotOptimize(cache.lookup(url));
}
BENCHMARK(BM_ResponseCacheLookupHit);

void BM_Upload200MB(benchmark::State& state) {
    // A multiple of the 1 MiB block, so the loop below writes exactly 200 blocks. With another
    // size the file would be shorter than the Content-Length and the rates assume.
    constexpr qint64 kSize = 200LL * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        // The inner scope closes the file, which flushes it before the upload opens the same path.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, 'z');
        for (qint64 i = 0; i < kSize / block.size(); ++i) {
            // Changes one more byte per block and keeps the earlier changes: block 3 starts with
            // bytes 0, 1, 2, 3 and continues with 'z'.
            block[int(i % block.size())] = char(i);
            f.write(block);
        }
    }
    UploadService uploads(client());
    double clientSeconds = 0;
    double partsSeconds = 0;  // init and every part, up to the "complete" call
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Read from the server's timer, so it can be subtracted from completeArrivedMs. A start at
        // 1200 and an arrival at 3200 give 2.0 s, or 100 MB/s.
        const qint64 startedMs = Server::get().since.elapsed();
        const UploadResult r = QCoro::waitFor(uploads.uploadFile(QStringLiteral("files"), path));
        clientSeconds = t.elapsed() / 1000.0;
        partsSeconds = (Server::get().completeArrivedMs - startedMs) / 1000.0;
        if (!r.success) state.SkipWithError(r.error.toUtf8().constData());
    }
    state.counters["client_MB_per_s"] = (kSize / 1048576.0) / clientSeconds;
    // Without a "complete" call during this upload the difference is not positive, for example -1
    // - 1200, and the counter is left out.
    if (partsSeconds > 0) state.counters["parts_MB_per_s"] = (kSize / 1048576.0) / partsSeconds;

    // The same bytes through curl, one PUT to a presigned address of the same server.
    const ApiResult presign = QCoro::waitFor(client().post(
        QStringLiteral("/api/upload/direct/presign"),
        QJsonObject{{QStringLiteral("extension"), QStringLiteral("bin")},
                    {QStringLiteral("category"), QStringLiteral("files")},
                    {QStringLiteral("contentType"), QStringLiteral("application/octet-stream")}}));
    // A reply without this field gives an empty string, which skips both comparisons below.
    const QString putUrl = presign.data.toObject().value(QStringLiteral("putUrl")).toString();

    // Our HTTP client alone, streaming the file in one PUT as curl does below:
    // separates the transport from the multipart protocol and the server's work.
    if (!putUrl.isEmpty()) {
        HttpTransport transport;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        NetRequest req;
        req.method = "PUT";
        req.url = putUrl;
        // The request holds a plain pointer, so the file has to stay open until waitFor returns.
        req.bodyDevice = &file;
        req.options.headers = {{"Content-Type", "application/octet-stream"},
                               {"Content-Length", QByteArray::number(kSize)}};
        QElapsedTimer t;
        t.start();
        const NetResponse r = QCoro::waitFor(transport.send(req));
        const double seconds = t.elapsed() / 1000.0;
        if (r.ok()) state.counters["client_single_put_MB_per_s"] = (kSize / 1048576.0) / seconds;
    }

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (!curl.isEmpty() && !putUrl.isEmpty()) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(curl, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                       QStringLiteral("-T"), path, putUrl});
        // Blocks without running this thread's event loop. That works because the server answers
        // from its own thread.
        p.waitForFinished(-1);
        const double seconds = t.elapsed() / 1000.0;
        if (p.exitCode() == 0) state.counters["curl_MB_per_s"] = (kSize / 1048576.0) / seconds;
    }
}
// Fixed at one iteration, since the counters describe a single upload and each one moves 200 MB.
BENCHMARK(BM_Upload200MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    NetSettings::setAllowInsecure(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Starts the server if no selected benchmark did, so `loop` is set in either case.
    Server& s = Server::get();
    // Queued, so the quit is handled inside exec(); a direct call made before exec() began would
    // have no effect.
    QMetaObject::invokeMethod(s.loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Lets the server be destroyed on its own thread before the application object goes away.
    s.thread->wait();
    return 0;
}
