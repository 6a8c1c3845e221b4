// Moments hot paths beside their floors in the same run: one timeline page of
// 10 posts with 20 comments each read into records (floor: QJsonDocument
// parsing the same bytes alone), and the 30 cached posts read from a real
// store file (floor: the same rows as maps, without the records).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

#include "moments/moment_records.h"
#include "moments/moments_cache_table.h"
#include "store/database_service.h"
#include "store/moments_cache_dao.h"

namespace {

using namespace zelvora;

template <typename T>
T runMomentsBench(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
void runMomentsBench(QCoro::Task<void>&& task) {
    QCoro::waitFor(std::move(task));
}

QByteArray timelinePage() {
    QJsonArray posts;
    for (int p = 0; p < 10; ++p) {
        QJsonArray comments;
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

const QByteArray& pageBytes() {
    static const QByteArray bytes = timelinePage();
    return bytes;
}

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

std::unique_ptr<QTemporaryDir> momentsBenchDir;
std::unique_ptr<DatabaseService> momentsBenchDb;

void BM_CachedFirstScreenRecords(benchmark::State& state) {
    moments::MomentsCacheTable table(*momentsBenchDb);
    for (auto _ : state) {
        auto posts = runMomentsBench(table.loadCachedMoments());
        if (!posts || posts->size() != 30) state.SkipWithError("cache read failed");
        benchmark::DoNotOptimize(posts);
    }
}
BENCHMARK(BM_CachedFirstScreenRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CachedFirstScreenRowsFloor(benchmark::State& state) {
    for (auto _ : state) {
        auto rows = runMomentsBench(momentsBenchDb->momentsCache().loadCachedMoments());
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_CachedFirstScreenRowsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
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
    momentsBenchDb.reset();
    return 0;
}
