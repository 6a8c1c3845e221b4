// Moments hot paths beside their floors in the same run: one timeline page of
// 10 posts with 20 comments each read into records (floor: QJsonDocument
// parsing the same bytes alone), and the 30 cached posts read from a real
// store file (floor: the same rows as maps, without the records).
//
// Before those, the feed itself against the devserver (on a thread of its
// own) holding 1,000 posts with 1-9 distinct pictures each: the first cached
// screen (30 posts) from opening to painted, beside the sqlite3 shell reading
// the same 30 rows; then the 1,000 posts scrolled to the end in 16 ms frame
// slots with a cold and then a warm picture cache, beside a bare QListView of
// the same rows scrolled the same way; and the process's memory around it.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QProcess>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "moments/moment_records.h"
#include "moments/moment_service.h"
#include "moments/moments_cache_table.h"
#include "moments/moments_feed_page.h"
#include "net/api_client.h"
#include "platform/preferences.h"
#include "store/database_service.h"
#include "store/moments_cache_dao.h"
#include "support/bench_media.h"
#include "support/bench_views.h"
#include "support/frame_timing.h"
#include "ui/image_cache.h"
#include "ui/network_image_loader.h"

namespace {

using namespace zelvora;

// Blocks the caller until the coroutine finishes. QCoro::waitFor runs a nested event loop
// meanwhile, so queued events and replies are still delivered. A QCoreApplication must exist
// before the first call.
template <typename T>
T runMomentsBench(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
void runMomentsBench(QCoro::Task<void>&& task) {
    QCoro::waitFor(std::move(task));
}

// Builds the answer in the nesting that the record benchmark and main unwrap: data, then moments.
// Each of the 10 posts carries 20 comments, 9 pictures and one like, so a page holds 200 comments
// and 90 pictures. Changing a count changes the work of both page benchmarks alike, as they read
// the same bytes.
QByteArray timelinePage() {
    QJsonArray posts;
    for (int p = 0; p < 10; ++p) {
        QJsonArray comments;
        // Comments with c = 0, 3, ..., 18 name a user they reply to, 7 of the 20. The others carry
        // null there, so the reader meets both the present and the null case.
        for (int c = 0; c < 20; ++c)
            comments.append(QJsonObject{{"id", QStringLiteral("c%1-%2").arg(p).arg(c)},
                                        {"userId", "u2"},
                                        {"userDisplayName", QStringLiteral("评论者")},
                                        {"replyToUserId", c % 3 ? QJsonValue() : QJsonValue("u3")},
                                        {"replyToUserDisplayName", QJsonValue()},
                                        {"content", QStringLiteral("第 %1 条评论，很好看").arg(c)},
                                        {"createdAt", qint64(1'700'000'000'000) + c}});
        QJsonArray medias;
        for (int m = 0; m < 9; ++m)
            medias.append(
                QJsonObject{{"url", QStringLiteral("http://127.0.0.1/o/%1-%2.jpg").arg(p).arg(m)},
                            {"type", "IMAGE"},
                            {"sortOrder", m}});
        // createdAt falls by one per post, so m0 is the newest and m9 the oldest, and an order by
        // time is well defined within the page.
        posts.append(QJsonObject{
            {"id", QStringLiteral("m%1").arg(p)},
            {"userId", "u1"},
            {"userAvatarUrl", "http://127.0.0.1/a.jpg"},
            {"userDisplayName", QStringLiteral("作者")},
            {"content", QStringLiteral("今天天气很好，出去走走。")},
            {"visibilityType", "PUBLIC"},
            {"createdAt", qint64(1'700'000'000'000) - p},
            {"medias", medias},
            {"likes",
             QJsonArray{QJsonObject{
                 {"id", "l1"}, {"userId", "u3"}, {"userDisplayName", "L"}, {"createdAt", 1}}}},
            {"comments", comments}});
    }
    return QJsonDocument(QJsonObject{{"data", QJsonObject{{"moments", posts}, {"hasMore", true}}}})
        .toJson(QJsonDocument::Compact);
}

// The page is built once, on the first call. main calls this while filling the store, before the
// benchmarks run, so building the JSON never falls into a timed loop.
const QByteArray& pageBytes() {
    static const QByteArray bytes = timelinePage();
    return bytes;
}

// Parsing stays inside the loop on purpose: the floor below does the same parse, so the difference
// between the two is the cost of unwrapping the array and making the records.
void BM_TimelinePageRecords(benchmark::State& state) {
    for (auto _ : state) {
        const QJsonDocument doc = QJsonDocument::fromJson(pageBytes());
        auto posts = moments::momentsFromJson(
            doc.object().value("data").toObject().value("moments").toArray());
        benchmark::DoNotOptimize(posts);
    }
}
BENCHMARK(BM_TimelinePageRecords)->Unit(benchmark::kMicrosecond);

void BM_TimelinePageJsonFloor(benchmark::State& state) {
    for (auto _ : state) {
        const QJsonDocument doc = QJsonDocument::fromJson(pageBytes());
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_TimelinePageJsonFloor)->Unit(benchmark::kMicrosecond);

// main fills both before the benchmarks run, and the two cache benchmarks share them. The store's
// file lies inside the directory, so the database has to go first.
std::unique_ptr<QTemporaryDir> momentsBenchDir;
std::unique_ptr<DatabaseService> momentsBenchDb;

// Reads through the table that turns rows into records. main saves 50 posts, yet exactly 30 must
// come back; any other count, or a failed read, marks the benchmark as an error instead of
// reporting a time for the wrong work.
void BM_CachedFirstScreenRecords(benchmark::State& state) {
    moments::MomentsCacheTable table(*momentsBenchDb);
    for (auto _ : state) {
        auto posts = runMomentsBench(table.loadCachedMoments());
        if (!posts || posts->size() != 30) state.SkipWithError("cache read failed");
        benchmark::DoNotOptimize(posts);
    }
}
// Wall time is reported because the loop waits on a coroutine; time spent waiting on work
// elsewhere would not show up in this thread's CPU time.
BENCHMARK(BM_CachedFirstScreenRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

// Asks the DAO directly, bypassing MomentsCacheTable, on the same database and the same rows as
// above.
void BM_CachedFirstScreenRowsFloor(benchmark::State& state) {
    for (auto _ : state) {
        auto rows = runMomentsBench(momentsBenchDb->momentsCache().loadCachedMoments());
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_CachedFirstScreenRowsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- the feed against the devserver
// ------------------------------------------------------------------

constexpr int kFeedPosts = 1000;
constexpr int kFeedScrollStep = 200;  // pixels a frame: a brisk fling
const QSize kFeedWindow(420, 800);

// Scrolls `area` to its end, one frame slot a notch.
bench::ScrollRun scrollFeedToEnd(QAbstractScrollArea* area) {
    // Both the feed and the bare list come through here, so they get the same start and the same
    // step. Going back to the top and handling events first lets the jump settle outside the paced
    // run.
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    // The maximum is read again at each check, so a range that grows during the scroll just
    // extends the run. setValue clamps to the maximum, so the last notch lands on the end even
    // when fewer than 200 pixels remain.
    return bench::scrollPaced(
        area, [bar] { bar->setValue(bar->value() + kFeedScrollStep); },
        [bar] { return bar->value() >= bar->maximum(); });
}

// The sqlite3 shell reading the 30 newest cached rows of `file`; its wall time.
qint64 sqliteShellReadNs(const QString& file) {
    // The clock starts before the process does, so launching the shell is part of this floor. -1
    // stands for a shell that did not start, timed out, returned an error or gave too few rows.
    QElapsedTimer t;
    t.start();
    QProcess shell;
    shell.start(
        QStringLiteral("sqlite3"),
        {file, QStringLiteral("SELECT * FROM moments_cache ORDER BY created_at DESC LIMIT 30;")});
    if (!shell.waitForFinished(30'000) || shell.exitCode() != 0) return -1;
    // Taken before the output is read and counted, so the check below costs nothing in the figure.
    // The check is for at least 30 line ends, not exactly 30, since a line break inside a text
    // column adds to the count.
    const qint64 ns = t.nsecsElapsed();
    return shell.readAllStandardOutput().count('\n') >= 30 ? ns : -1;
}

int runFeedBench() {
    QTemporaryDir home;
    bench::ServerThread server;
    QString me;
    // The server's data is changed through run() rather than directly, because the server lives on
    // its own thread. `me` is filled by reference and used right after, so this relies on run()
    // returning only once the lambda is done.
    server.run([&] {
        me = server.server->userIdByName(QStringLiteral("bench"));
        const QString bob = server.server->addUser("bob", "secret-pass", QStringLiteral("鲍勃"));
        server.server->addFriendship(me, bob);
        server.server->addMoments(bob, kFeedPosts, true);
    });
    ApiClient api(server.baseUrl());
    api.setToken(server.token);
    moments::MomentService service(api);
    DatabaseService db(home.filePath(QStringLiteral("db")));
    // Selects the database of the user the server knows as `bench`. It has to come before the feed
    // pages and the cache table use `db`.
    QCoro::waitFor(db.switchUser(me));
    Preferences prefs(home.filePath(QStringLiteral("prefs.ini")), QString());
    prefs.setValue(QStringLiteral("userId"), me);
    ui::ImageCache pictures(home.filePath(QStringLiteral("images")));
    // The loader is a process-wide singleton and gets a plain pointer to a local here, so the
    // pointer is taken back at the end of this function.
    ui::NetworkImageLoader::instance().setCache(&pictures);
    ui::NetworkImageLoader::instance().clear();
    moments::MomentsFeedContext ctx;
    ctx.service = &service;
    ctx.db = &db;
    ctx.prefs = &prefs;

    // A first visit fills the cache with page 0; the next visits read it.
    {
        QWidget window;
        window.resize(kFeedWindow);
        auto* page = new moments::MomentsFeedPage(ctx, false, &window);
        page->resize(kFeedWindow);
        window.show();
        bench::waitFor([&] { return page->firstLoadDone() && page->runningRequests() == 0; });
    }
    // The cache as a later visit finds it: the 30 newest posts.
    {
        QList<moments::Moment> newest;
        // Three pages of 10 posts make the 30 that the first-screen runs wait for.
        for (int p = 0; p < 3; ++p) {
            auto answer = QCoro::waitFor(service.fetchTimeline(p));
            if (!answer)
                return std::fprintf(stderr, "timeline: %s\n", qPrintable(answer.error())), 1;
            newest += answer->moments;
        }
        moments::MomentsCacheTable table(db);
        QCoro::waitFor(table.saveCachedMoments(newest, true));
    }
    QString dbFile;
    // The service picks the file name itself, so the folder is searched for it. Should several
    // files match, the last one listed is used.
    for (const QFileInfo& f : QDir(home.filePath(QStringLiteral("db")))
                                  .entryInfoList({QStringLiteral("*.db")}, QDir::Files))
        dbFile = f.absoluteFilePath();

    // --- first cached screen: opening to the 30 cached posts painted
    std::vector<qint64> firstScreen, shellRead;
    for (int run = 0; run < 5; ++run) {
        QWidget window;
        window.resize(kFeedWindow);
        // The window is shown and its events handled before the clock starts. The time covers
        // building the page, reading the cache and painting, not creating the window.
        window.show();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        auto* page = new moments::MomentsFeedPage(ctx, false, &window);
        page->resize(kFeedWindow);
        page->show();
        bench::waitFor([&] { return page->moments().size() >= 30; }, 30'000);
        // repaint() paints at once instead of queueing an update, so the time read on the next
        // line includes the paint.
        page->repaint();
        firstScreen.push_back(t.nsecsElapsed());
        // Judged after the time is taken. If the first load is still unfinished or a request is
        // running, the 30 posts came from the cache; otherwise the run is reported as not
        // measuring it.
        const bool fromCache = page->runningRequests() > 0 || !page->firstLoadDone();
        bench::waitFor([&] { return page->firstLoadDone() && page->runningRequests() == 0; });
        if (!fromCache)
            std::printf("(run %d: the page answered before the cache was shown)\n", run);
        // Put the 30 back for the next run (the first page replaced them).
        QList<moments::Moment> newest;
        for (int p = 0; p < 3; ++p) newest += QCoro::waitFor(service.fetchTimeline(p))->moments;
        QCoro::waitFor(moments::MomentsCacheTable(db).saveCachedMoments(newest, true));
        // Runs after the 30 posts are back in the table and outside the page's timing, so the
        // shell reads the same set the page showed.
        shellRead.push_back(sqliteShellReadNs(dbFile));
    }
    std::printf("first cached screen (30 posts): p50 %6.2f ms  max %6.2f ms   target < 100 ms\n",
                bench::percentileMs(firstScreen, 0.5), bench::percentileMs(firstScreen, 1.0));
    std::printf("floor: sqlite3 shell, same 30 rows: p50 %6.2f ms  max %6.2f ms\n",
                bench::percentileMs(shellRead, 0.5), bench::percentileMs(shellRead, 1.0));

    // --- 1,000 posts scrolled
    malloc_trim(0);
    // Read right after malloc_trim has given free heap back to the system, and the second reading
    // is done the same way. Otherwise memory freed earlier but still held by the allocator would
    // blur the difference.
    const qint64 rssBefore = bench::rssBytes();
    QWidget window;
    window.resize(kFeedWindow);
    auto* page = new moments::MomentsFeedPage(ctx, false, &window);
    page->setGeometry(QRect(QPoint(), kFeedWindow));
    window.show();
    bench::waitFor([&] { return page->firstLoadDone() && page->runningRequests() == 0; });
    // The loop below gives up after 2 * 1000 / 10 = 200 calls, twice the 100 pages needed, so a
    // feed that stops growing cannot hang the run.
    QElapsedTimer loading;
    loading.start();
    // Page after page (the cached posts make the first pages add nothing new).
    for (int calls = 0; page->moments().size() < kFeedPosts && calls < 2 * kFeedPosts / 10; ++calls)
        QCoro::waitFor(page->loadMoreMoments());
    std::printf("feed: %lld posts loaded in %lld pages (%.0f ms), %d recycled cards\n",
                (long long)page->moments().size(), (long long)page->page() + 1,
                double(loading.elapsed()), page->listView()->poolSize());
    bench::runEvents(300);
    const bench::ScrollRun cold = scrollFeedToEnd(page->listView());
    bench::report("cold", cold);
    // Downloads started by the cold pass must end first, or they would run on into the warm pass
    // and be measured there.
    bench::waitFor([] { return ui::NetworkImageLoader::instance().inFlight() == 0; }, 60'000);
    const bench::ScrollRun warm = scrollFeedToEnd(page->listView());
    bench::report("warm", warm);
    bench::runEvents(300);
    malloc_trim(0);
    const qint64 rssAfter = bench::rssBytes();
    std::printf(
        "feed memory after the scroll: +%.1f MB resident (decoded pictures in memory "
        "%.1f MB, capped at %.0f MB; %d downloads)\n",
        double(rssAfter - rssBefore) / (1024.0 * 1024.0),
        double(ui::NetworkImageLoader::instance().memoryBytes()) / (1024.0 * 1024.0),
        double(ui::NetworkImageLoader::kMemoryBytes) / (1024.0 * 1024.0),
        pictures.downloadsStarted());

    // --- floor: a bare list of the same rows, same window, same notches
    QStringList rows;
    for (const moments::Moment& m : page->moments()) rows << m.userDisplayName + ": " + m.content;
    // Average height of a feed row, so the bare list is about as long and takes about as many
    // notches. For example, a scroll range of 300,000 over 1,000 posts gives 300 pixels, or 1,500
    // notches of 200. It has to be read before the page is deleted.
    const int rowHeight = std::max(
        1, page->listView()->verticalScrollBar()->maximum() / std::max(1, int(rows.size())));
    delete page;
    auto* bare = new QListView(&window);
    bare->setModel(new QStringListModel(rows, bare));
    bare->setUniformItemSizes(true);
    // By default a list view's scroll bar counts rows, so a notch of 200 would skip 200 rows. Per
    // pixel, the step means the same as in the feed.
    bare->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    bare->setStyleSheet(QStringLiteral("QListView::item { height: %1px; }").arg(rowHeight));
    bare->setGeometry(QRect(QPoint(), kFeedWindow));
    bare->show();
    bench::runEvents(300);
    bench::report("floor", scrollFeedToEnd(bare));
    std::printf("targets: p99 frame < 8 ms, no UI-thread event over 8 ms\n");
    ui::NetworkImageLoader::instance().setCache(nullptr);
    ui::NetworkImageLoader::instance().clear();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must happen before the application object is built, as Qt picks its platform plugin there. A
    // value already set is kept, so the feed can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Points the standard paths at test locations, away from the user's own data and settings.
    QStandardPaths::setTestModeEnabled(true);
    bench::TimedApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Setting the variable to any non-empty value skips the feed part. When the feed part fails,
    // the program ends before any of the registered benchmarks run.
    if (qEnvironmentVariableIsEmpty("MOMENTS_BENCH_SKIP_FEED") && runFeedBench() != 0) return 1;
    momentsBenchDir = std::make_unique<QTemporaryDir>();
    momentsBenchDb = std::make_unique<DatabaseService>(momentsBenchDir->path());
    runMomentsBench(momentsBenchDb->switchUser(QStringLiteral("bench")));
    const QJsonArray posts = QJsonDocument::fromJson(pageBytes())
                                 .object()
                                 .value("data")
                                 .toObject()
                                 .value("moments")
                                 .toArray();
    QList<moments::Moment> rows;
    // Five copies of the 10 posts make 50 rows, more than the 30 a read returns. The suffix keeps
    // ids distinct, m0-0 to m9-4; without it the copies would share ids.
    for (int copy = 0; copy < 5; ++copy)
        for (const QJsonValue& v : posts) {
            moments::Moment m = *moments::Moment::fromJson(v.toObject());
            m.id += QStringLiteral("-%1").arg(copy);
            rows.append(m);
        }
    moments::MomentsCacheTable table(*momentsBenchDb);
    runMomentsBench(table.saveCachedMoments(rows, true));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroyed here while `app` still exists and before the directory, which is removed only when
    // the globals are torn down.
    momentsBenchDb.reset();
    return 0;
}
