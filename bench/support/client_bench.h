#pragma once

// The frame of the benches that drive whole clients as processes of their
// own (tests/support/call_client) inside a loopback network namespace: the
// program's main, the machine line, figures of a set of times and the
// clients' logs. The including target defines ZELVORA_SOURCE_DIR.

#include <sched.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "call_client/call_client.h"
#include "platform/rtc/gst/gst_room_engine.h"
#include "quiet_audio_sinks.h"
#include "support/netns_rerun.h"
#include "support/process_figures.h"

namespace zelvora::bench {

using test::callClientField;
using test::CallClientProcess;

// "median … ms (min …, max …, n=…)" of a set of times; "none" for none.
inline QString msFigures(const QList<double>& values) {
    if (values.isEmpty()) return QStringLiteral("none");
    return QStringLiteral("median %1 ms (min %2, max %3, n=%4)")
        .arg(medianOf(values), 0, 'f', 0)
        .arg(*std::min_element(values.begin(), values.end()), 0, 'f', 0)
        .arg(*std::max_element(values.begin(), values.end()), 0, 'f', 0)
        .arg(values.size());
}

// Says the cores this run may use, followed by `run` (what it will do);
// false, after saying which, when GStreamer elements the engine needs are missing.
inline bool sayMediaBenchMachine(const QString& run) {
    const QStringList missing = rtc::GstRoomEngine::missingElements();
    if (!missing.isEmpty()) {
        std::printf("GStreamer elements missing: %s\n", qPrintable(missing.join(' ')));
        return false;
    }
    cpu_set_t set;
    const int usable = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : -1;
    std::printf("cores available: %ld, this run may use %d; %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                usable, qPrintable(run));
    std::fflush(stdout);
    return true;
}

// Keeps each client's lines and log in `dir`/<user>.log (nothing for an empty `dir`).
inline void writeClientLogs(const QString& dir, const QList<test::CallClientProcess*>& clients) {
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    for (test::CallClientProcess* client : clients) {
        QFile file(dir + QLatin1Char('/') + client->name() + QStringLiteral(".log"));
        if (file.open(QIODevice::WriteOnly)) file.write(client->output());
    }
}

// The main of such a bench: re-runs it inside the namespace, then runs
// `client` when started with "--client" (a client process), else `bench`
// with the arguments.
inline int clientBenchMain(int argc, char** argv, const QString& applicationName,
                           const std::function<int()>& client,
                           const std::function<int(const QStringList&)>& bench) {
    if (!enterLoopbackNamespace(argc, argv)) return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    test::skipBlockingAudioSinks();
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(applicationName);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--client")) return client();
    return bench(args);
}

}  // namespace zelvora::bench
