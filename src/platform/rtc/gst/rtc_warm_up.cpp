#include "platform/rtc/gst/rtc_warm_up.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "platform/log.h"
#include "platform/rtc/gst/gst_room_common.h"
#include "platform/rtc/rtc_engine.h"

namespace zelvora::rtc {
namespace {

// What the send, receive and subscriber pipelines build. The first DTLS
// element makes the process's connection certificate (a key pair: the bulk
// of a first entry's extra time), so it goes first. Sources of real devices
// are left out: creating them is cheap, and nothing here may touch a device.
constexpr const char* kElements[] = {
    "dtlsdec",      "webrtcbin",    "nicesrc",      "nicesink",     "dtlssrtpenc",   "dtlssrtpdec",
    "srtpenc",      "srtpdec",      "rtpbin",       "rtpfunnel",    "vp8enc",        "vp8dec",
    "rtpvp8pay",    "rtpvp8depay",  "opusenc",      "opusdec",      "rtpopuspay",    "rtpopusdepay",
    "videoconvert", "videoscale",   "videorate",    "audioconvert", "audioresample", "audiomixer",
    "volume",       "appsink",      "valve",        "tee",          "queue",         "capsfilter",
    "fakesink",     "videotestsrc", "audiotestsrc", "textoverlay"};

// A few frames through the codecs and converters (no device): their first
// use sets up encoder state, compiled conversion code and fonts.
constexpr const char* kPipelines[] = {
    "videotestsrc num-buffers=2 ! video/x-raw,width=640,height=360,framerate=15/1 ! "
    "videoconvert ! videoscale ! videorate ! video/x-raw,format=I420 ! "
    "vp8enc deadline=1 cpu-used=4 lag-in-frames=0 ! rtpvp8pay ! rtpvp8depay ! vp8dec ! "
    "videoconvert ! video/x-raw,format=BGRx ! fakesink sync=false",
    "audiotestsrc num-buffers=2 ! audioconvert ! audioresample ! "
    "audio/x-raw,rate=48000,channels=1 ! opusenc ! rtpopuspay ! rtpopusdepay ! opusdec ! "
    "audioconvert ! audioresample ! fakesink sync=false",
    "videotestsrc num-buffers=1 ! textoverlay text=0 ! videoconvert ! fakesink sync=false"};
constexpr int kPipelineLimitMs = 5000;

void runToEnd(const char* description, const std::atomic<bool>& cancel) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description, &error);
    if (error) {  // an element this machine lacks: the engine reports it when used
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return;
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (int waited = 0; waited < kPipelineLimitMs && !cancel; waited += 50) {
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, 50 * GST_MSECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (m) {
            gst_message_unref(m);
            break;
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
}

void warmGstreamer(const std::atomic<bool>& cancel) {
    if (!gstroom::gstReady()) return;
    for (const char* name : kElements) {
        if (cancel) return;
        if (GstElement* e = gst_element_factory_make(name, nullptr)) {
            gst_object_ref_sink(e);
            gst_object_unref(e);
        }
    }
    for (const char* description : kPipelines) {
        if (cancel) return;
        runToEnd(description, cancel);
    }
}

}  // namespace

RtcWarmUp::RtcWarmUp(QObject* parent) : QObject(parent), work_(warmGstreamer) {}

RtcWarmUp::~RtcWarmUp() {
    stop();
}

RtcWarmUp& RtcWarmUp::instance() {
    // Owned by the application: its worker is waited for before GStreamer goes.
    static QPointer<RtcWarmUp> warmUp = new RtcWarmUp(QCoreApplication::instance());
    return *warmUp;
}

void RtcWarmUp::setWorkForTesting(std::function<void(const std::atomic<bool>&)> work) {
    work_ = std::move(work);
}

void RtcWarmUp::start() {
    if (done_ || isRunning()) return;
    queued_ = true;
    const quint64 at = ++generation_;
    QTimer::singleShot(0, this, [this, at] {
        if (at == generation_ && queued_) run();
    });
}

void RtcWarmUp::run() {
    queued_ = false;
    cancel_ = false;
    logLine(QStringLiteral("[RtcWarmUp]"), QStringLiteral("started"));
    Q_EMIT started();
    auto work = work_;
    thread_ = QThread::create([work, this] {
        QElapsedTimer clock;
        clock.start();
        if (work) work(cancel_);
        if (!cancel_)
            logLine(QStringLiteral("[RtcWarmUp]"),
                    QStringLiteral("media ready in %1 ms").arg(clock.elapsed()));
    });
    thread_->setObjectName(QStringLiteral("rtc-warm-up"));
    connect(thread_, &QThread::finished, this, &RtcWarmUp::workerDone);
    thread_->start(QThread::LowPriority);
}

void RtcWarmUp::workerDone() {
    if (!thread_) return;  // stop() already waited for it
    thread_->deleteLater();
    thread_ = nullptr;
    if (cancel_) return;
    // The engine lives on this thread: created now, not at the first entry.
    if (!RtcEngine::sharedOverride()) (void)RtcEngine::shared();
    done_ = true;
    Q_EMIT finished();
}

void RtcWarmUp::stop() {
    queued_ = false;
    ++generation_;
    if (!thread_) return;
    cancel_ = true;
    QThread* thread = thread_;
    thread_ = nullptr;
    thread->wait();
    delete thread;
    logLine(QStringLiteral("[RtcWarmUp]"), QStringLiteral("stopped"));
}

}  // namespace zelvora::rtc
