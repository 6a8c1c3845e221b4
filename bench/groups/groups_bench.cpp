// The group settings page with a large group: a 2,000-member list applied to
// the open page (index, role, grid and one render) beside parsing the same
// frame alone; one joined member into that index; the announcements page
// opened on 200 records beside parsing their text; and the page's widget
// count, which must not grow with the members.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "graph/service_graph.h"
#include "groups/group_announcement_list.h"
#include "groups/group_announcements_page.h"
#include "groups/group_settings_page.h"
#include "messaging/chat_conversation.h"
#include "sync/sync_service.h"

namespace {

using namespace zelvora;

constexpr int kMembers = 2000;
constexpr int kAnnouncements = 200;
const QString kGroup = QStringLiteral("g-bench");
// The signed-in user, who is also member 0 of the list, the group's owner and the publisher of the
// announcements.
const QString kMe = QStringLiteral("10001");

// The service graph shared by the benchmarks. dir is declared before graph, so the graph is
// destroyed first and its directory is removed afterwards.
struct GroupBenchWorld {
    QTemporaryDir dir;
    std::unique_ptr<test::ServiceGraph> graph;
    GroupBenchWorld() {
        test::ServiceGraph::Options options;
        options.dir = dir.path();
        graph = std::make_unique<test::ServiceGraph>(options);
        graph->sync->setCurrentUser(QJsonObject{{"id", kMe}});
    }
    // Built on first use and torn down by main() while the application still
    // exists: the graph's widgets and threads must not outlive QApplication.
    static std::unique_ptr<GroupBenchWorld>& slot() {
        static std::unique_ptr<GroupBenchWorld> world;
        return world;
    }
    // Builds the world again if the slot is empty, so it must not be called after main() has reset
    // it.
    static GroupBenchWorld& get() {
        if (!slot()) slot() = std::make_unique<GroupBenchWorld>();
        return *slot();
    }
};

// Builds the full member list as an already parsed frame. Member 0 is kMe with role 2, members 1
// to 4 have role 1 and the rest role 0; ids run from 20001 for member 1. Every third member,
// starting with 0, has a nickname, so both the filled and the empty case occur.
QJsonObject membersFrame() {
    QJsonArray list;
    for (int i = 0; i < kMembers; ++i) {
        const QString id = i == 0 ? kMe : QString::number(20000 + i);
        list.append(QJsonObject{{"userId", id},
                                {"displayName", QStringLiteral("成员%1").arg(i)},
                                {"myNickname", i % 3 ? QString() : QStringLiteral("昵称%1").arg(i)},
                                {"avatarUrl", QString()},
                                {"role", i == 0 ? 2 : (i < 5 ? 1 : 0)},
                                {"lastActiveAt", 1'700'000'000'000LL + i},
                                {"isMuted", false}});
    }
    return QJsonObject{{"type", "group_members_response"},
                       {"conversationId", kGroup},
                       {"muteAll", false},
                       {"blockLinks", false},
                       {"data", list}};
}

// Returns the records as JSON text because the conversation carries its announcements as a string.
// Times step back one hour per record, so the list is newest first.
QString announcementsText() {
    QJsonArray list;
    for (int i = 0; i < kAnnouncements; ++i)
        list.append(QJsonObject{
            {"id", QStringLiteral("an%1").arg(i)},
            {"content", QStringLiteral("第%1条公告：周六早上八点集合，带水和防晒。").arg(i)},
            {"publisherId", kMe},
            {"publisherName", QStringLiteral("林小雨")},
            {"publisherAvatar", QString()},
            {"publishedAt", 1'700'000'000'000LL - i * 3'600'000LL}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Opens the page on a group owned by the current user and runs pending events, so the work of
// showing it is done before a caller starts timing. The caller deletes the page.
groups::GroupSettingsPage* newPage() {
    auto shared = messaging::ChatConversation::create(
        {{"id", kGroup}, {"type", 1}, {"groupName", QStringLiteral("大群")}, {"ownerId", kMe}});
    auto* page = new groups::GroupSettingsPage(*GroupBenchWorld::get().graph->sync, shared);
    page->resize(480, 900);
    page->show();
    QCoreApplication::processEvents();
    return page;
}

// The floor for applying the member list: the same frame is serialised once outside the loop and
// only its parsing is timed.
void BM_ParseMembersFrameAlone(benchmark::State& state) {
    const QByteArray text = QJsonDocument(membersFrame()).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        QJsonObject frame = QJsonDocument::fromJson(text).object();
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_ParseMembersFrameAlone)->Unit(benchmark::kMillisecond);

// The frame is handed over already parsed, so the time is what the page adds on top of parsing.
// The page stays open between iterations: the first one fills an empty list, later ones apply the
// same members again.
void BM_MembersResponseAppliedToOpenPage(benchmark::State& state) {
    const QJsonObject frame = membersFrame();
    auto* page = newPage();
    for (auto _ : state) {
        page->onGroupEvent(frame);
        benchmark::ClobberMemory();
    }
    state.counters["members"] = double(page->state().members().size());
    state.counters["widgets"] = double(page->findChildren<QWidget*>().size());
    delete page;
}
BENCHMARK(BM_MembersResponseAppliedToOpenPage)->Unit(benchmark::kMillisecond);

// The page gets its 2,000 members before timing starts. Each iteration uses a fresh id (j0, j1 and
// so on), so it is a new member and not a repeat; the members counter therefore shows 2,000 plus
// the joins made. Building the small frame is part of the measured time.
void BM_MemberJoinedInto2000(benchmark::State& state) {
    auto* page = newPage();
    page->onGroupEvent(membersFrame());
    int n = 0;
    for (auto _ : state) {
        // Here the conversation id sits inside data, whereas the member list frame carries it at
        // the top level.
        const QJsonObject joined{
            {"type", "group_member_joined"},
            {"data", QJsonObject{{"conversationId", kGroup},
                                 {"newMembers", QJsonArray{QJsonObject{
                                                    {"userId", QStringLiteral("j%1").arg(n++)},
                                                    {"displayName", QStringLiteral("新人")}}}}}}};
        page->onGroupEvent(joined);
        benchmark::ClobberMemory();
    }
    state.counters["members"] = double(page->state().members().size());
    delete page;
}
BENCHMARK(BM_MemberJoinedInto2000)->Unit(benchmark::kMicrosecond);

// The floor for both announcement page benchmarks below, which open a page on this same text.
void BM_ParseAnnouncementsAlone(benchmark::State& state) {
    const QByteArray text = announcementsText().toUtf8();
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_ParseAnnouncementsAlone)->Unit(benchmark::kMillisecond);

// Times construction up to the first painted frame, with a new page each time. Not all 200 rows
// need to be in the list by then; rows_at_open records how many were.
void BM_OpenAnnouncementsPage200(benchmark::State& state) {
    auto group = messaging::ChatConversation::create(
        {{"id", kGroup}, {"ownerId", kMe}, {"announcement", announcementsText()}});
    for (auto _ : state) {
        auto* page = new groups::GroupAnnouncementsPage(*GroupBenchWorld::get().graph->sync, group);
        page->resize(480, 900);
        page->show();
        // The first frame: laid out and painted.
        QCoreApplication::processEvents();
        // Paints at once instead of scheduling a paint, so the painting falls inside the measured
        // time.
        page->repaint();
        // Counting the widgets and destroying the page are kept out of the result.
        state.PauseTiming();
        state.counters["rows_at_open"] = double(page->listView()->listModel()->rowCount());
        state.counters["widgets"] = double(page->findChildren<QWidget*>().size());
        delete page;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAnnouncementsPage200)->Unit(benchmark::kMillisecond);

// Until all 200 rows are in the list and the list is painted.
void BM_AnnouncementsPage200AllCards(benchmark::State& state) {
    auto group = messaging::ChatConversation::create(
        {{"id", kGroup}, {"ownerId", kMe}, {"announcement", announcementsText()}});
    for (auto _ : state) {
        auto* page = new groups::GroupAnnouncementsPage(*GroupBenchWorld::get().graph->sync, group);
        page->resize(480, 900);
        page->show();
        // Rows can arrive over several passes of the event loop, so events are run until the model
        // holds all 200.
        while (page->listView()->listModel()->rowCount() < kAnnouncements)
            QCoreApplication::processEvents();
        // One more pass handles what the last rows posted before the final paint.
        QCoreApplication::processEvents();
        page->repaint();
        state.PauseTiming();
        delete page;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnnouncementsPage200AllCards)->Unit(benchmark::kMillisecond);

// Not timed: the page's widget count with no members and with 2,000.
void reportWidgetCount() {
    // Also builds the shared world, since main() calls this before the benchmarks; none of them
    // pays for the graph in its first iteration.
    auto* page = newPage();
    const qsizetype empty = page->findChildren<QWidget*>().size();
    page->onGroupEvent(membersFrame());
    QCoreApplication::processEvents();
    const qsizetype full = page->findChildren<QWidget*>().size();
    std::printf("group settings page widgets: %lld with no members, %lld with %d members\n",
                static_cast<long long>(empty), static_cast<long long>(full), kMembers);
    delete page;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which is when the platform plugin is
    // chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    reportWidgetCount();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the last benchmark and before app leaves scope, the only window in which the
    // graph can be torn down.
    GroupBenchWorld::slot().reset();
    return 0;
}
