// Media health and statistics: silence detection, webrtcbin statistics and
// the network quality reported to the listeners.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include "platform/log.h"
#include "platform/rtc/gst/gst_room_engine_impl.h"

namespace zelvora::rtc {

using namespace gstroom;

namespace {

// Quality thresholds (loss in percent, round trip in ms).
constexpr int kExcellentLoss = 1;
constexpr int kGoodLoss = 3;
constexpr int kPoorLoss = 8;
constexpr int kBadLoss = 15;
constexpr int kVeryBadLoss = 30;
constexpr int kExcellentRtt = 100;
constexpr int kGoodRtt = 200;
constexpr int kPoorRtt = 400;
constexpr int kBadRtt = 800;

// Starts at the best level, 1, and lets loss and round trip each only make it worse, so the worse
// of the two decides. Loss 10 gives 3 and a round trip of 150 gives 2, so the result is 3. A value
// equal to a threshold still counts as the better side.
RtcQuality qualityFrom(int lossPercent, int rttMs) {
    int level = 1;
    auto worse = [&level](int l) { level = std::max(level, l); };
    if (lossPercent > kVeryBadLoss)
        worse(5);
    else if (lossPercent > kBadLoss)
        worse(4);
    else if (lossPercent > kPoorLoss)
        worse(3);
    else if (lossPercent > kGoodLoss)
        worse(2);
    else if (lossPercent > kExcellentLoss)
        worse(2);
    if (rttMs > kBadRtt)
        worse(4);
    else if (rttMs > kPoorRtt)
        worse(3);
    else if (rttMs > kGoodRtt)
        worse(2);
    else if (rttMs > kExcellentRtt)
        worse(2);
    return static_cast<RtcQuality>(level);
}

}  // namespace

// Judges the connection by the media itself. One expected feed that has gone quiet is enough to
// report a loss; recovery needs at least one flowing feed and none of them silent.
void GstRoomEngine::Impl::checkMedia() {
    if (state != State::inRoom) return;
    const qint64 now = rtcNowMs();
    bool silent = false;
    bool anyExpected = false;
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        if (!it->recv || !feeds.contains(it->feedId)) continue;
        const Feed& feed = feeds[it->feedId];
        // A feed with camera and microphone both off has nothing to send, so its silence says
        // nothing about the connection.
        if (!feed.video && !feed.audio && !feed.screen) continue;
        const qint64 last = it->recv->lastRtpMs.load();
        if (last == 0) continue;  // not flowing yet
        anyExpected = true;
        if (now - last > kMediaSilenceMs) silent = true;
    }
    // Media can keep arriving while the signalling socket is down, so packets alone do not end a
    // loss: the socket must be open too. Otherwise the claim in tryReconnect brings the recovery.
    if (silent)
        loseConnection();
    else if (connectionLost && anyExpected && janus && janus->isOpen())
        recover();
}

// Asks each peer for statistics without waiting. The answers come back later through onStats, so
// the report at the end works with samples from earlier rounds.
void GstRoomEngine::Impl::collectStats() {
    if (state != State::inRoom) return;
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        if (!it->webrtc) continue;
        const qint64 handle = it.key();
        GstPromise* promise = gst_promise_new_with_change_func(
            [](GstPromise* p, gpointer data) {
                auto* cbd = static_cast<CallbackData*>(data);
                // The reply belongs to the promise, so its figures are copied into a plain sample
                // here. A missing reply gives a default sample.
                const GstStructure* reply = gst_promise_get_reply(p);
                StatsSample sample = reply ? parseStats(reply) : StatsSample{};
                gst_promise_unref(p);
                GstRoomEngine* engine = cbd->engine;
                const qint64 h = cbd->handle;
                // The promise may be answered on a GStreamer thread, while the maps belong to the
                // engine's thread, hence the queued call. It carries the handle and not the peer,
                // which may be gone by then.
                QMetaObject::invokeMethod(
                    engine, [engine, h, sample] { engine->d->onStats(h, sample); },
                    Qt::QueuedConnection);
            },
            new CallbackData{q, handle},
            [](gpointer data) { delete static_cast<CallbackData*>(data); });
        g_signal_emit_by_name(it->webrtc, "get-stats", nullptr, promise);
    }
    reportStats();
}

// Folds all streams of one peer into one sample: packet counts are added up, while loss fraction,
// round trip and jitter keep the worst value. Two streams with 2 and 3 lost packets and jitters of
// 0.01 and 0.03 give 5 lost and 0.03.
GstRoomEngine::Impl::StatsSample GstRoomEngine::Impl::parseStats(const GstStructure* reply) {
    StatsSample out;
    const int n = gst_structure_n_fields(reply);
    for (int i = 0; i < n; ++i) {
        const GValue* v = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        if (!GST_VALUE_HOLDS_STRUCTURE(v)) continue;
        const GstStructure* s = gst_value_get_structure(v);
        const QString name = QString::fromUtf8(gst_structure_get_name(s));
        if (name == QLatin1String("remote-inbound-rtp")) {
            out.hasRemoteInbound = true;
            double d = 0;
            if (gst_structure_get_double(s, "fraction-lost", &d))
                out.fractionLost = std::max(out.fractionLost, d);
            if (gst_structure_get_double(s, "round-trip-time", &d)) out.rtt = std::max(out.rtt, d);
        } else if (name == QLatin1String("inbound-rtp")) {
            gint64 lost = 0;
            guint64 received = 0;
            double jitter = 0;
            if (gst_structure_get_int64(s, "packets-lost", &lost)) out.packetsLost += lost;
            if (gst_structure_get_uint64(s, "packets-received", &received))
                out.packetsReceived += qint64(received);
            if (gst_structure_get_double(s, "jitter", &jitter))
                out.jitter = std::max(out.jitter, jitter);
        }
    }
    return out;
}

void GstRoomEngine::Impl::onStats(qint64 handle, const StatsSample& sample) {
    // The peer may have been removed while its statistics were being collected; storing them would
    // bring back an entry for a dead handle.
    if (!peers.contains(handle)) return;
    // Must run before the new sample is stored: reportStats subtracts the two, and in the other
    // order the difference would always be 0.
    prevStats.insert(handle, lastStats.value(handle));
    lastStats.insert(handle, sample);
    if (peers.value(handle).publisher && sample.hasRemoteInbound && sample.rtt >= 0)
        lastRtcpMs = rtcNowMs();
}

void GstRoomEngine::Impl::reportStats() {
    if (lastStats.isEmpty()) return;  // unknown until the first report
    RtcStatistics stats;
    QList<RtcQualityInfo> remote;
    int upLoss = 0;
    int rtt = 0;
    bool anyPublisher = false;
    qint64 lostDelta = 0;
    qint64 recvDelta = 0;
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        if (!lastStats.contains(it.key())) continue;
        const StatsSample s = lastStats.value(it.key());
        if (it->publisher) {
            anyPublisher = true;
            if (s.fractionLost >= 0) upLoss = std::max(upLoss, int(s.fractionLost * 100));
            // Whole milliseconds, rounded up: a loopback round trip of
            // 0.3 ms is measured, not unknown.
            if (s.rtt >= 0) rtt = std::max(rtt, int(std::ceil(s.rtt * 1000)));
        } else if (it->recv) {
            const StatsSample p = prevStats.value(it.key());
            // The packet counters are running totals, so the difference covers one interval. It is
            // held at 0 because a total can shrink, for instance when a default sample follows a
            // real one.
            const qint64 lost = std::max<qint64>(0, s.packetsLost - p.packetsLost);
            const qint64 got = std::max<qint64>(0, s.packetsReceived - p.packetsReceived);
            lostDelta += lost;
            recvDelta += got;
            RtcRemoteStatistics r;
            r.userId = it->recv->userId;
            r.streamType = it->recv->stream;
            // With 5 lost and 95 received this is 5 * 100 / 100 = 5 percent. An interval without
            // packets counts as no loss and avoids dividing by zero.
            r.packetLoss = got + lost > 0 ? quint32(lost * 100 / (got + lost)) : 0;
            r.jitterMs = quint32(s.jitter * 1000);
            r.packetsReceived = s.packetsReceived;
            stats.remoteStatistics.append(r);
            // No round trip is known for a remote user, so twice the jitter takes its place: 0.25
            // s gives 250 ms, counted as 500, which is level 3 even without loss.
            remote.append({r.userId, qualityFrom(int(r.packetLoss), int(r.jitterMs) * 2)});
        }
    }
    stats.upLoss = quint32(upLoss);
    stats.rtt = quint32(rtt);
    // Taken over the packets of all feeds and not as a mean of their percentages: 10 lost of 100
    // on one feed and none of 900 on another give 1 percent.
    stats.downLoss =
        recvDelta + lostDelta > 0 ? quint32(lostDelta * 100 / (recvDelta + lostDelta)) : 0;
    RtcQuality local = qualityFrom(std::max(upLoss, int(stats.downLoss)), rtt);
    // Before the first receiver report lastRtcpMs is 0, which means not known yet and must not
    // count as silence.
    const bool rtcpSilent =
        anyPublisher && lastRtcpMs > 0 && rtcNowMs() - lastRtcpMs > kRtcpSilenceMs;
    // Overrides the computed level, since the last figures may still look good after the
    // connection has gone.
    if (rtcpSilent || connectionLost) local = RtcQuality::down;
    post([stats](RtcListener& l) { Q_EMIT l.onStatistics(stats); });
    post([local, remote](RtcListener& l) {
        Q_EMIT l.onNetworkQuality(RtcQualityInfo{QString(), local}, remote);
    });
    // Tests whether the server still knows the session; checkSessionAnswer may then end the stay.
    if (rtcpSilent) sendKeepAlive();
}

}  // namespace zelvora::rtc
