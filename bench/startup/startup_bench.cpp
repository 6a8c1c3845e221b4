// Process start to the first shown frame of the window, in ms.
//
// Spawns the real client with ZELVORA_STARTUP_PROBE=1, which prints
// "first_frame_ms=<n>" once the window's first frame is painted and flushed,
// and quits. The
// benchmark's time is the wall time from spawn to that line; the counter
// "in_process_ms" is the client's own figure from the top of main(). A bare
// Qt Widgets window measured the same way gives the floor for comparison.
//
// Runs offscreen unless QT_QPA_PLATFORM is set (e.g. xcb under xvfb-run).
// The node configuration points at a closed local port so node selection
// fails at once instead of waiting for the network.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "support/core_main.h"

namespace {

QProcessEnvironment probeEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZELVORA_STARTUP_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZELVORA_ALLOW_INSECURE"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZELVORA_CONFIG_URL"),
               QStringLiteral("http://127.0.0.1:9/config/cdn.json"));
    env.insert(QStringLiteral("ZELVORA_SERVER_URL"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    return env;
}

// Spawns `program` once per iteration and times spawn to its first-frame line.
void measureFirstFrame(benchmark::State& state, const QString& program) {
    QTemporaryDir home;
    const QProcessEnvironment env = probeEnvironment(home.path());
    double inProcessTotal = 0;
    int runs = 0;
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer clock;
        clock.start();
        p.start(program, QStringList());
        qint64 seenAt = -1;
        QByteArray out;
        while (seenAt < 0 && p.waitForReadyRead(20000)) {
            out += p.readAllStandardOutput();
            if (out.contains("first_frame_ms=")) seenAt = clock.nsecsElapsed();
        }
        p.waitForFinished(20000);
        if (seenAt < 0) {
            state.SkipWithError("the program printed no first frame");
            break;
        }
        state.SetIterationTime(static_cast<double>(seenAt) / 1e9);
        const int at = out.indexOf("first_frame_ms=") + 15;
        inProcessTotal += out.mid(at, out.indexOf('\n', at) - at).toDouble();
        ++runs;
    }
    if (runs) state.counters["in_process_ms"] = inProcessTotal / runs;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    measureFirstFrame(state, QStringLiteral(ZELVORA_CLIENT_BIN));
}

// The same figure for a bare Qt Widgets window: the floor under the load of
// the moment.
void BM_BareQtWindowFirstFrame(benchmark::State& state) {
    measureFirstFrame(state, QStringLiteral(ZELVORA_BARE_WINDOW_BIN));
}

BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_BareQtWindowFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    return zelvora::bench::runCoreBenchmarks(argc, argv);
}
