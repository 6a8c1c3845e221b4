// Group membership with a large group, each figure beside its floor in the
// same run:
// - the member page of a 2,000-member group: the members answer to its first
//   painted frame, beside a bare QListView given the same names;
// - scrolling that page to its end (avatars served from memory) one 16 ms
//   frame slot at a time, every frame timed (p50/p99), beside the bare view;
// - a month change in cleanup mode over the 2,000 members, repainted;
// - replaceGroupMembers of 2,000 rows through the store, beside the same rows
//   inserted in one transaction by a bare Qt SQL connection on another file
//   (bench/groups/sqlite_floor.sh times the sqlite3 shell on this bench's file);
// - a keystroke in the create-group search over 2,000 friends to the
//   repainted list, beside a QSortFilterProxyModel over the same names;
// - the invitation picker opened over 2,000 stored friends to its painted
//   sheet.

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringListModel>

#include "groups/create_group_page.h"
#include "groups/group_member_manage_page.h"
#include "groups/group_pick_list.h"
#include "groups/group_pickers.h"
#include "groups/group_settings_page.h"
#include "messaging/chat_conversation.h"
#include "store/auxiliary_dao.h"
#include "store/records/wire_reader.h"
#include "support/bench_main.h"
#include "support/bench_views.h"
#include "support/scroll_counters.h"
#include "sync/sync_service.h"
#include "ui/modal_layer.h"

namespace {

using namespace zelvora;
using bench::percentileMs;

constexpr int kMembers = 2000;
constexpr int kFriends = 2000;
constexpr int kScrollStep = 200;
const QString kGroup = QStringLiteral("g-members");
const QString kMe = QStringLiteral("10001");
const QSize kWindow(480, 860);

QString memberIdAt(int i) {
    return i == 0 ? kMe : QString::number(20000 + i);
}

QJsonArray memberList() {
    QJsonArray list;
    for (int i = 0; i < kMembers; ++i)
        list.append(
            QJsonObject{{"userId", memberIdAt(i)},
                        {"displayName", QStringLiteral("成员%1").arg(i)},
                        {"avatarUrl", QStringLiteral("http://127.0.0.1:9/avatars/%1.png").arg(i)},
                        {"role", i == 0 ? 2 : (i < 5 ? 1 : 0)},
                        {"lastActiveAt", 1'700'000'000'000LL - qint64(i) * 86'400'000LL},
                        {"isMuted", false}});
    return list;
}

QJsonObject membersFrame() {
    return {{"type", "group_members_response"}, {"conversationId", kGroup}, {"data", memberList()}};
}

QStringList memberNames() {
    QStringList names;
    for (int i = 0; i < kMembers; ++i) names.append(QStringLiteral("成员%1").arg(i));
    return names;
}

QVariantList friendMaps() {
    QVariantList out;
    for (int i = 0; i < kFriends; ++i)
        out.append(
            QVariantMap{{"userId", QString::number(50000 + i)},
                        {"displayName", QStringLiteral("friend%1 好友").arg(i)},
                        {"avatarUrl", QStringLiteral("http://127.0.0.1:9/f/%1.png").arg(i)}});
    return out;
}

// The search texts of the keystroke benches, typed in turn.
const QStringList kSearchSteps{QStringLiteral("f"), QStringLiteral("fr"), QStringLiteral("friend1"),
                               QStringLiteral("friend19"), QString()};

QStringList friendNames() {
    QStringList names;
    for (int i = 0; i < kFriends; ++i) names.append(QStringLiteral("friend%1 好友").arg(i));
    return names;
}

// The member page in a window, not yet answered.
struct MemberPageWorld {
    bench::StoreGraph store{kMe};
    groups::GroupMemberManagePage* page = nullptr;
    std::unique_ptr<QWidget> window;
    MemberPageWorld() {
        store.sync().setCurrentUser(QJsonObject{{"id", kMe}});
        page = new groups::GroupMemberManagePage(store.sync(), kGroup, true, true, 0);
        window = bench::windowOf(page, kWindow);
        window->show();
        QCoreApplication::processEvents();
    }
};

// A bare list view of `names` with rows of the member page's height.
QListView* bareView(const QStringList& names) {
    return bench::bareListView(names, 64);
}

// --- member page -----------------------------------------------------------------------

void BM_MemberPageAnswerToFirstFrame2000(benchmark::State& state) {
    bench::AvatarSource avatars;
    const QJsonObject frame = membersFrame();
    for (auto _ : state) {
        state.PauseTiming();
        // Torn down before timing resumes: the store's shutdown waits for the
        // members write the answer started, which is no part of the frame.
        auto world = std::make_unique<MemberPageWorld>();
        state.ResumeTiming();
        world->page->onGroupEvent(frame);
        QCoreApplication::processEvents();
        world->page->repaint();
        state.PauseTiming();
        state.counters["rows"] = double(world->page->model()->rowCount());
        state.counters["widgets"] = double(world->page->findChildren<QWidget*>().size());
        world->window.reset();
        QCoreApplication::processEvents();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MemberPageAnswerToFirstFrame2000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FloorBareListViewFirstFrame2000(benchmark::State& state) {
    const QStringList names = memberNames();
    for (auto _ : state) {
        state.PauseTiming();
        auto* view = new QListView;
        view->setUniformItemSizes(true);
        auto window = bench::windowOf(view, kWindow);
        window->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        view->setModel(new QStringListModel(names, view));
        QCoreApplication::processEvents();
        view->repaint();
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FloorBareListViewFirstFrame2000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MemberPageScroll2000(benchmark::State& state) {
    for (auto _ : state) {
        bench::AvatarSource avatars;
        MemberPageWorld world;
        world.page->onGroupEvent(membersFrame());
        bench::runEvents(300);
        const bench::ScrollRun first = bench::scrollToEnd(world.page->list(), kScrollStep);
        const bench::ScrollRun again = bench::scrollToEnd(world.page->list(), kScrollStep);
        bench::reportScrollCounters(state, first);
        bench::report("members", first);
        bench::report("again", again);
        state.counters["p99_frame_again_ms"] = percentileMs(again.frames, 0.99);
        state.counters["avatar_fetches_most"] = double(avatars.most());
        world.window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_MemberPageScroll2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_FloorBareListViewScroll2000(benchmark::State& state) {
    for (auto _ : state) {
        QListView* view = bareView(memberNames());
        auto window = bench::windowOf(view, kWindow);
        window->show();
        QCoreApplication::processEvents();
        bench::reportScrollCounters(state, bench::scrollToEnd(view, kScrollStep));
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FloorBareListViewScroll2000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// Cleanup mode: the month box changes between 1 and 12 months (1,999
// ordinary members, all or few of them listed), then the page repaints.
void BM_MonthChange2000(benchmark::State& state) {
    bench::AvatarSource avatars;
    MemberPageWorld world;
    world.page->onGroupEvent(membersFrame());
    world.page->enterCleanup();
    QCoreApplication::processEvents();
    int flip = 0;
    for (auto _ : state) {
        world.page->monthBox()->setCurrentIndex((flip++ % 2) ? 0 : 4);
        world.page->repaint();
    }
    state.counters["listed_now"] = double(world.page->model()->rowCount());
}
BENCHMARK(BM_MonthChange2000)->Unit(benchmark::kMillisecond);

// --- store -----------------------------------------------------------------------------

void BM_ReplaceGroupMembers2000(benchmark::State& state) {
    QList<store::GroupMember> rows;
    for (const QJsonValue& v : memberList()) rows.append(store::groupMemberFromWire(v.toObject()));
    const QString keep = qEnvironmentVariable("ZELVORA_BENCH_KEEP");
    bench::StoreGraph store(kMe, keep);
    for (auto _ : state)
        QCoro::waitFor(store.sync().db().auxiliary().replaceGroupMembers(kGroup, rows));
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_ReplaceGroupMembers2000)->Unit(benchmark::kMillisecond);

// The floor: the same 2,000 rows deleted and inserted in one transaction by a
// bare connection on a file of its own, with a table of the same columns.
void BM_FloorBareSqlReplace2000(benchmark::State& state) {
    QTemporaryDir dir;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("member_floor"));
        db.setDatabaseName(dir.filePath(QStringLiteral("floor.db")));
        if (!db.open()) {
            state.SkipWithError("no sqlite");
            return;
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral(
            "CREATE TABLE group_members (conversation_id TEXT, user_id TEXT, display_name TEXT,"
            " my_nickname TEXT, avatar_url TEXT, role INTEGER, last_active_at INTEGER,"
            " PRIMARY KEY (conversation_id, user_id))"));
        const QJsonArray list = memberList();
        for (auto _ : state) {
            db.transaction();
            QSqlQuery del(db);
            del.prepare(QStringLiteral("DELETE FROM group_members WHERE conversation_id = ?"));
            del.addBindValue(kGroup);
            del.exec();
            QSqlQuery ins(db);
            ins.prepare(QStringLiteral("INSERT INTO group_members VALUES (?, ?, ?, ?, ?, ?, ?)"));
            for (const QJsonValue& v : list) {
                const QJsonObject m = v.toObject();
                ins.addBindValue(kGroup);
                ins.addBindValue(m.value("userId").toString());
                ins.addBindValue(m.value("displayName").toString());
                ins.addBindValue(QString());
                ins.addBindValue(m.value("avatarUrl").toString());
                ins.addBindValue(m.value("role").toInt());
                ins.addBindValue(m.value("lastActiveAt").toInteger());
                ins.exec();
            }
            db.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("member_floor"));
}
BENCHMARK(BM_FloorBareSqlReplace2000)->Unit(benchmark::kMillisecond);

// --- create-group search ---------------------------------------------------------------

// One keystroke: the search text grows by a character (or is cleared), the
// list is filtered and repainted.
void BM_CreateGroupSearchKeystroke2000(benchmark::State& state) {
    bench::AvatarSource avatars;
    bench::StoreGraph store(kMe);
    auto* page = new groups::CreateGroupPage(store.sync(), friendMaps());
    auto window = bench::windowOf(page, kWindow);
    window->show();
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        page->searchField()->setText(kSearchSteps.at(i++ % kSearchSteps.size()));
        page->list()->repaint();
    }
}
BENCHMARK(BM_CreateGroupSearchKeystroke2000)->Unit(benchmark::kMicrosecond);

void BM_FloorProxyFilterKeystroke2000(benchmark::State& state) {
    auto* view = new QListView;
    auto* source = new QStringListModel(friendNames(), view);
    auto* proxy = new QSortFilterProxyModel(view);
    proxy->setSourceModel(source);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    view->setModel(proxy);
    view->setUniformItemSizes(true);
    auto window = bench::windowOf(view, kWindow);
    window->show();
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        proxy->setFilterFixedString(kSearchSteps.at(i++ % kSearchSteps.size()));
        view->repaint();
    }
}
BENCHMARK(BM_FloorProxyFilterKeystroke2000)->Unit(benchmark::kMicrosecond);

// --- invitation picker -----------------------------------------------------------------

// From the tap to the painted sheet: the stored friends read, the rows made
// and the sheet shown (the refresh of the friend list is started, not awaited).
void BM_InvitePickerOpen2000(benchmark::State& state) {
    bench::AvatarSource avatars;
    bench::StoreGraph store(kMe);
    store.sync().setCurrentUser(QJsonObject{{"id", kMe}});
    QCoro::waitFor(store.sync().db().auxiliary().saveFriends(friendMaps()));
    auto shared = messaging::ChatConversation::create(
        {{"id", kGroup}, {"type", 1}, {"groupName", QStringLiteral("大群")}, {"ownerId", kMe}});
    auto* page = new groups::GroupSettingsPage(store.sync(), shared);
    auto window = bench::windowOf(page, kWindow);
    window->show();
    page->onGroupEvent(membersFrame());
    QCoreApplication::processEvents();
    int rows = 0;
    for (auto _ : state) {
        QCoro::waitFor(groups::showInviteMemberPicker(*page, store.sync()));
        ui::ModalLayer* layer = ui::ModalLayer::top();
        if (!layer) {
            state.SkipWithError("no sheet");
            break;
        }
        QCoreApplication::processEvents();
        layer->repaint();
        state.PauseTiming();
        if (auto* list = layer->findChild<groups::PickListView*>())
            rows = list->model()->rowCount();
        layer->close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    window.reset();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_InvitePickerOpen2000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return zelvora::bench::runTimedBenchmarks(argc, argv);
}
