// Call figures between two whole clients (each a process of its own running
// the session, the call service with its page offscreen and the room engine
// with its test picture and tone) through the devserver and its room server
// (janus), inside a loopback network namespace of its own
// (scripts/rtc-netns.sh; the program re-runs itself there):
//  - set-up: invite to the first remote frame in the caller's view, and the
//    answer to the first remote frame on each side, the first call beside the
//    later ones (janus starts with the devserver, as the executable starts it);
//  - mute: alice's mute to the last audio buffer bob receives from her, and to
//    bob's engine reporting her audio off;
//  - CPU and memory per client process with the call page shown, janus beside;
//  - glass to glass through the call page's remote view.
//   bench_call [--calls 3] [--mutes 5] [--seconds 10] [--logs DIR] [--lazy-janus 1] [--cold 1]
// (--lazy-janus 1 starts janus with the first call instead, for comparison;
// --cold 1 places the first call right at the sign-in, before the engine's
// warm-up has finished, instead of once it has)
// (--logs keeps each client's lines and log in DIR/<user>.log)
// For a 2-core machine: taskset -c 0,1 bench_call
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "call_client/call_client.h"
#include "dev_server.h"
#include "support/client_bench.h"
#include "support/process_figures.h"

using namespace zelvora;
using namespace zelvora::bench;

namespace {

constexpr int kLineLimitMs = 60000;

qint64 callBenchTime(const QByteArray& line, int field) {
    return line.isEmpty() ? -1 : callClientField(line, field).toLongLong();
}

struct CallBench {
    DevServer server;
    QTemporaryDir dir;
    QString aliceId, bobId;
    CallClientProcess alice, bob;
    bool lazyJanus = false;
    bool cold = false;
    QList<double> inviteToFrame, firstCallInviteToFrame, acceptToFrameAlice, acceptToFrameBob,
        firstAcceptToFrameAlice, firstAcceptToFrameBob, muteToSilence, muteToReport;

    bool start() {
        if (!dir.isValid() || !server.start()) return false;
        if (!lazyJanus) server.startRoomServer();
        aliceId = server.addUser(QStringLiteral("alice_bench"), QStringLiteral("pw-a"),
                                 QStringLiteral("爱丽丝"));
        bobId = server.addUser(QStringLiteral("bob_bench"), QStringLiteral("pw-b"),
                               QStringLiteral("鲍勃"));
        server.addFriendship(aliceId, bobId);
        for (auto [client, id] : {std::pair{&alice, aliceId}, std::pair{&bob, bobId}})
            if (!test::startRoomClient(*client, server, id, dir.path(),
                                       {QStringLiteral("--client")}))
                return false;
        if (!test::waitClientsReady({&alice, &bob}, kLineLimitMs)) return false;
        // Signed in, as a user would be before his first call.
        QElapsedTimer waited;
        waited.start();
        while (!lazyJanus && !server.roomServer().isRunning() && waited.elapsed() < kLineLimitMs)
            bench::pumpEventsFor(20);
        if (!lazyJanus && !server.roomServer().isRunning()) return false;
        // A user looks around before his first call: the engine's warm-up
        // after the sign-in has run by then (--cold 1 calls at once instead).
        if (!cold)
            for (CallClientProcess* client : {&alice, &bob})
                if (client->waitLine(0, "WARM", kLineLimitMs).isEmpty()) return false;
        return true;
    }

    void press(CallClientProcess& client, const QString& label) {
        const int since = client.lineCount();
        client.command(QStringLiteral("press ") + label);
        client.waitLine(since, "OK press", 10000);
    }

    // One video call up to both first frames; false when it did not get there.
    bool connect(bool first) {
        const int a = alice.lineCount();
        const int b = bob.lineCount();
        alice.command(QStringLiteral("call %1 1 鲍勃").arg(bobId));
        const qint64 invited = callBenchTime(alice.waitLine(a, "STATE outgoing"), 2);
        if (bob.waitLine(b, "STATE incoming").isEmpty()) return false;
        press(bob, QStringLiteral("接听"));
        const qint64 accepted = callBenchTime(bob.waitLine(b, "STATE accepting"), 2);
        const qint64 aliceFrame = callBenchTime(alice.waitLine(a, "FIRST_FRAME"), 1);
        const qint64 bobFrame = callBenchTime(bob.waitLine(b, "FIRST_FRAME"), 1);
        if (invited < 0 || accepted < 0 || aliceFrame < 0 || bobFrame < 0) return false;
        (first ? firstCallInviteToFrame : inviteToFrame) << double(aliceFrame - invited);
        (first ? firstAcceptToFrameAlice : acceptToFrameAlice) << double(aliceFrame - accepted);
        (first ? firstAcceptToFrameBob : acceptToFrameBob) << double(bobFrame - accepted);
        return true;
    }

    void hangUp() {
        const int a = alice.lineCount();
        const int b = bob.lineCount();
        press(bob, QStringLiteral("挂断"));
        alice.waitLine(a, "STATE idle", 20000);
        bob.waitLine(b, "STATE idle", 20000);
    }

    // Alice mutes and unmutes; bob's side of each.
    void mute() {
        int a = alice.lineCount();
        int b = bob.lineCount();
        press(alice, QStringLiteral("静音"));
        const qint64 mutedAt = callBenchTime(alice.waitLine(a, "MIC 1"), 2);
        const qint64 lastHeard = callBenchTime(bob.waitLine(b, "AUDIO_QUIET", 10000), 1);
        const qint64 reported = callBenchTime(bob.waitLine(b, "PEER_AUDIO 0", 5000), 2);
        if (mutedAt > 0 && lastHeard > 0) muteToSilence << double(lastHeard - mutedAt);
        if (mutedAt > 0 && reported > 0) muteToReport << double(reported - mutedAt);
        a = alice.lineCount();
        b = bob.lineCount();
        press(alice, QStringLiteral("静音"));
        bob.waitLine(b, "AUDIO_FLOWING", 10000);
        bench::pumpEventsFor(500);
    }

    void load(int seconds) {
        bench::pumpEventsFor(2000);  // settle
        alice.command(QStringLiteral("glass on"));
        bob.command(QStringLiteral("glass on"));
        const qint64 janus = server.roomServer().processId();
        const qint64 cpu0[3] = {bench::processCpuMs(alice.pid()), bench::processCpuMs(bob.pid()),
                                bench::processCpuMs(janus)};
        QElapsedTimer wall;
        wall.start();
        bench::pumpEventsFor(seconds * 1000);
        const double ms = double(wall.elapsed());
        const double cpu[3] = {100.0 * double(bench::processCpuMs(alice.pid()) - cpu0[0]) / ms,
                               100.0 * double(bench::processCpuMs(bob.pid()) - cpu0[1]) / ms,
                               100.0 * double(bench::processCpuMs(janus) - cpu0[2]) / ms};
        const int a = alice.lineCount();
        const int b = bob.lineCount();
        alice.command(QStringLiteral("glass off"));
        bob.command(QStringLiteral("glass off"));
        const QByteArray glassA = alice.waitLine(a, "GLASS", 10000);
        const QByteArray glassB = bob.waitLine(b, "GLASS", 10000);
        std::printf(
            "call in progress (%d s, page shown, 2 participants): CPU alice %.1f %%, bob %.1f %% "
            "of one core, janus %.1f %%; memory alice %.0f MB, bob %.0f MB, janus %.0f MB\n",
            seconds, cpu[0], cpu[1], cpu[2], bench::processRssMb(alice.pid()),
            bench::processRssMb(bob.pid()), bench::processRssMb(janus));
        std::printf(
            "glass to glass through the call page's view: alice sees bob after median %s ms "
            "(%s frames), bob sees alice after median %s ms (%s frames)\n",
            callClientField(glassA, 1).constData(), callClientField(glassA, 2).constData(),
            callClientField(glassB, 1).constData(), callClientField(glassB, 2).constData());
        std::fflush(stdout);
    }
};

int runCallBench(const QStringList& args) {
    int calls = 3;
    int mutes = 5;
    int seconds = 10;
    QString logs;
    bool lazyJanus = false;
    bool cold = false;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--lazy-janus")) lazyJanus = args.at(i + 1) == "1";
        if (args.at(i) == QLatin1String("--cold")) cold = args.at(i + 1) == "1";
        if (args.at(i) == QLatin1String("--logs")) logs = args.at(i + 1);
        if (args.at(i) == QLatin1String("--calls")) calls = std::max(1, args.at(i + 1).toInt());
        if (args.at(i) == QLatin1String("--mutes")) mutes = std::max(1, args.at(i + 1).toInt());
        if (args.at(i) == QLatin1String("--seconds")) seconds = std::max(2, args.at(i + 1).toInt());
    }
    if (!bench::sayMediaBenchMachine(
            QStringLiteral("%1 calls, %2 mutes, window %3 s").arg(calls).arg(mutes).arg(seconds)))
        return 1;
    CallBench bench;
    bench.lazyJanus = lazyJanus;
    bench.cold = cold;
    if (!bench.start()) {
        std::printf("the clients did not start:\n%s",
                    test::clientOutputs({&bench.alice, &bench.bob}).c_str());
        return 1;
    }
    for (int call = 0; call < calls; ++call) {
        if (!bench.connect(call == 0)) {
            std::printf("call %d did not connect:\n%s", call + 1,
                        test::clientOutputs({&bench.alice, &bench.bob}).c_str());
            return 1;
        }
        if (call == 0) {
            for (int m = 0; m < mutes; ++m) bench.mute();
            bench.load(seconds);
        }
        bench.hangUp();
        bench::pumpEventsFor(500);
    }
    std::printf(
        "first call (janus started %s, %s): invite to first remote frame "
        "at alice %s; answer to first remote frame at alice %s, at bob %s\n",
        lazyJanus ? "by this call" : "with the devserver",
        cold ? "placed at the sign-in" : "placed once the engine is warm",
        qPrintable(bench::msFigures(bench.firstCallInviteToFrame)),
        qPrintable(bench::msFigures(bench.firstAcceptToFrameAlice)),
        qPrintable(bench::msFigures(bench.firstAcceptToFrameBob)));
    std::printf(
        "later calls: invite to first remote frame at alice %s; answer to first remote "
        "frame at alice %s, at bob %s\n",
        qPrintable(bench::msFigures(bench.inviteToFrame)),
        qPrintable(bench::msFigures(bench.acceptToFrameAlice)),
        qPrintable(bench::msFigures(bench.acceptToFrameBob)));
    std::printf(
        "mute: to the last audio buffer bob receives %s (sampled every 10 ms); to bob's "
        "engine reporting her audio off %s\n",
        qPrintable(bench::msFigures(bench.muteToSilence)),
        qPrintable(bench::msFigures(bench.muteToReport)));
    std::fflush(stdout);
    bench.alice.quit(20000);
    bench.bob.quit(20000);
    bench::writeClientLogs(logs, {&bench.alice, &bench.bob});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::clientBenchMain(argc, argv, QStringLiteral("ZelvoraCallBench"),
                                  test::runCallClient, runCallBench);
}
