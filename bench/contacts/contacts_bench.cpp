// The contacts with 5,000 friends (Chinese and Latin names mixed), each
// figure beside its floor in the same run:
//   grouping into letter sections with pinyin, cold (every character new to
//   the dictionary) and warm, beside ICU's transliteration of the same names
//   alone;
//   one search after the debounce over the 5,000 entries;
//   scrolling the tab through the 5,000 rows a 16 ms frame slot at a time,
//   every frame timed (p50/p99), beside a bare QListView of the same rows;
//   the tab's memory with the 5,000 friends, above the tab without friends;
//   an incremental sync of the 5,000 in pages of 50 from the local devserver,
//   beside 100 bare GETs of the same pages (the sqlite3-shell insert of the
//   5,000 rows is timed by sqlite_floor.sh on the file this bench keeps).
// ZELVORA_BENCH_KEEP=<folder> keeps the store file there.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "contacts/contact_entries.h"
#include "contacts/contact_list_view.h"
#include "contacts/contact_sync_service.h"
#include "contacts/contacts_tab.h"
#include "contacts/pinyin.h"
#include "contacts/placeholder_avatar.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "platform/preferences.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "support/bench_main.h"
#include "support/bench_views.h"
#include "support/frame_timing.h"
#include "support/scroll_counters.h"
#include "sync/sync_service.h"
#include "ui/network_image_loader.h"

using namespace zelvora;
using bench::percentileMs;
using bench::rssBytes;
using bench::runEvents;
using bench::waitFor;
using bench::windowOf;

namespace {

constexpr int kFriends = 5000;

// Names as a contact list has them: two and three character Chinese names
// from common surnames and given-name characters, and Latin nicknames.
QStringList mixedNames() {
    // Built on the first call and shared afterwards, so the benchmarks and their floors work on
    // the same names in the same order.
    static const QStringList names = [] {
        const QString surnames = QStringLiteral(
            "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾萧田董袁潘于蒋蔡余杜叶"
            "程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾"
            "毛郝龚邵万钱严覃武戴莫孔向汤");
        const QString given = QStringLiteral(
            "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉萍红娥玲芬芳燕彩春菊兰凤洁梅琳素"
            "云莲真环雪荣爱妹霞香月莺媛艳瑞凡佳嘉琼勤珍贞莉桂娣叶璧璐娅琦晶妍茜秋珊莎锦黛青倩婷姣婉"
            "娴瑾颖露瑶怡婵雁蓓纨仪荷丹蓉眉君琴蕊薇菁梦岚苑婕馨瑗琰韵融园艺咏卿聪澜纯毓悦昭冰爽琬茗"
            "羽希宁欣飘育滢馥筠柔竹霭凝晓欢霄枫芸菲寒伊亚宜可姬舒影荔枝思丽");
        const QStringList latin{"alice",  "Bob",   "carol", "Dave",    "erin",   "frank",  "Grace",
                                "heidi",  "ivan",  "Judy",  "mallory", "Niaj",   "olivia", "peggy",
                                "Rupert", "sybil", "trent", "Uma",     "victor", "Walter", "xena",
                                "yara",   "zoe",   "1st",   "_tmp",    "Ωmega"};
        QStringList out;
        out.reserve(kFriends);
        for (int i = 0; out.size() < kFriends; ++i) {
            // One name in five is Latin, 1,000 in all. The index is appended to keep them
            // distinct: i = 4 gives "erin4". The last three nicknames start with a digit, an
            // underscore and a Greek letter, so names outside A to Z are covered too.
            if (i % 5 == 4) {
                out.append(latin.at(i % latin.size()) + QString::number(i));
                continue;
            }
            // The steps of 7 and 13 make the given names run at a different pace from the
            // surnames, with no random source, so each run has the same list. For i = 0 the picks
            // are 0, 0 and 5, giving 王伟敏; i = 1 is not divisible by 3 and stays at two characters,
            // 李丽.
            QString name = surnames.at(i % surnames.size());
            name += given.at((i * 7) % given.size());
            if (i % 3 == 0) name += given.at((i * 13 + 5) % given.size());
            out.append(name);
        }
        return out;
    }();
    return names;
}

// The ids come from the index, so friends stay distinct even where two display names are equal.
// Versions start at 1.
QJsonArray friendRecords() {
    QJsonArray records;
    const QStringList names = mixedNames();
    for (int i = 0; i < names.size(); ++i) {
        records.append(QJsonObject{{"userId", QStringLiteral("f%1").arg(i)},
                                   {"id", QStringLiteral("fs%1").arg(i)},
                                   {"username", QStringLiteral("user%1").arg(i)},
                                   {"displayName", names.at(i)},
                                   {"conversationId", QStringLiteral("c%1").arg(i)},
                                   {"version", i + 1}});
    }
    return records;
}

// Avatars come from memory; placeholders point at an address that answers nothing.
struct AvatarSource : bench::AvatarSource {
    AvatarSource() : bench::AvatarSource(200) {
        contacts::setPlaceholderAvatarHost(QStringLiteral("http://127.0.0.1:9"));
    }
};

// A session over a temp store whose REST client reaches nothing (the tab
// keeps its stored friends when the list cannot be had).
struct BenchSession {
    // Declared before the graph, so the folder is removed only after the services that keep files
    // in it are gone.
    QTemporaryDir dir;
    std::unique_ptr<test::ServiceGraph> graph;
    explicit BenchSession(const QString& apiBase = QStringLiteral("http://127.0.0.1:9/appserver")) {
        test::ServiceGraph::Options o;
        o.dir = dir.path();
        o.apiBaseUrl = apiBase;
        o.userId = QStringLiteral("bench-user");
        graph = std::make_unique<test::ServiceGraph>(o);
        // Awaited here, so a session is ready for reads and writes as soon as it is constructed.
        QCoro::waitFor(graph->db->switchUser(o.userId));
    }
};

// --- grouping ------------------------------------------------------------------------------------

void BM_GroupFiveThousandCold(benchmark::State& state) {
    const QJsonArray records = friendRecords();
    for (auto _ : state) {
        // Making the dictionary and waiting for it are kept out of the time;
        // BM_PinyinDictionaryMade measures those. It has to be a new one each time, because a
        // dictionary that has grouped these names once would make the next pass a warm one.
        state.PauseTiming();
        contacts::PinyinDictionary dictionary;  // every character new to it
        dictionary.waitUntilReady();
        state.ResumeTiming();
        const contacts::ContactSections s = contacts::groupFriendsByInitial(records, dictionary);
        benchmark::DoNotOptimize(s.friendCount());
        // Overwritten in each iteration, so the last pass is what is reported. Each pass starts
        // from a new dictionary and the same names.
        state.counters["icu_calls"] = double(dictionary.icuCalls());
    }
}
BENCHMARK(BM_GroupFiveThousandCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GroupFiveThousandWarm(benchmark::State& state) {
    const QJsonArray records = friendRecords();
    // One dictionary serves all iterations, and the discarded grouping before the loop has already
    // shown it every character, so the timed passes meet none that is new.
    contacts::PinyinDictionary dictionary;
    dictionary.waitUntilReady();
    (void)contacts::groupFriendsByInitial(records, dictionary);
    for (auto _ : state) {
        const contacts::ContactSections s = contacts::groupFriendsByInitial(records, dictionary);
        benchmark::DoNotOptimize(s.friendCount());
    }
}
BENCHMARK(BM_GroupFiveThousandWarm)->Unit(benchmark::kMillisecond);

void BM_FloorIcuTransliterateNames(benchmark::State& state) {
    const QStringList names = mixedNames();
    UErrorCode status = U_ZERO_ERROR;
    // Created once outside the loop, so only the conversion is timed. The first half of the rule
    // turns Chinese characters into pinyin with tone marks and the second strips the marks: 王
    // becomes wáng and then wang.
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
    for (auto _ : state) {
        for (const QString& name : names) {
            // Both string types are UTF-16, so the units are taken as they are and the length
            // needs no conversion. This constructor copies them, which matters because
            // transliterate works in place and must not alter the shared names.
            icu::UnicodeString text(reinterpret_cast<const UChar*>(name.utf16()),
                                    int32_t(name.size()));
            t->transliterate(text);
            benchmark::DoNotOptimize(text.length());
        }
    }
}
BENCHMARK(BM_FloorIcuTransliterateNames)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PinyinDictionaryMade(benchmark::State& state) {
    for (auto _ : state) {
        // Times a dictionary from construction until it is ready, without looking up any name.
        contacts::PinyinDictionary dictionary;
        dictionary.warmUp();
        dictionary.waitUntilReady();
        benchmark::DoNotOptimize(dictionary.isReady());
    }
}
BENCHMARK(BM_PinyinDictionaryMade)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- search
// ----------------------------------------------------------------------------------------

void BM_SearchFiveThousand(benchmark::State& state) {
    contacts::PinyinDictionary dictionary;
    dictionary.waitUntilReady();
    // Grouped once before the loop; the timed part searches only the flat list of the result.
    const contacts::ContactSections s =
        contacts::groupFriendsByInitial(friendRecords(), dictionary);
    // Benchmark arguments are integers, so they serve as an index here: 0 searches "zh", 1
    // searches "wdw" and any other value "nomatch". The hits counter tells how much each query
    // found.
    const QString query = QString::fromUtf8(state.range(0) == 0   ? "zh"
                                            : state.range(0) == 1 ? "wdw"
                                                                  : "nomatch");
    qint64 hits = 0;
    for (auto _ : state) {
        const QList<contacts::ContactEntry> found = contacts::searchContacts(s.flat, query);
        hits = found.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_SearchFiveThousand)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// --- scrolling
// ---------------------------------------------------------------------------------------

constexpr int kScrollStep = 200;

// The shared scroll figures and the slowest paint.
void reportScroll(benchmark::State& state, const bench::ScrollRun& run) {
    bench::reportScrollCounters(state, run);
    state.counters["p99_paint_ms"] = percentileMs(run.paints, 0.99);
}

contacts::ContactsTab* tabWithFriends(BenchSession& session) {
    // The friends are stored before the tab is made, because the tab takes them from the store
    // when the list cannot be fetched.
    QCoro::waitFor(session.graph->db->auxiliary().saveFriends(friendRecords().toVariantList()));
    auto* tab = new contacts::ContactsTab(*session.graph->sync);
    // Both conditions are needed: the end of loading alone does not show that all 5,000 friends
    // have been grouped. The caller has to give the returned tab to a window.
    waitFor([&] { return !tab->isLoading() && tab->sections().friendCount() == kFriends; });
    return tab;
}

void BM_ScrollTabFiveThousand(benchmark::State& state) {
    for (auto _ : state) {
        // The avatar source comes first so that it is in place before the tab asks for its first
        // picture, and it outlives the session and the window.
        AvatarSource avatars;
        BenchSession session;
        contacts::ContactsTab* tab = tabWithFriends(session);
        auto window = windowOf(tab, QSize(400, 800));
        window->show();
        runEvents(300);
        // The first pass meets most avatars for the first time, so their loading falls within its
        // frames. It supplies the main figures; the second pass adds only its p99 frame time.
        const bench::ScrollRun first = bench::scrollToEnd(tab->listView(), kScrollStep);
        // Again, with every avatar in memory.
        const bench::ScrollRun again = bench::scrollToEnd(tab->listView(), kScrollStep);
        reportScroll(state, first);
        state.counters["p99_frame_again_ms"] = percentileMs(again.frames, 0.99);
        // The window goes before the session, because the tab in it was built on the session's
        // sync service. The events processed next let deferred deletions finish while that service
        // is still alive.
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ScrollTabFiveThousand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_FloorBareListViewScroll(benchmark::State& state) {
    for (auto _ : state) {
        // The rows are as high as a contact row, and window size and scroll step are the same as
        // for the tab, so each frame moves past a comparable number of rows.
        auto* view = bench::bareListView(
            mixedNames(),
            contacts::ContactListModel::rowHeight(contacts::ContactListModel::RowKind::contact));
        auto window = windowOf(view, QSize(400, 800));
        window->show();
        QCoreApplication::processEvents();
        reportScroll(state, bench::scrollToEnd(view, kScrollStep));
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FloorBareListViewScroll)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// --- memory
// ----------------------------------------------------------------------------------------

void BM_MemoryOfTheTab(benchmark::State& state) {
    for (auto _ : state) {
        AvatarSource avatars;
        BenchSession empty;
        // The tab without friends is shown first and stays open to the end. What any tab costs
        // once per process, such as fonts and styles, is then already in the starting figure and
        // is not charged to the friends.
        auto* none = new contacts::ContactsTab(*empty.graph->sync);
        auto emptyWindow = windowOf(none, QSize(400, 800));
        emptyWindow->show();
        waitFor([&] { return !none->isLoading(); });
        runEvents(200);
        // Gives free heap pages back to the system before each reading; otherwise memory that was
        // already freed would still count as resident.
        malloc_trim(0);
        const qint64 before = rssBytes();
        BenchSession full;
        contacts::ContactsTab* tab = tabWithFriends(full);
        auto window = windowOf(tab, QSize(400, 800));
        window->show();
        runEvents(200);
        malloc_trim(0);
        const qint64 shown = rssBytes();
        // Scrolled through once: every row's avatar decoded into the image
        // loader's memory cache (shared by the whole client, capped at 64 MiB).
        bench::scrollToEnd(tab->listView(), 400);
        runEvents(200);
        malloc_trim(0);
        const qint64 scrolled = rssBytes();
        // Manual timing needs some value, so a fixed millisecond is given. It measures nothing;
        // the counters are the result.
        state.SetIterationTime(0.001);
        // Both differences start from the same reading, so after_scroll_MB includes
        // tab_with_5000_MB, and the cost of scrolling is what lies between them. The second
        // session, with its store and services, is part of both.
        state.counters["tab_with_5000_MB"] = double(shown - before) / (1024.0 * 1024.0);
        state.counters["after_scroll_MB"] = double(scrolled - before) / (1024.0 * 1024.0);
        state.counters["image_cache_MB"] =
            double(ui::NetworkImageLoader::instance().memoryBytes()) / (1024.0 * 1024.0);
        window.reset();
        emptyWindow.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_MemoryOfTheTab)->UseManualTime()->Iterations(1);

// --- sync
// --------------------------------------------------------------------------------------------

struct SyncServer {
    DevServer server;
    QString alice;
    QString token;
    // The order matters: the friends and the token both need the id that addUser returns.
    SyncServer() {
        server.setRecording(false);
        server.start(0);
        alice = server.addUser(QStringLiteral("alice"), QStringLiteral("secret-pass"));
        server.addFriends(alice, mixedNames());
        token = server.issueToken(alice, QStringLiteral("bench"));
    }
};

void BM_IncrementalSyncFiveThousand(benchmark::State& state) {
    SyncServer s;
    for (auto _ : state) {
        // The server is shared, but each iteration has a session with an empty store, so each run
        // fetches all the friends and not just what changed since the last one.
        BenchSession session(s.server.baseUrl());
        // The token and the stored user id must belong to the same account, and both are set
        // before the sync starts.
        session.graph->api->setToken(s.token);
        session.graph->prefs->setValue(QStringLiteral("userId"), s.alice);
        contacts::ContactSyncService service;
        // Watching begins before the sync is started, so a finish signalled early is still
        // counted.
        QSignalSpy finished(&service, &contacts::ContactSyncService::runFinished);
        QElapsedTimer t;
        t.start();
        service.restartContactSync(*session.graph->sync);
        waitFor([&] { return finished.count() > 0; });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        // Read back after the clock has stopped. The count is reported and not checked: a sync
        // that ended short does not fail the run but shows as fewer than 5,000.
        const QVariantList stored = QCoro::waitFor(session.graph->db->auxiliary().getFriends());
        state.counters["friends_stored"] = double(stored.size());
        const QByteArray keep = qgetenv("ZELVORA_BENCH_KEEP");
        if (!keep.isEmpty()) {
            const QString path = QCoro::waitFor(session.graph->db->currentDatabasePath());
            // QFile::copy does not overwrite, so the first iteration's file stays, as does one
            // left by an earlier run. Remove contacts.db from the folder to get a new one.
            QFile::copy(path,
                        QDir(QString::fromLocal8Bit(keep)).filePath(QStringLiteral("contacts.db")));
        }
    }
}
BENCHMARK(BM_IncrementalSyncFiveThousand)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_FloorHundredBareGets(benchmark::State& state) {
    SyncServer s;
    ApiClient api(s.server.baseUrl());
    api.setToken(s.token);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        qint64 version = 0;
        // 5,000 / 50 makes 100 requests, one after another, since each needs the version returned
        // by the one before. The 50 also stands in the query text, and the two must change
        // together.
        for (int page = 0; page < kFriends / 50; ++page) {
            const ApiResult r = QCoro::waitFor(
                api.get(QStringLiteral("/api/friend/sync?afterVersion=%1&limit=50").arg(version)));
            // An answer without latestVersion reads as 0, which would make the next request start
            // again from the first page.
            version = r.data.toObject().value(QStringLiteral("latestVersion")).toInteger();
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.counters["pages"] = kFriends / 50;
    }
}
BENCHMARK(BM_FloorHundredBareGets)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // The BENCHMARK lines above register themselves during static initialisation, so the list is
    // complete before main is entered.
    return zelvora::bench::runTimedBenchmarks(argc, argv);
}
