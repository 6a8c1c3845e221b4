// Screen sharing figures, inside a loopback network namespace and on an X
// server of its own (the program re-runs itself through scripts/rtc-netns.sh
// and xvfb-run): a sharing process (a meeting room on the room engine, its
// microphone on, no camera) and this process as the viewer (a meeting room
// with the stage's share view), through the devserver's room server (janus).
// A window of moving stripes drawn by the viewer keeps the shared screen busy.
// Figures of the sharing process, each over the same window:
//  - in the room, not sharing (the floor of this run);
//  - sharing the screen at the meeting's fixed settings (1280 x 720, 15 fps);
//  - sharing at 640 x 360, 15 fps, where the prototype measured 19-20 %;
// and the first shared frame at the viewer's share view after the share started.
//   bench_meeting_screen_share [--seconds 10]
// For a 2-core machine: taskset -c 0,1 bench_meeting_screen_share
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <optional>

#include "meetings/meeting_trtc.h"
#include "meetings/remote_share_view.h"
#include "meetings/screen_share_sheet.h"
#include "platform/rtc/gst/gst_room_engine.h"
#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_video_view.h"
#include "room_server.h"
#include "support/netns_rerun.h"
#include "support/process_figures.h"

using namespace zelvora;
using namespace zelvora::meetings;
using namespace zelvora::bench;

namespace {

constexpr int kShareReadyLimitMs = 60000;

// CPU of this process over `seconds`, in percent of one core.
double shareCpuOver(int seconds) {
    const qint64 pid = QCoreApplication::applicationPid();
    const qint64 cpu0 = processCpuMs(pid);
    QElapsedTimer wall;
    wall.start();
    pumpEventsFor(seconds * 1000);
    return 100.0 * double(processCpuMs(pid) - cpu0) / double(std::max<qint64>(1, wall.elapsed()));
}

void shareSay(const char* format, double a = 0, double b = 0) {
    std::printf(format, a, b);
    std::printf("\n");
    std::fflush(stdout);
}

// Moving stripes over the whole screen, redrawn 30 times a second.
class BusyScreen : public QWidget {
public:
    BusyScreen() {
        connect(&tick_, &QTimer::timeout, this, [this] {
            ++phase_;
            update();
        });
        tick_.start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int x = -80; x < width(); x += 40)
            p.fillRect(x + phase_ % 80, 0, 20, height(),
                       QColor::fromHsv(((x / 40 * 37) % 360 + 360) % 360, 200, 220));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QString::number(phase_));
    }

private:
    QTimer tick_;
    int phase_ = 0;
};

// ---- the sharing process -------------------------------------------------------------
// Lines on stdout: "ENTERED", then, each after its go file: "IDLE <cpu%>",
// "SHARING <epoch ms>", "SHARE720 <cpu%> <rssMB>", "SHARING <epoch ms>",
// "SHARE360 <cpu%> <rssMB>", "DONE".
int runSharer(const QStringList& a) {
    const QString url = a.at(0);
    const quint32 roomId = a.at(1).toUInt();
    const QString user = a.at(2);
    const QString sig = a.at(3);
    const QString goFile = a.at(4);
    const int seconds = a.at(5).toInt();

    rtc::GstRoomEngine engine;
    engine.setServerUrl(url);
    engine.setTestSourcesEnabled(true);
    rtc::RtcEngine::setSharedForTesting(&engine);
    MeetingTRTC room;
    bool entered = false;
    room.onEntered = [&] { entered = true; };
    waitForTask(room.enterRoom(true, false, roomId, 7001, user, sig).then([] { return true; }),
                kShareReadyLimitMs);
    if (!pumpEventsUntil([&] { return entered; }, kShareReadyLimitMs)) {
        std::printf("FAILED entry\n");
        return 1;
    }
    std::printf("ENTERED\n");
    std::fflush(stdout);
    auto waitGo = [&](const QString& step) {
        pumpEventsUntil([&] { return QFile::exists(goFile + step); }, kShareReadyLimitMs * 2);
    };
    rtc::RtcScreenCaptureSource screen;
    for (const ScreenShareChoice& c : screenShareChoices(room.getScreenCaptureSources()))
        if (c.source.isMainScreen) screen = c.source;
    if (screen.type != rtc::RtcScreenCaptureSourceType::screen) {
        std::printf("FAILED no screen\n");
        return 1;
    }

    waitGo(QStringLiteral(".idle"));
    shareSay("IDLE %.1f", shareCpuOver(seconds));

    waitGo(QStringLiteral(".720"));
    std::printf("SHARING %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
    room.startScreenShare(screen);
    pumpEventsFor(2000);  // the encoder settles
    const double cpu720 = shareCpuOver(seconds);
    shareSay("SHARE720 %.1f %.0f", cpu720, processRssMb(QCoreApplication::applicationPid()));
    room.stopScreenShare();
    pumpEventsFor(1500);

    // The same capture scaled to 640 x 360 (through the engine: the room's
    // settings are fixed).
    waitGo(QStringLiteral(".360"));
    rtc::RtcVideoEncParam small = MeetingTRTC::screenShareEncoding();
    small.videoResolution = rtc::RtcVideoResolution::res_640_360;
    std::printf("SHARING %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
    engine.selectScreenCaptureTarget(screen, {}, MeetingTRTC::screenShareProperty());
    engine.startScreenCapture(0, rtc::RtcVideoStreamType::sub, small);
    pumpEventsFor(2000);
    const double cpu360 = shareCpuOver(seconds);
    shareSay("SHARE360 %.1f %.0f", cpu360, processRssMb(QCoreApplication::applicationPid()));
    engine.stopScreenCapture();
    room.exitRoom();
    pumpEventsFor(300);
    std::printf("DONE\n");
    std::fflush(stdout);
    return 0;
}

// ---- the viewer (this process) --------------------------------------------------------

double shareField(const QByteArray& output, const QByteArray& key, int index) {
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.first() == key && f.size() > index) return f.at(index).toDouble();
    }
    return -1;
}

QList<qint64> shareStarts(const QByteArray& output) {
    QList<qint64> out;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("SHARING ")) out << line.mid(8).trimmed().toLongLong();
    return out;
}

int runViewer(int seconds) {
    RoomServer server;
    const quint32 roomId = waitForTask(server.createRoom(), 30000);
    if (roomId == 0) {
        std::printf("no room: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    const QString aliceSig =
        waitForTask(server.issueUserSig(roomId, QStringLiteral("alice")), 30000);
    const QString bobSig = waitForTask(server.issueUserSig(roomId, QStringLiteral("bob")), 30000);

    BusyScreen busy;
    busy.setGeometry(0, 0, 1280, 720);
    busy.show();

    rtc::GstRoomEngine engine;
    engine.setServerUrl(server.url());
    engine.setTestSourcesEnabled(true);
    rtc::RtcEngine::setSharedForTesting(&engine);
    MeetingTRTC bob;
    bool entered = false;
    bob.onEntered = [&] { entered = true; };
    waitForTask(bob.enterRoom(true, false, roomId, 7001, QStringLiteral("bob"), bobSig).then([] {
        return true;
    }),
                kShareReadyLimitMs);
    if (!pumpEventsUntil([&] { return entered; }, kShareReadyLimitMs)) {
        std::printf("the viewer never entered\n");
        return 1;
    }
    bob.mergeDisplayNames({{QStringLiteral("alice"), QStringLiteral("alice")}});
    RemoteShareView stage(bob);
    stage.setWindowFlag(Qt::WindowStaysOnTopHint);
    stage.setGeometry(960, 540, 320, 180);
    stage.show();

    QTemporaryDir folder;
    const QString goFile = folder.filePath(QStringLiteral("go"));
    QProcess sharer;
    sharer.setStandardErrorFile(QProcess::nullDevice());
    sharer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--sharer"), server.url(), QString::number(roomId),
                  QStringLiteral("alice"), aliceSig, goFile, QString::number(seconds)});
    QByteArray output;
    auto read = [&](const QByteArray& key) {
        return pumpEventsUntil(
            [&] {
                output += sharer.readAllStandardOutput();
                return output.contains(key) || output.contains("FAILED");
            },
            kShareReadyLimitMs + seconds * 3000);
    };
    if (!read("ENTERED") || output.contains("FAILED")) {
        std::printf("the sharer failed: %s\n", output.constData());
        return 1;
    }
    pumpEventsFor(2000);  // settle
    const qint64 janusCpu0 = processCpuMs(server.processId());
    QElapsedTimer janusWall;

    // First shared frame: polled every 2 ms on the share view.
    QList<qint64> firstFrames;
    QList<double> fps;
    qint64 frameAt = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (frameAt == 0 && stage.videoView() && stage.videoView()->framesShown() > 0)
            frameAt = QDateTime::currentMSecsSinceEpoch();
    });
    poll.start(2);

    QFile(goFile + QStringLiteral(".idle")).open(QIODevice::WriteOnly);
    read("IDLE");
    for (const char* step : {".720", ".360"}) {
        frameAt = 0;
        QFile(goFile + QLatin1String(step)).open(QIODevice::WriteOnly);
        pumpEventsUntil([&] { return frameAt != 0; }, 30000);
        janusWall.start();
        const qint64 janus0 = processCpuMs(server.processId());
        const qint64 frames0 = stage.videoView() ? stage.videoView()->framesShown() : 0;
        const QByteArray key = step[1] == '7' ? "SHARE720" : "SHARE360";
        read(key);
        const double window = std::max<qint64>(1, janusWall.elapsed()) / 1000.0;
        fps << (stage.videoView() ? double(stage.videoView()->framesShown() - frames0) / window
                                  : 0.0);
        const QList<qint64> starts = shareStarts(output);
        firstFrames << (frameAt != 0 && !starts.isEmpty() ? frameAt - starts.constLast() : -1);
        std::printf("  janus during %s: %.1f %%\n", key.constData(),
                    100.0 * double(processCpuMs(server.processId()) - janus0) / (window * 1000.0));
        pumpEventsUntil([&] { return !bob.remoteScreenShare().has_value(); }, 10000);
    }
    read("DONE");
    (void)janusCpu0;
    std::printf(
        "sharing process (microphone on, no camera): in the room %.1f %% CPU; sharing the screen "
        "at 1280x720 15 fps %.1f %% CPU, %.0f MB; at 640x360 15 fps %.1f %% CPU (the prototype: "
        "19-20 %% at 640x360)\n",
        shareField(output, "IDLE", 1), shareField(output, "SHARE720", 1),
        shareField(output, "SHARE720", 2), shareField(output, "SHARE360", 1));
    std::printf(
        "viewer: first shared frame %lld ms after the share started (1280x720), %lld ms "
        "(640x360); %.1f and %.1f frames a second shown\n",
        static_cast<long long>(firstFrames.value(0, -1)),
        static_cast<long long>(firstFrames.value(1, -1)), fps.value(0, -1), fps.value(1, -1));
    std::fflush(stdout);
    if (!sharer.waitForFinished(10000)) sharer.kill();
    bob.exitRoom();
    waitForTask(server.destroyRoom(roomId), 10000);
    server.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Inside the namespace and on an X server of its own only: re-run there otherwise.
    if (!enterLoopbackNamespace(argc, argv, true)) return 1;
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--sharer") && args.size() == 7)
        return runSharer(args.mid(1));
    int seconds = 10;
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args.at(i) == QLatin1String("--seconds")) seconds = std::max(2, args.at(i + 1).toInt());
    const QStringList missing = rtc::GstRoomEngine::missingElements();
    if (!missing.isEmpty()) {
        std::printf("GStreamer elements missing: %s\n", qPrintable(missing.join(' ')));
        return 1;
    }
    std::printf("cores available: %ld; window %d s\n", sysconf(_SC_NPROCESSORS_ONLN), seconds);
    return runViewer(seconds);
}
