// Room media figures, inside a loopback network namespace of its own
// (scripts/rtc-netns.sh; the program re-runs itself there):
//  - floor: two webrtcbins connected directly in one process, the camera's and
//    microphone's encoder settings of the engine, the test picture one way;
//  - clients: 2 and 6 participants, each a process of its own with the room
//    engine, through the devserver's room server (janus).
// Figures: first remote frame after both entered, CPU and memory per process
// and of janus, frames a second received, and glass-to-glass latency read from
// the time stamp painted into the test picture.
//   bench_rtc [--participants 2,6] [--seconds 10]
// For a 2-core machine: taskset -c 0,1 bench_rtc
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "platform/rtc/gst/gst_room_engine.h"
#include "platform/rtc/gst/gst_webrtc_decl.h"
#include "platform/rtc/gst/test_picture_stamp.h"
#include "platform/rtc/rtc_listener.h"
#include "room_server.h"
#include "support/netns_rerun.h"
#include "support/process_figures.h"

using namespace zelvora;
using namespace zelvora::rtc;
using namespace zelvora::bench;

namespace {

constexpr int kDefaultSeconds = 10;
// A child gives up after this time. The parent waits 10 s longer (70 s), so a child's FAILED line
// can still reach it, and a ready child waits twice as long for the go file because its slowest
// sibling may need the whole limit.
constexpr int kReadyLimitMs = 60000;

// The pipeline's latency follows its elements (webrtcbin's jitter buffer), as in the engine.
void recalculateLatencyOnRequest(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    // The sync handler runs in whichever thread posts the message, often a streaming thread, so
    // the recalculation is queued to the thread of qApp instead of being done here.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* m, gpointer data) -> GstBusSyncReply {
            if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_LATENCY) {
                auto* bin = static_cast<GstElement*>(data);
                // This reference keeps the pipeline alive until the queued call has run, even if
                // runFloor has dropped its own by then. The queued lambda releases it.
                gst_object_ref(bin);
                QMetaObject::invokeMethod(
                    qApp,
                    [bin] {
                        gst_bin_recalculate_latency(GST_BIN(bin));
                        gst_object_unref(bin);
                    },
                    Qt::QueuedConnection);
            }
            return GST_BUS_DROP;
        },
        pipeline, nullptr);
    gst_object_unref(bus);
}

// ---- floor: two webrtcbins in one process ----------------------------------------------

struct Floor {
    // The pipeline owns both webrtcbins; send and recv are extra references from
    // gst_bin_get_by_name, and runFloor drops all three at its end. GStreamer threads reach this
    // struct by its address through the signal and sink callbacks.
    GstElement* pipeline = nullptr;
    GstElement* send = nullptr;
    GstElement* recv = nullptr;
    // Counts each picture the sink delivers, with or without a readable stamp. It grows on a
    // streaming thread and is read from the main thread, hence atomic.
    std::atomic<qint64> frames{0};
    // Written just after frames leaves 0, so read it some time after frames is seen to be
    // positive; runFloor does so after its settling pause and window.
    std::atomic<qint64> firstFrameMs{0};
    // Guards latencies, which floorSample appends to on a streaming thread while runFloor clears
    // and copies it on the main thread.
    std::mutex latencyMutex;
    QList<double> latencies;
};

// Gives the ICE agent an explicit local address, which replaces its automatic search for
// interfaces. It has to happen before candidates are gathered, so runFloor calls it for both ends
// before the pipeline plays.
void floorIceAddress(GstElement* webrtc) {
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice) return;
    gboolean added = FALSE;
    const QByteArray address = qgetenv("ZELVORA_RTC_LOCAL_IP").isEmpty()
                                   ? QByteArrayLiteral("127.0.0.2")
                                   : qgetenv("ZELVORA_RTC_LOCAL_IP");
    g_signal_emit_by_name(ice, "add-local-ip-address", address.constData(), &added);
    g_object_unref(ice);
}

// Last step of the handshake: the answer is the receiver's local and the sender's remote
// description. The reply belongs to the promise, but gst_structure_get hands out a copy of the
// answer, so the promise can go first and the copy is freed here.
void floorAnswerCreated(GstPromise* promise, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* answer = nullptr;
    gst_structure_get(reply, "answer", gst_webrtc_session_description_get_type(), &answer, nullptr);
    gst_promise_unref(promise);
    g_signal_emit_by_name(floor->recv, "set-local-description", answer, nullptr);
    g_signal_emit_by_name(floor->send, "set-remote-description", answer, nullptr);
    gst_webrtc_session_description_free(answer);
}

// Runs when the sender's offer is ready, sets it on both ends and asks the receiver for an answer,
// which floorAnswerCreated takes over. The null arguments mean nobody waits for the descriptions
// to be applied: webrtcbin works through its tasks in order, so the receiver has the offer before
// it makes the answer.
void floorOfferCreated(GstPromise* promise, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* offer = nullptr;
    gst_structure_get(reply, "offer", gst_webrtc_session_description_get_type(), &offer, nullptr);
    gst_promise_unref(promise);
    g_signal_emit_by_name(floor->send, "set-local-description", offer, nullptr);
    g_signal_emit_by_name(floor->recv, "set-remote-description", offer, nullptr);
    gst_webrtc_session_description_free(offer);
    g_signal_emit_by_name(floor->recv, "create-answer", nullptr,
                          gst_promise_new_with_change_func(floorAnswerCreated, floor, nullptr));
}

// Called on a streaming thread for each decoded picture. Latency is the wall clock now minus the
// wall clock stamp in the picture, which works because both ends share one machine: a stamp of
// 1000 read at 1250 adds 250 ms.
GstFlowReturn floorSample(GstAppSink* sink, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    // Taken before the picture is mapped and searched, so the cost of reading the stamp does not
    // count as latency.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int width = 0;
    int height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Wraps the mapped memory without copying, so it may be used only until the unmap below.
        // BGRx in memory is Qt's RGB32 on a little-endian machine, and four bytes a pixel leave no
        // padding at the row ends, hence the stride of width * 4.
        const QImage image(map.data, width, height, width * 4, QImage::Format_RGB32);
        if (const std::optional<qint64> stamp = readTimeStamp(image)) {
            std::lock_guard lock(floor->latencyMutex);
            floor->latencies.append(double(now - *stamp));
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    // The increment returns the old value, so the first picture alone sets the time.
    if (floor->frames++ == 0) floor->firstFrameMs = now;
    return GST_FLOW_OK;
}

// Attaches a decoding chain to each stream the receiver exposes. The RTP caps tell video from
// audio; video ends in the appsink that feeds floorSample, audio is decoded and thrown away so
// that its CPU cost is still counted.
void floorPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const QString media =
        QString::fromUtf8(gst_structure_get_string(gst_caps_get_structure(caps, 0), "media"));
    gst_caps_unref(caps);
    const bool video = media == QLatin1String("video");
    GError* error = nullptr;
    // TRUE exposes the unlinked input of the queue as a pad named "sink", which is looked up
    // below. sync=true holds each picture until it is due, so the latency includes the jitter
    // buffer's wait; async=false keeps a sink added while playing from making the pipeline wait
    // for a first buffer.
    GstElement* bin = gst_parse_bin_from_description(
        video ? "queue ! rtpvp8depay ! vp8dec threads=1 ! videoconvert ! video/x-raw,format=BGRx ! "
                "appsink name=vsink sync=true async=false max-buffers=2 drop=true"
              : "queue ! rtpopusdepay ! opusdec ! audioconvert ! fakesink sync=true async=false",
        TRUE, &error);
    if (error) {
        std::fprintf(stderr, "floor: %s\n", error->message);
        g_error_free(error);
        return;
    }
    gst_bin_add(GST_BIN(floor->pipeline), bin);
    if (video) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "vsink");
        // The sink copies this struct, so a local is enough; the floor pointer passed with it has
        // to outlive the sink's streaming.
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = floorSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, floor, nullptr);
        gst_object_unref(sink);
    }
    // Bins added to a running pipeline do not start by themselves. Starting this one before the
    // link means its pads are active when the first packet comes; an inactive pad would refuse it.
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Measures the cost without a room server: builds sender and receiver in one pipeline, lets the
// signals negotiate, then samples a window after a pause. Floor lives on this stack while
// callbacks hold its address, so the pipeline must be stopped before the function returns.
void runFloor(int seconds) {
    Floor floor;
    const QString camera = GstRoomEngine::cameraSourceDescription(
        QStringLiteral("videotestsrc is-live=true pattern=ball"), {});
    // The leaky queue throws away old pictures when the encoder falls behind, so a backlog cannot
    // grow into latency, and lag-in-frames=0 keeps the encoder from holding pictures back. The
    // trailing "send." links each chain to a pad requested from the sending webrtcbin.
    const QString description =
        QStringLiteral(
            "webrtcbin name=send bundle-policy=max-bundle latency=200 "
            "webrtcbin name=recv bundle-policy=max-bundle latency=200 ") +
        camera +
        QStringLiteral(
            " ! queue max-size-buffers=2 leaky=downstream ! vp8enc deadline=1 cpu-used=4 "
            "end-usage=cbr target-bitrate=600000 keyframe-max-dist=60 lag-in-frames=0 threads=1 "
            "! rtpvp8pay pt=96 ssrc=1 picture-id-mode=15-bit ! queue ! send. "
            "audiotestsrc is-live=true wave=sine freq=440 volume=0.2 ! audioconvert ! "
            "audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc bitrate=32000 "
            "frame-size=20 ! rtpopuspay pt=111 ssrc=2 ! queue ! send.");
    GError* error = nullptr;
    floor.pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        std::fprintf(stderr, "floor pipeline: %s\n", error->message);
        return;
    }
    floor.send = gst_bin_get_by_name(GST_BIN(floor.pipeline), "send");
    floor.recv = gst_bin_get_by_name(GST_BIN(floor.pipeline), "recv");
    // The camera description has to contain an element named camout. Its output lies ahead of the
    // queue and encoder, so a stamp set there makes the latency cover encoding, transport, jitter
    // buffer and decoding.
    GstElement* camout = gst_bin_get_by_name(GST_BIN(floor.pipeline), "camout");
    GstPad* stampPad = gst_element_get_static_pad(camout, "src");
    addTimeStampProbe(stampPad);
    gst_object_unref(stampPad);
    gst_object_unref(camout);
    floorIceAddress(floor.send);
    floorIceAddress(floor.recv);
    recalculateLatencyOnRequest(floor.pipeline);
    // Each end hands its candidates straight to the other, which takes the place of a signalling
    // server. The handlers are connected before the pipeline plays, since a signal sent earlier
    // would be lost.
    g_signal_connect(floor.send, "on-ice-candidate",
                     G_CALLBACK(+[](GstElement*, guint line, gchar* candidate, gpointer other) {
                         g_signal_emit_by_name(other, "add-ice-candidate", line, candidate);
                     }),
                     floor.recv);
    g_signal_connect(floor.recv, "on-ice-candidate",
                     G_CALLBACK(+[](GstElement*, guint line, gchar* candidate, gpointer other) {
                         g_signal_emit_by_name(other, "add-ice-candidate", line, candidate);
                     }),
                     floor.send);
    // Starts the chain: offer, floorOfferCreated, answer, floorAnswerCreated. The receiver never
    // offers, as this signal is connected on the sender alone.
    g_signal_connect(floor.send, "on-negotiation-needed",
                     G_CALLBACK(+[](GstElement* send, gpointer data) {
                         g_signal_emit_by_name(
                             send, "create-offer", nullptr,
                             gst_promise_new_with_change_func(floorOfferCreated, data, nullptr));
                     }),
                     &floor);
    g_signal_connect(floor.recv, "pad-added", G_CALLBACK(floorPadAdded), &floor);
    // Read before the state change, so the first frame figure includes starting the elements,
    // negotiating and connecting.
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    gst_element_set_state(floor.pipeline, GST_STATE_PLAYING);
    if (!pumpEventsUntil([&] { return floor.frames.load() > 0; }, 20000)) {
        std::printf("floor: no frame within 20 s\n");
    } else {
        pumpEventsFor(2000);  // settle
        {
            // Drops the values from start-up and settling, so that the median describes the window
            // alone.
            std::lock_guard lock(floor.latencyMutex);
            floor.latencies.clear();
        }
        const CpuWindow cpu(QCoreApplication::applicationPid());
        const qint64 frames0 = floor.frames.load();
        pumpEventsFor(seconds * 1000);
        QList<double> latencies;
        {
            // Pictures keep arriving, so the list is copied under the lock and the median is
            // worked out on the copy.
            std::lock_guard lock(floor.latencyMutex);
            latencies = floor.latencies;
        }
        // The rate is the growth of the counter over the window: from 60 to 360 in 10 s gives 30.0
        // fps. CPU and memory are those of the whole process, so they hold sender and receiver
        // together.
        std::printf(
            "floor (2 webrtcbins, one process, one way): first frame %lld ms after start, "
            "%.1f fps, CPU %.1f %%, RSS %.0f MB, glass-to-glass median %.0f ms (%lld samples)\n",
            static_cast<long long>(floor.firstFrameMs.load() - started),
            double(floor.frames.load() - frames0) / seconds, cpu.percent(),
            processRssMb(QCoreApplication::applicationPid()), medianOf(latencies),
            static_cast<long long>(latencies.size()));
    }
    // Going to NULL stops the streaming threads, so no callback touches floor after this. The
    // references are dropped only then.
    gst_element_set_state(floor.pipeline, GST_STATE_NULL);
    gst_object_unref(floor.send);
    gst_object_unref(floor.recv);
    gst_object_unref(floor.pipeline);
}

// ---- one participant (a child process) -----------------------------------------------

// Lines on stdout: "ENTERED <ms>", "FIRST <user> <ms>", "READY", then after the
// go file appears and the window passes, "RESULT <cpu%> <rssMB> <minFps> <latency...>".
int runParticipant(const QStringList& a) {
    // The order of these seven arguments is fixed by the child's start in runClients; main has
    // removed the flag and checked the count, so the at() calls stay in range.
    const QString url = a.at(0);
    const quint32 room = a.at(1).toUInt();
    const QString user = a.at(2);
    const QString sig = a.at(3);
    const QStringList others = a.at(4).split(',', Qt::SkipEmptyParts);
    const QString goFile = a.at(5);
    const int seconds = a.at(6).toInt();

    GstRoomEngine engine;
    RtcListener listener;
    engine.addListener(&listener);
    engine.setServerUrl(url);
    engine.setTestSourcesEnabled(true);
    QObject::connect(&listener, &RtcListener::onRemoteUserLeaveRoom, [](const QString& gone, int) {
        std::printf("GONE %s %lld\n", qPrintable(gone),
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
    });
    // 0 means no reply yet, -1 a refused entry, anything else the time of entry. The wait below
    // tests for not 0, so a refusal also counts as a reply.
    qint64 entered = 0;
    QObject::connect(&listener, &RtcListener::onEnterRoom, [&](qint64 result) {
        entered = result >= 0 ? QDateTime::currentMSecsSinceEpoch() : -1;
        std::printf("ENTERED %lld\n", static_cast<long long>(entered));
        // stdout is a pipe here and would be buffered in blocks; without the flush the parent
        // would see the line much later.
        std::fflush(stdout);
    });
    RtcEnterParams p;
    p.sdkAppId = RoomServer::kSdkAppId;
    p.roomId = room;
    p.userId = user;
    p.userSig = sig;
    engine.startLocalPreview(true, 0);
    engine.startLocalAudio(RtcAudioQuality::speech);
    engine.enterRoom(p, RtcScene::videoCall);

    // Polling meets the same picture many times: at 30 frames a second and a poll each 2 ms, about
    // 16 times. The cache key changes with a new image, so a picture is stamped and counted once.
    QHash<QString, qint64> lastKey;
    QHash<QString, QList<double>> latencies;
    QSet<QString> seen;
    auto sample = [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const QString& other : others) {
            const QImage frame = engine.lastRemoteFrame(other);
            if (frame.isNull() || frame.cacheKey() == lastKey.value(other)) continue;
            lastKey.insert(other, frame.cacheKey());
            if (!seen.contains(other)) {
                seen.insert(other);
                std::printf("FIRST %s %lld\n", qPrintable(other), static_cast<long long>(now));
                std::fflush(stdout);
            }
            if (const std::optional<qint64> stamp = readTimeStamp(frame))
                latencies[other].append(double(now - *stamp));
        }
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, sample);
    // The interval is also the error of the reading: a picture may wait about 2 ms before it is
    // noticed.
    poll.start(2);
    if (!pumpEventsUntil([&] { return entered != 0 && seen.size() == others.size(); },
                         kReadyLimitMs)) {
        std::printf("FAILED entered=%lld seen=%lld of %lld\n", static_cast<long long>(entered),
                    static_cast<long long>(seen.size()), static_cast<long long>(others.size()));
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    // The go file starts the window in all children at about the same time, so each is measured
    // while the others are busy too.
    pumpEventsUntil([&] { return QFile::exists(goFile); }, kReadyLimitMs * 2);
    latencies.clear();
    QHash<QString, qint64> frames0;
    // The rate comes from the engine's own counters, not from the polled pictures, because a poll
    // can miss one that is soon replaced.
    for (const QString& other : others) frames0.insert(other, engine.receivedVideoFrames(other));
    const CpuWindow cpu(QCoreApplication::applicationPid());
    pumpEventsFor(seconds * 1000);
    // A start value above any real rate. The result is the worst sender as seen by this client:
    // 29.8 and 24.1 give 24.1.
    double minFps = 1e9;
    QList<double> all;
    for (const QString& other : others) {
        minFps = std::min(
            minFps, double(engine.receivedVideoFrames(other) - frames0.value(other)) / seconds);
        all += latencies.value(other);
    }
    // Five values after the word; runClients accepts the line only with exactly six fields, so
    // change both together.
    std::printf("RESULT %.1f %.1f %.1f %.0f %lld\n", cpu.percent(),
                processRssMb(QCoreApplication::applicationPid()), minFps, medianOf(all),
                static_cast<long long>(all.size()));
    std::fflush(stdout);
    poll.stop();
    // Stays until told to leave (or the run ends); others report when they see it go.
    const QString leaveFile = goFile + QStringLiteral(".leave.") + user;
    const QString endFile = goFile + QStringLiteral(".end");
    // The limit lets a child end by itself if the parent has gone and neither file ever appears.
    pumpEventsUntil([&] { return QFile::exists(leaveFile) || QFile::exists(endFile); }, 120000);
    // Printed before exitRoom, so the delay the parent works out includes the exit itself.
    std::printf("LEAVING %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
    engine.exitRoom();
    pumpEventsFor(300);
    return 0;
}

// ---- clients through janus ------------------------------------------------------------

void runClients(RoomServer& server, int count, int seconds) {
    // Runs one room from creation to removal. Children report in lines on stdout, and the parent
    // steers them with files in a temporary folder: go starts the window, go.leave.<user> sends
    // one away, go.end releases the rest. A room number of 0 means creation failed.
    const quint32 room = waitForTask(server.createRoom(), 30000);
    if (room == 0) {
        std::printf("%d participants: no room (%s)\n", count, qPrintable(server.lastError()));
        return;
    }
    QTemporaryDir folder;
    const QString goFile = folder.filePath(QStringLiteral("go"));
    QStringList users;
    for (int i = 0; i < count; ++i) users << QStringLiteral("user%1").arg(i + 1);
    std::vector<std::unique_ptr<QProcess>> children;
    // Output is kept whole and parsed again when needed, so a line that arrives in two pieces
    // joins up by itself.
    QList<QByteArray> outputs(count);
    for (int i = 0; i < count; ++i) {
        const QString sig = waitForTask(server.issueUserSig(room, users.at(i)), 30000);
        // Each child gets the names of the others: with three users, user2 waits for user1 and
        // user3.
        QStringList others = users;
        others.removeAt(i);
        auto child = std::make_unique<QProcess>();
        child->setStandardErrorFile(QProcess::nullDevice());
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--participant"), server.url(), QString::number(room),
                      users.at(i), sig, others.join(','), goFile, QString::number(seconds)});
        children.push_back(std::move(child));
    }
    auto readAll = [&] {
        for (int i = 0; i < count; ++i) outputs[i] += children[size_t(i)]->readAllStandardOutput();
    };
    // FAILED counts as an answer too, so one broken client does not use up the time limit; the run
    // goes on with the rest.
    const bool ready = pumpEventsUntil(
        [&] {
            readAll();
            return std::all_of(outputs.begin(), outputs.end(), [](const QByteArray& o) {
                return o.contains("READY") || o.contains("FAILED");
            });
        },
        kReadyLimitMs + 10000);
    if (!ready) std::printf("%d participants: not every client was ready\n", count);
    pumpEventsFor(2000);  // settle
    // Opened just before the go file, so that the server's window nearly matches the clients'. It
    // closes once the results are in and is therefore slightly longer.
    const CpuWindow janus(server.processId());
    // The file's existence is the signal; it stays empty.
    QFile(goFile).open(QIODevice::WriteOnly);
    pumpEventsUntil(
        [&] {
            readAll();
            return std::all_of(outputs.begin(), outputs.end(), [](const QByteArray& o) {
                return o.contains("RESULT") || o.contains("FAILED");
            });
        },
        (seconds + 30) * 1000);
    const double janusCpu = janus.percent();
    const double janusRss = processRssMb(server.processId());

    // Entry and first frames: for each receiver and sender, after both entered.
    QHash<QString, qint64> enteredAt;
    QHash<QString, QHash<QString, qint64>> firstAt;
    QList<double> cpu, rss, fps, latency;
    for (int i = 0; i < count; ++i) {
        for (const QByteArray& line : outputs[i].split('\n')) {
            // Splitting an empty line still yields one empty field, so first() is valid; the size
            // checks skip lines that are cut short.
            const QList<QByteArray> f = line.trimmed().split(' ');
            if (f.first() == "ENTERED" && f.size() == 2)
                enteredAt.insert(users.at(i), f.at(1).toLongLong());
            if (f.first() == "FIRST" && f.size() == 3)
                firstAt[users.at(i)].insert(QString::fromUtf8(f.at(1)), f.at(2).toLongLong());
            if (f.first() == "RESULT" && f.size() == 6) {
                cpu << f.at(1).toDouble();
                rss << f.at(2).toDouble();
                fps << f.at(3).toDouble();
                // A negative latency stands for no value and must not pull the median down.
                if (f.at(4).toDouble() >= 0) latency << f.at(4).toDouble();
            }
            if (f.first() == "FAILED")
                std::printf("  %s: %s\n", qPrintable(users.at(i)), line.constData());
        }
    }
    QList<double> firstFrame;
    // The clock for a pair starts when the later of the two entered: receiver at 1000, sender at
    // 1400 and first picture at 1900 give 500 ms. Two clients make 2 pairs, six make 30.
    for (const QString& receiver : users) {
        const QHash<QString, qint64> firsts = firstAt.value(receiver);
        for (auto it = firsts.begin(); it != firsts.end(); ++it)
            firstFrame << double(it.value() -
                                 std::max(enteredAt.value(receiver), enteredAt.value(it.key())));
    }
    // Sorted so that first() and last() give the range printed below; -1 is printed where no
    // client reported.
    std::sort(cpu.begin(), cpu.end());
    std::sort(rss.begin(), rss.end());
    std::printf(
        "%d participants: first remote frame after both entered median %.0f ms (max %.0f, %lld "
        "pairs); CPU per client %.1f-%.1f %%, janus %.1f %%; memory per client %.0f-%.0f MB, "
        "janus %.0f MB; lowest received %.1f fps; glass-to-glass median of client medians "
        "%.0f ms\n",
        count, medianOf(firstFrame),
        firstFrame.isEmpty() ? -1.0 : *std::max_element(firstFrame.begin(), firstFrame.end()),
        static_cast<long long>(firstFrame.size()), cpu.isEmpty() ? -1 : cpu.first(),
        cpu.isEmpty() ? -1 : cpu.last(), janusCpu, rss.isEmpty() ? -1 : rss.first(),
        rss.isEmpty() ? -1 : rss.last(), janusRss,
        fps.isEmpty() ? -1 : *std::min_element(fps.begin(), fps.end()), medianOf(latency));
    std::fflush(stdout);

    // Leaving: the last one exits the room; the others see it go.
    auto goneAt = [&](int observer, const QString& who) -> qint64 {
        for (const QByteArray& line : outputs[observer].split('\n')) {
            const QList<QByteArray> f = line.trimmed().split(' ');
            if (f.size() == 3 && f.first() == "GONE" && QString::fromUtf8(f.at(1)) == who)
                return f.at(2).toLongLong();
        }
        return 0;
    };
    // Observers are the clients with index 0 up to, but not including, the given number. Clients
    // therefore go from the end of the list, which keeps those still in the room at the front.
    auto seenGoneByAll = [&](int who, int observers) {
        readAll();
        for (int i = 0; i < observers; ++i)
            if (goneAt(i, users.at(who)) == 0) return false;
        return true;
    };
    const int leaver = count - 1;
    QFile(goFile + QStringLiteral(".leave.") + users.at(leaver)).open(QIODevice::WriteOnly);
    pumpEventsUntil([&] { return seenGoneByAll(leaver, leaver); }, 15000);
    qint64 leftAt = 0;
    for (const QByteArray& line : outputs[leaver].split('\n'))
        if (line.startsWith("LEAVING ")) leftAt = line.mid(8).trimmed().toLongLong();
    QList<double> leaveDelays;
    for (int i = 0; i < leaver; ++i)
        if (const qint64 at = goneAt(i, users.at(leaver)); at > 0 && leftAt > 0)
            leaveDelays << double(at - leftAt);
    QString killFigure = QStringLiteral("no observer left");
    // The leaver has already gone, so a killed client needs at least one more to notice it. With
    // six, user6 leaves, user5 is killed, and user1 to user4 observe.
    if (count >= 3) {
        // Killed outright: its socket closes with it, and the room hears of it.
        const int victim = count - 2;
        // Taken by the parent, as a killed process cannot print its own time; both run on the same
        // clock.
        const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
        ::kill(pid_t(children[size_t(victim)]->processId()), SIGKILL);
        pumpEventsUntil([&] { return seenGoneByAll(victim, victim); }, 15000);
        QList<double> killDelays;
        for (int i = 0; i < victim; ++i)
            if (const qint64 at = goneAt(i, users.at(victim)); at > 0)
                killDelays << double(at - killedAt);
        killFigure = QStringLiteral("median %1 ms (%2 observers)")
                         .arg(medianOf(killDelays), 0, 'f', 0)
                         .arg(killDelays.size());
    }
    std::printf(
        "%d participants: exitRoom seen by the others after median %.0f ms (%lld observers); "
        "kill -9 seen after %s\n",
        count, medianOf(leaveDelays), static_cast<long long>(leaveDelays.size()),
        qPrintable(killFigure));
    std::fflush(stdout);
    // Releases the clients that are still waiting; one that does not end within 5 s is killed, so
    // none outlives the room.
    QFile(goFile + QStringLiteral(".end")).open(QIODevice::WriteOnly);
    for (auto& child : children) {
        if (!child->waitForFinished(5000)) child->kill();
        child->waitForFinished(2000);
    }
    waitForTask(server.destroyRoom(room), 10000);
}

}  // namespace

int main(int argc, char** argv) {
    // Inside the namespace only: re-run through the script otherwise.
    if (!enterLoopbackNamespace(argc, argv)) return 1;
    // QGuiApplication needs a platform plugin, and offscreen works without a display. A value set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    QStringList args = app.arguments().mid(1);
    // Eight is the flag and its seven values. The check comes after gst_init because the child's
    // engine needs GStreamer as well.
    if (args.value(0) == QLatin1String("--participant") && args.size() == 8)
        return runParticipant(args.mid(1));

    QList<int> counts{2, 6};
    int seconds = kDefaultSeconds;
    // Options are read in pairs, so a last option without a value is ignored.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--participants")) {
            counts.clear();
            // Text that is no number becomes 0 and is raised to 2, the fewest that can see each
            // other: "1,6" runs 2 and 6.
            for (const QString& n : args.at(i + 1).split(',')) counts << std::max(2, n.toInt());
        } else if (args.at(i) == QLatin1String("--seconds")) {
            seconds = std::max(2, args.at(i + 1).toInt());
        }
    }
    const QStringList missing = GstRoomEngine::missingElements();
    if (!missing.isEmpty()) {
        std::printf("GStreamer elements missing: %s\n", qPrintable(missing.join(' ')));
        return 1;
    }
    std::printf("cores available: %ld; window %d s\n", sysconf(_SC_NPROCESSORS_ONLN), seconds);
    // The affinity mask shows what taskset left to this run, where the line above counts the cores
    // online: on eight cores under taskset -c 0,1 this prints 2.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        std::printf("cores this run may use: %d\n", CPU_COUNT(&set));
    runFloor(seconds);
    RoomServer server;
    // The rounds share one server and follow each other; each creates and destroys its own room.
    for (int count : counts) runClients(server, count, seconds);
    server.stop();
    return 0;
}
