// Meeting figures between three whole clients (each a process of its own
// running the session, the meetings home page and the meeting page offscreen
// and the room engine with its test picture and tone) through the devserver
// and its room server (janus), inside a loopback network namespace of its
// own (scripts/rtc-netns.sh; the program re-runs itself there):
//  - join: "加入" pressed with the code to the first remote frame on the
//    joiner's screen, for bob (one other in the room) and carol (two others);
//  - CPU and memory per client process with the grid of three shown, janus
//    beside, and the frames each client shows of each other per second.
//   bench_meeting [--rounds 3] [--seconds 10] [--logs DIR]
// For a 2-core machine: taskset -c 0,1 bench_meeting
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "call_client/call_client.h"
#include "dev_server.h"
#include "meeting_client.h"
#include "room_server.h"
#include "support/client_bench.h"
#include "support/process_figures.h"

using namespace zelvora;
using namespace zelvora::bench;

namespace {

// Upper limit for the slow steps: clients getting ready, the meeting becoming active, and first
// frames arriving. It bounds a failing run and does not enter the figures.
constexpr int kMeetingBenchLineMs = 60000;

// Call start() once, then meet() and end() in turn for each round; load() belongs between the two,
// while the meeting runs. Members are destroyed in reverse order, so the client processes go
// before the directory and server they use.
struct MeetingBench {
    DevServer server;
    QTemporaryDir dir;
    // Shares its index with clients: 0 is alice, 1 bob, 2 carol. The methods below rely on this
    // order.
    QStringList ids;
    std::vector<std::unique_ptr<CallClientProcess>> clients;
    // One entry per round in which both joins succeeded, so the two lists stay equally long.
    QList<double> bobJoinToFrame, carolJoinToFrame;

    bool start() {
        if (!dir.isValid() || !server.start()) return false;
        ids << server.addUser("alice_mb", "pw-a", QStringLiteral("爱丽丝"))
            << server.addUser("bob_mb", "pw-b", QStringLiteral("鲍勃"))
            << server.addUser("carol_mb", "pw-c", QStringLiteral("卡罗尔"));
        for (const QString& id : std::as_const(ids)) {
            // Stored before it is started, so a client that fails to start is still in all() and
            // its output can be printed.
            clients.push_back(std::make_unique<CallClientProcess>());
            if (!test::startRoomClient(*clients.back(), server, id, dir.path(), {"--client"}))
                return false;
        }
        return test::waitClientsReady(all(), kMeetingBenchLineMs);
    }

    // Borrowed pointers; the processes stay owned by clients.
    QList<CallClientProcess*> all() {
        QList<CallClientProcess*> out;
        for (auto& c : clients) out << c.get();
        return out;
    }

    // The ms from "加入" to the first remote frame on the joiner's screen; -1 when none.
    double join(CallClientProcess& joiner, const QByteArray& code) {
        // The line count is taken before the command, so the wait looks only at output that
        // follows it and cannot pick up a frame line from an earlier round.
        const int since = joiner.lineCount();
        // Wall-clock time, because the client stamps its line in another process. Pressed at 1000
        // with a stamp of 1850 gives 850 ms, and the delay in reading the line does not count.
        const qint64 pressed = QDateTime::currentMSecsSinceEpoch();
        joiner.command(QStringLiteral("join ") + QString::fromUtf8(code));
        const QByteArray frame = joiner.waitLine(since, "FIRST_FRAME ", kMeetingBenchLineMs);
        return frame.isEmpty() ? -1 : double(callClientField(frame, 2).toLongLong() - pressed);
    }

    // One meeting: alice creates, bob and carol join; false when it did not get there.
    bool meet() {
        CallClientProcess& alice = *clients[0];
        int since = alice.lineCount();
        alice.command(QStringLiteral("create 0 基准会议"));
        if (alice.waitLine(since, "STATE active", kMeetingBenchLineMs).isEmpty()) return false;
        // Counted afresh for each command, so its answer is not confused with earlier lines.
        since = alice.lineCount();
        alice.command(QStringLiteral("code"));
        const QByteArray code = callClientField(alice.waitLine(since, "CODE ", 10000), 1);
        // A code of another length ends the round here, before anybody tries to join with it.
        if (code.size() != 6) return false;
        // The joins run one after the other: join() returns only once bob has a frame or timed
        // out, so carol enters a room that already holds two.
        const double bob = join(*clients[1], code);
        const double carol = join(*clients[2], code);
        if (bob < 0 || carol < 0) return false;
        bobJoinToFrame << bob;
        carolJoinToFrame << carol;
        // Everybody sees both others before the meeting counts as running.
        return bench::pumpEventsUntil(
            [&] {
                // Checks the six ordered pairs of viewer and sender; nobody waits for a picture of
                // themselves.
                for (int who = 0; who < 3; ++who)
                    for (int other = 0; other < 3; ++other)
                        if (other != who &&
                            !clients[who]->has("FIRST_FRAME " + ids[other].toUtf8()))
                            return false;
                return true;
            },
            kMeetingBenchLineMs);
    }

    void end() {
        // Noted for all clients before the meeting is ended, so the waits for idle below see lines
        // printed from here on.
        QList<int> since;
        for (auto& c : clients) since << c->lineCount();
        CallClientProcess& alice = *clients[0];
        alice.command(QStringLiteral("press 结束"));
        alice.waitLine(since[0], "OK press", 10000);
        // The sheet choice is sent again until the client confirms it, waiting up to a second each
        // time and about ten seconds in all, since the sheet may not be up yet when the press is
        // acknowledged.
        bench::pumpEventsUntil(
            [&] {
                const int at = alice.lineCount();
                alice.command(QStringLiteral("sheet 结束会议"));
                return !alice.waitLine(at, "OK sheet", 1000).isEmpty();
            },
            10000);
        // All three must be back to idle before the next round uses the same processes.
        for (int i = 0; i < int(clients.size()); ++i)
            clients[i]->waitLine(since[i], "STATE idle", 20000);
        bench::pumpEventsFor(500);
    }

    // Reads the running totals by user id. The first two words of the line are dropped and the
    // rest split at the equals sign: "a=12 b=15" gives a 12 and b 15. Without a reply the map is
    // empty.
    QMap<QString, qint64> counts(CallClientProcess& client) {
        QMap<QString, qint64> out;
        const int since = client.lineCount();
        client.command(QStringLiteral("counts"));
        for (const QByteArray& part : client.waitLine(since, "COUNTS ", 10000).split(' ').mid(2)) {
            const QList<QByteArray> kv = part.split('=');
            if (kv.size() == 2) out.insert(QString::fromUtf8(kv[0]), kv[1].toLongLong());
        }
        return out;
    }

    void load(int seconds) {
        bench::pumpEventsFor(2000);  // settle
        const qint64 janus = server.roomServer().processId();
        QList<qint64> pids;
        for (auto& c : clients) pids << c->pid();
        // Appended last to line up with names below, where janus is the fourth entry.
        pids << janus;
        // The CPU windows open before the wait and are read after it.
        std::vector<bench::CpuWindow> windows;
        for (qint64 pid : pids) windows.emplace_back(pid);
        QList<QMap<QString, qint64>> frames0;
        for (auto& c : clients) frames0 << counts(*c);
        QElapsedTimer wall;
        wall.start();
        bench::pumpEventsFor(seconds * 1000);
        // The measured length, not the nominal one, is the divisor for the frame rates.
        const double ms = double(wall.elapsed());
        QStringList cpu, rss;
        const QStringList names{"alice", "bob", "carol", "janus"};
        for (int i = 0; i < pids.size(); ++i) {
            cpu << QStringLiteral("%1 %2 %").arg(names[i]).arg(windows[size_t(i)].percent(), 0, 'f',
                                                               1);
            rss << QStringLiteral("%1 %2 MB")
                       .arg(names[i])
                       .arg(bench::processRssMb(pids[i]), 0, 'f', 0);
        }
        QStringList rates;
        for (int who = 0; who < 3; ++who) {
            const QMap<QString, qint64> after = counts(*clients[who]);
            // The counts are totals, so the rate comes from the difference: 300 before and 600
            // after, over 10000 ms, gives 30.0 per second.
            for (int other = 0; other < 3; ++other)
                if (other != who)
                    rates << QStringLiteral("%1←%2 %3")
                                 .arg(names[who], names[other])
                                 .arg(double(after.value(ids[other]) -
                                             frames0[who].value(ids[other])) *
                                          1000.0 / ms,
                                      0, 'f', 1);
        }
        std::printf("meeting of 3 in progress (%d s, grid shown): CPU of one core: %s\n", seconds,
                    qPrintable(cpu.join(QStringLiteral(", "))));
        std::printf("memory: %s\n", qPrintable(rss.join(QStringLiteral(", "))));
        std::printf("frames shown per second (viewer←sender): %s\n",
                    qPrintable(rates.join(QStringLiteral(", "))));
        // Pushes the figures out now, since further rounds may follow before the next print.
        std::fflush(stdout);
    }
};

int runMeetingBench(const QStringList& args) {
    int rounds = 3;
    int seconds = 10;
    QString logs;
    // Options are read in pairs, so a last flag without a value is ignored. Text that is no number
    // converts to 0 and is raised to the minimum, 1 round or 2 seconds.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--logs")) logs = args.at(i + 1);
        if (args.at(i) == QLatin1String("--rounds")) rounds = std::max(1, args.at(i + 1).toInt());
        if (args.at(i) == QLatin1String("--seconds")) seconds = std::max(2, args.at(i + 1).toInt());
    }
    if (!bench::sayMediaBenchMachine(
            QStringLiteral("%1 meetings, window %2 s").arg(rounds).arg(seconds)))
        return 1;
    MeetingBench bench;
    // Collects the output when called, so a failure message shows what the clients printed up to
    // that moment.
    auto dump = [&] { return test::clientOutputs(bench.all()); };
    if (!bench.start()) {
        std::printf("the clients did not start:\n%s", dump().c_str());
        return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        if (!bench.meet()) {
            std::printf("meeting %d did not come together:\n%s", round + 1, dump().c_str());
            return 1;
        }
        // Load is measured in the first meeting only, and before end() while the grid is still
        // shown; the join times come from all rounds.
        if (round == 0) bench.load(seconds);
        bench.end();
    }
    std::printf(
        "join pressed to the first remote frame on screen: bob (one in the room) %s; "
        "carol (two in the room) %s\n",
        qPrintable(bench::msFigures(bench.bobJoinToFrame)),
        qPrintable(bench::msFigures(bench.carolJoinToFrame)));
    std::fflush(stdout);
    // Everyone is asked to quit first, so they can shut down side by side; a pid of 0 marks a
    // client as gone. The quit() calls afterwards deal with each process in turn.
    for (auto& c : bench.clients) c->command(QStringLiteral("quit"));
    bench::pumpEventsUntil(
        [&] {
            return std::all_of(bench.clients.begin(), bench.clients.end(),
                               [](const auto& c) { return c->pid() == 0; });
        },
        30000);
    for (auto& c : bench.clients) c->quit(20000);
    // Written after the clients have quit, so the logs can include what they print while closing.
    bench::writeClientLogs(logs, bench.all());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // One program plays both parts: it is handed the client's function, for the processes started
    // with --client, and the bench that drives them.
    return bench::clientBenchMain(argc, argv, QStringLiteral("ZelvoraMeetingBench"),
                                  test::runMeetingClient, runMeetingBench);
}
