// The webrtcbin connections: one publisher per local stream, one subscriber
// per remote feed, their descriptions and the remote streams' sinks.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include "platform/log.h"
#include "platform/rtc/gst/gst_room_engine_impl.h"
#include "platform/rtc/video_view_registry.h"

namespace zelvora::rtc {

using namespace gstroom;

// Builds a webrtcbin for one janus handle and adds it to the given pipeline. The bin takes over
// the new element's reference, so the returned pointer is borrowed and dies with the bin or its
// removal. The element is not started here: callers finish their links and signal handlers and
// then sync or start it themselves. Null comes back when the plugin is missing, and then the
// pipeline is left as it was.
GstElement* GstRoomEngine::Impl::newWebrtc(GstElement* pipeline, qint64 handle) {
    GstElement* webrtc = make("webrtcbin");
    if (!webrtc) return nullptr;
    // With max-bundle, audio and video share one transport, so a connection needs one ICE
    // negotiation, not one per stream.
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    g_object_set(webrtc, "latency", kWebrtcLatencyMs, nullptr);
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // The property is looked up first, since setting one that the agent does not have makes
        // GObject log a warning. With it off, no TCP candidates are gathered.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
        gboolean added = FALSE;
        // Naming a local address makes the agent gather its host candidates on that address and
        // not on every interface it finds. This has to come before the local description is set,
        // because that starts the gathering.
        g_signal_emit_by_name(ice, "add-local-ip-address", q->iceAddress_.toUtf8().constData(),
                              &added);
        g_object_unref(ice);
    }
    // This signal fires on a GStreamer thread. The callback data carries the handle and not a peer
    // pointer, so a candidate that arrives late can be matched against the peers map once it is on
    // the engine's thread.
    g_signal_connect_data(
        webrtc, "on-ice-candidate",
        G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
            auto* cb = static_cast<CallbackData*>(data);
            // The string belongs to the signal's emitter and is gone after the callback returns,
            // so it is copied before the queued call.
            const QString text = QString::fromUtf8(candidate);
            const qint64 handle = cb->handle;
            GstRoomEngine* engine = cb->engine;
            // Queued, because peers and the janus client are used on the engine's thread without a
            // lock. It also means a candidate cannot reach sendCandidate before the function that
            // is now running there, such as startPublisher, has put its peer in the map.
            QMetaObject::invokeMethod(
                engine,
                [engine, handle, mline, text] {
                    engine->d->sendCandidate(handle, int(mline), text);
                },
                Qt::QueuedConnection);
        }),
        new CallbackData{q, handle}, freeCallbackData, GConnectFlags(0));
    // The pipeline sinks the floating reference here; from now on removePeer ends the element by
    // taking it out of the bin or by dropping the whole pipeline.
    gst_bin_add(GST_BIN(pipeline), webrtc);
    return webrtc;
}

// Hooks the rtpbin inside a subscriber's webrtcbin so that jitter buffers created later get the
// fast start setting. It must run before the remote offer is applied, because buffers that exist
// already are not touched.
void GstRoomEngine::Impl::startJitterBuffersEarly(GstElement* webrtc) {
    // A jitter buffer holds a stream's first packet for its whole latency
    // before the stream appears; a run of packets in order is proof enough
    // that the network is not reordering, so the first picture is not held.
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
    if (!rtpbin) return;
    g_signal_connect(
        rtpbin, "new-jitterbuffer",
        G_CALLBACK(+[](GstElement*, GstElement* buffer, guint, guint, gpointer) {
            // Only newer GStreamer releases have this property; without it the buffer simply keeps
            // its full initial latency.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(buffer), "faststart-min-packets"))
                g_object_set(buffer, "faststart-min-packets", guint(kFastStartPackets), nullptr);
        }),
        nullptr);
    // The lookup by name returned a reference of its own. The signal handler stays connected after
    // it is dropped, since webrtcbin keeps rtpbin alive.
    gst_object_unref(rtpbin);
}

// Passes one local ICE candidate to the server. The call was queued, so the peer may have been
// removed or the session dropped in the meantime; the candidate is then of no use and is
// discarded. Janus answers a trickle with a bare ack, which is why the ack is taken as the final
// answer.
void GstRoomEngine::Impl::sendCandidate(qint64 handle, int mline, const QString& candidate) {
    if (!peers.contains(handle) || !janus) return;
    sendJanus(
        QJsonObject{{"janus", "trickle"},
                    {"handle_id", handle},
                    {"candidate", QJsonObject{{"candidate", candidate}, {"sdpMLineIndex", mline}}}},
        {}, true);
}

// Pins the codec, payload type and SSRC that the offer will announce for one media line, and makes
// that line send-only. The index follows the order in which sink pads were requested from the
// webrtcbin, so it must be called after linking. An index without a transceiver is ignored. The
// values in the caps have to match what the payloader writes into its packets.
void GstRoomEngine::Impl::setTransceiverPreferences(GstElement* webrtc, int index,
                                                    const char* caps) {
    GstElement* dummy = nullptr;
    (void)dummy;
    GObject* transceiver = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceiver", index, &transceiver);
    if (!transceiver) return;
    GstCaps* c = gst_caps_from_string(caps);
    g_object_set(transceiver, "codec-preferences", c, "direction",
                 int(ZELVORA_WEBRTC_DIRECTION_SENDONLY), nullptr);
    gst_caps_unref(c);
    g_object_unref(transceiver);
}

// Adds a branch from a shared RTP tee to one webrtcbin through a queue of its own, so that a slow
// connection does not hold up the encoder or the tee's other branches. The queue and the tee pad
// are noted in the peer, which removePeer needs to undo the branch. peer.pipeline must be set and
// already hold the webrtcbin.
GstPad* GstRoomEngine::Impl::linkTee(Peer& peer, GstElement* tee, GstElement* webrtc) {
    GstElement* queue = make("queue");
    // Only time limits this queue: buffer and byte limits are off, and beyond 200 ms the oldest
    // packets are dropped (leaky 2 is downstream), so delay cannot pile up and the tee is not
    // blocked.
    g_object_set(queue, "max-size-buffers", 0, "max-size-bytes", 0, "max-size-time",
                 guint64(200 * GST_MSECOND), "leaky", 2, nullptr);
    gst_bin_add(GST_BIN(peer.pipeline), queue);
    gst_element_sync_state_with_parent(queue);
    // Each request creates the next media line. startPublisher links video first and audio second,
    // which is why its transceiver indexes are 0 and 1.
    GstPad* sink = gst_element_request_pad_simple(webrtc, "sink_%u");
    GstPad* qsrc = gst_element_get_static_pad(queue, "src");
    gst_pad_link(qsrc, sink);
    gst_object_unref(qsrc);
    gst_object_unref(sink);
    // The new branch runs before the tee feeds it (else the newcomer's media stalls).
    GstPad* teeSrc = gst_element_request_pad_simple(tee, "src_%u");
    GstPad* qsink = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(teeSrc, qsink);
    gst_object_unref(qsink);
    peer.queues.append(queue);
    // The reference from the pad request is kept, not dropped as with the other pads, because the
    // pad must later be released on the tee; removePeer does both.
    peer.teePads.append(teeSrc);
    return teeSrc;
}

// Sets up the sending side for a handle and asks for its offer. The camera and microphone
// connection hangs on the shared send pipeline and its tees, while a screen share gets a pipeline
// of its own that ends with the peer. A failure in the first case fails the room entry; for a
// screen share the function just returns and no peer is stored.
void GstRoomEngine::Impl::startPublisher(qint64 handle, bool screen) {
    Peer peer;
    peer.handle = handle;
    peer.publisher = true;
    peer.screen = screen;
    if (screen) {
        peer.pipeline = buildScreenPipeline();
        if (!peer.pipeline) return;
        peer.ownsPipeline = true;
    } else {
        if (!ensureSendPipeline()) return failEntry(-1);
        peer.pipeline = sendPipe;
    }
    peer.webrtc = newWebrtc(peer.pipeline, handle);
    if (!peer.webrtc) {
        // The pipeline has not been started yet, so dropping the reference is enough and no state
        // change is needed first.
        if (peer.ownsPipeline) gst_object_unref(peer.pipeline);
        if (!screen) failEntry(-1);
        return;
    }
    if (screen) {
        GstElement* pay = gst_bin_get_by_name(GST_BIN(peer.pipeline), "screenpay");
        // The link requests a sink pad on the webrtcbin, which creates the transceiver with index
        // 0 that is configured next.
        gst_element_link(pay, peer.webrtc);
        gst_object_unref(pay);
        setTransceiverPreferences(peer.webrtc, 0,
                                  QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,"
                                                 "payload=%1,clock-rate=90000,ssrc=(uint)%2")
                                      .arg(kVideoPayload)
                                      .arg(kScreenSsrc)
                                      .toUtf8()
                                      .constData());
        watchBus(peer.pipeline);
        // Started last, so that the link, the caps and the bus handler are in place before the
        // first captured frame runs through.
        gst_element_set_state(peer.pipeline, GST_STATE_PLAYING);
    } else {
        // The send pipeline may already be playing, and an element added to it does not follow by
        // itself. The webrtcbin is brought to the same state before the tees start feeding it.
        gst_element_sync_state_with_parent(peer.webrtc);
        linkTee(peer, vRtpTee, peer.webrtc);
        linkTee(peer, aRtpTee, peer.webrtc);
        setTransceiverPreferences(peer.webrtc, 0,
                                  QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,"
                                                 "payload=%1,clock-rate=90000,ssrc=(uint)%2")
                                      .arg(kVideoPayload)
                                      .arg(kVideoSsrc)
                                      .toUtf8()
                                      .constData());
        setTransceiverPreferences(
            peer.webrtc, 1,
            QStringLiteral("application/x-rtp,media=audio,encoding-name=OPUS,"
                           "payload=%1,clock-rate=48000,encoding-params=(string)2,"
                           "ssrc=(uint)%2")
                .arg(kAudioPayload)
                .arg(kAudioSsrc)
                .toUtf8()
                .constData());
        // The encoder is shared and may be in the middle of a run of delta frames, while a VP8
        // decoder can only start at a key frame.
        forceKeyFrame();
    }
    // The map stores a copy, so the peer must be complete at this point; later changes to the
    // local variable would be lost. The insert also has to come before createOffer, which looks
    // the webrtcbin up by handle.
    peers.insert(handle, peer);
    createOffer(handle);
}

// The handle must be in peers, since its webrtcbin is used without a further check. The result
// does not come back from this call: webrtcbin fills the promise on its own thread, and the
// description travels from there to offerReady or answerReady through a queued call.
void GstRoomEngine::Impl::createDescription(qint64 handle, bool offer) {
    GstElement* webrtc = peers.value(handle).webrtc;
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            auto* cbd = static_cast<CallbackData*>(data);
            const GstStructure* reply = gst_promise_get_reply(p);
            GstWebRTCSessionDescription* desc = nullptr;
            // The reply names its field after the request, so the offer flag picks the key here
            // and the receiving method below. If the field is absent, desc stays null and nothing
            // is sent.
            if (reply)
                gst_structure_get(reply, cbd->offer ? "offer" : "answer",
                                  gst_webrtc_session_description_get_type(), &desc, nullptr);
            gst_promise_unref(p);
            if (!desc) return;
            gchar* text = gst_sdp_message_as_text(desc->sdp);
            const QString sdp = QString::fromUtf8(text);
            g_free(text);
            GstRoomEngine* engine = cbd->engine;
            const qint64 h = cbd->handle;
            const bool isOffer = cbd->offer;
            QMetaObject::invokeMethod(
                engine,
                [engine, h, desc, sdp, isOffer] {
                    if (isOffer)
                        engine->d->offerReady(h, desc, sdp);
                    else
                        engine->d->answerReady(h, desc, sdp);
                    // The description read from the reply is an own copy, and this is where it
                    // ends. offerReady and answerReady only borrow it and must not keep the
                    // pointer.
                    gst_webrtc_session_description_free(desc);
                },
                Qt::QueuedConnection);
        },
        new CallbackData{q, handle, offer},
        [](gpointer data) { delete static_cast<CallbackData*>(data); });
    g_signal_emit_by_name(webrtc, offer ? "create-offer" : "create-answer", nullptr, promise);
}

// Second step of publishing: the offer becomes the local description and goes to the server in a
// publish request, whose answer carries the remote description. The peer is looked up again
// because it may have been removed while the offer was being made.
void GstRoomEngine::Impl::offerReady(qint64 handle, GstWebRTCSessionDescription* offer,
                                     const QString& sdp) {
    auto it = peers.find(handle);
    if (it == peers.end()) return;
    // Setting the local description starts ICE gathering. The resulting candidates are queued to
    // this thread, so they are handled after the publish message below has been handed over.
    g_signal_emit_by_name(it->webrtc, "set-local-description", offer, nullptr);
    const bool screen = it->screen;
    QJsonObject body{{"request", "publish"}};
    // Only the camera and microphone connection describes the user's own state in its display; a
    // screen share publishes without one.
    if (!screen) body.insert(QStringLiteral("display"), ownDisplay());
    sendMessage(
        handle, body, QJsonObject{{"type", "offer"}, {"sdp", sdp}},
        [this, handle](const QJsonObject& a) {
            if (const int code = JanusClient::errorCode(a)) {
                logLine(
                    kEngineTag,
                    QStringLiteral("发布失败 code=%1 %2").arg(code).arg(JanusClient::errorText(a)));
                // Refusal of the main connection means the room cannot be used, so the entry fails
                // with the negated code: an error 432 is reported as -432. A refused screen share
                // is only logged.
                if (handle == mainHandle) failEntry(-code);
                return;
            }
            applyRemoteSdp(handle, a.value("jsep").toObject(), GST_WEBRTC_SDP_TYPE_ANSWER);
        });
}

// Turns the SDP text of a janus answer or event into a description and gives it to the peer's
// webrtcbin. A removed peer, a message without a jsep or text that yields no SDP message leaves
// the connection unchanged.
void GstRoomEngine::Impl::applyRemoteSdp(qint64 handle, const QJsonObject& jsep,
                                         GstWebRTCSDPType type) {
    auto it = peers.find(handle);
    if (it == peers.end() || jsep.isEmpty()) return;
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(jsep.value("sdp").toString().toUtf8().constData(), &sdp);
    if (!sdp) return;
    // The new description takes ownership of the SDP message, so freeing the description below
    // frees both.
    GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, sdp);
    g_signal_emit_by_name(it->webrtc, "set-remote-description", desc, nullptr);
    gst_webrtc_session_description_free(desc);
}

// Opens a receiving connection for one remote feed: attach a handle, prepare the webrtcbin in the
// receive pipeline, join as subscriber, then answer the offer that the server returns. Here the
// server makes the offer, the reverse of publishing.
void GstRoomEngine::Impl::subscribe(qint64 feedId) {
    attachHandle([this, feedId](qint64 handle) {
        // Attaching takes a round trip, during which the user may have left the room or the feed
        // may have ended. The fresh handle then has no use and is given back to the server.
        if (state != State::inRoom || !feeds.contains(feedId)) {
            sendJanus(QJsonObject{{"janus", "detach"}, {"handle_id", handle}}, {}, true);
            return;
        }
        if (!ensureRecvPipeline()) return;
        const Feed feed = feeds.value(feedId);
        feeds[feedId].handle = handle;
        Peer peer;
        peer.handle = handle;
        peer.feedId = feedId;
        peer.pipeline = recvPipe;
        peer.recv = std::make_shared<RecvStream>();
        peer.recv->userId = feed.userId;
        peer.recv->stream = feed.screen ? RtcVideoStreamType::sub : RtcVideoStreamType::big;
        // A view may have been asked for before the feed was known. Without an entry the value is
        // 0, which means that decoded pictures are stored but not posted to a view.
        peer.recv->viewId = pendingViews.value(viewKey(feed.userId, peer.recv->stream));
        peer.webrtc = newWebrtc(recvPipe, handle);
        if (!peer.webrtc) return;
        startJitterBuffersEarly(peer.webrtc);
        // Connected before the join is sent: pads appear once the remote offer has been applied,
        // and a pad added without a listener would stay unlinked.
        g_signal_connect_data(peer.webrtc, "pad-added",
                              G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                                  auto* cb = static_cast<CallbackData*>(data);
                                  cb->engine->d->onRemotePad(cb->handle, pad);
                              }),
                              new CallbackData{q, handle}, freeCallbackData, GConnectFlags(0));
        gst_element_sync_state_with_parent(peer.webrtc);
        {
            // Streams added from GStreamer's threads look their peer up here.
            QMutexLocker lock(&recvMapMutex);
            // The RecvStream is shared by the peer, this map and the pad callbacks. The peers map
            // itself has no lock, so GStreamer's threads must use this map and never that one.
            recvByHandle.insert(handle, peer.recv);
        }
        peers.insert(handle, peer);
        const QJsonObject body{{"request", "join"},
                               {"ptype", "subscriber"},
                               {"room", qint64(params.roomId)},
                               {"token", params.userSig},
                               {"streams", QJsonArray{QJsonObject{{"feed", feedId}}}}};
        sendMessage(handle, body, {}, [this, handle](const QJsonObject& a) {
            if (const int code = JanusClient::errorCode(a)) {
                logLine(kEngineTag, QStringLiteral("订阅失败 code=%1").arg(code));
                return;
            }
            answerOffer(handle, a.value("jsep").toObject());
        });
    });
}

// Applies the server's offer and requests the answer straight away. There is no need to wait
// between the two, because webrtcbin carries out its operations one after another.
void GstRoomEngine::Impl::answerOffer(qint64 handle, const QJsonObject& jsep) {
    auto it = peers.find(handle);
    if (it == peers.end()) return;
    applyRemoteSdp(handle, jsep, GST_WEBRTC_SDP_TYPE_OFFER);
    createDescription(handle, false);
}

// Last step of subscribing: the answer is set locally and sent with the start request, upon which
// the server begins to send media.
void GstRoomEngine::Impl::answerReady(qint64 handle, GstWebRTCSessionDescription* answer,
                                      const QString& sdp) {
    auto it = peers.find(handle);
    if (it == peers.end()) return;
    g_signal_emit_by_name(it->webrtc, "set-local-description", answer, nullptr);
    sendMessage(handle, QJsonObject{{"request", "start"}},
                QJsonObject{{"type", "answer"}, {"sdp", sdp}});
}

// Builds the decoding chain for one incoming stream and connects it to the new pad: video ends in
// an appsink that posts pictures, audio goes on into the shared mixer. It runs on a GStreamer
// thread, so shared state is reached through locks, atomics or the RecvStream, and the finished
// pieces are recorded there for removePeer.
void GstRoomEngine::Impl::onRemotePad(qint64 handle, GstPad* pad) {
    // webrtcbin reports its sink pads through the same signal; only source pads carry remote
    // media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    std::shared_ptr<RecvStream> recv;
    {
        QMutexLocker lock(&recvMapMutex);
        recv = recvByHandle.value(handle);
    }
    // No entry means that removePeer has already run for this handle, so the late pad is left
    // alone.
    if (!recv || !recvPipe) return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A pad that has not negotiated yet has no current caps, and the query then tells what it can
    // produce. Any media value other than video takes the audio path below.
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const QString media = QString::fromUtf8(gst_structure_get_string(s, "media"));
    gst_caps_unref(caps);
    const bool video = media == QLatin1String("video");
    QString error;
    GstElement* bin = makeBin(
        video ? QStringLiteral("queue name=in ! rtpvp8depay ! vp8dec threads=1 ! videoconvert ! "
                               "video/x-raw,format=BGRx ! appsink name=vsink sync=true async=false "
                               "max-buffers=2 drop=true")
              : QStringLiteral(
                    "queue name=in ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
                    "volume name=uvol"),
        &error, video ? nullptr : "uvol", "in");
    if (!bin) {
        logLine(kEngineTag, QStringLiteral("remote stream chain failed: ") + error);
        return;
    }
    // Each callback gets its own heap-allocated shared pointer, released by its destroy notify.
    // The RecvStream thus outlives the peer for as long as a probe or sink callback can still run.
    auto* holder = new std::shared_ptr<RecvStream>(recv);
    auto freeHolder = [](gpointer data) { delete static_cast<std::shared_ptr<RecvStream>*>(data); };
    GstPad* binSink = gst_element_get_static_pad(bin, "sink");
    // Stamps the arrival time of each buffer ahead of decoding, so it also moves when packets
    // arrive that do not yield a picture.
    gst_pad_add_probe(
        binSink, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
            (*static_cast<std::shared_ptr<RecvStream>*>(data))->lastRtpMs = rtcNowMs();
            return GST_PAD_PROBE_OK;
        },
        holder, freeHolder);
    gst_bin_add(GST_BIN(recvPipe), bin);
    if (video) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "vsink");
        // The first picture shows as soon as it is decoded; the ones after it
        // wait for their time at the sink, in step with the sound.
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(
            sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* pad, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                auto& r = *static_cast<std::shared_ptr<RecvStream>*>(data);
                GstCaps* caps = gst_pad_get_current_caps(pad);
                // Without caps the buffer's size and format are unknown. The probe stays in place
                // and tries again with the next buffer.
                if (!caps) return GST_PAD_PROBE_OK;
                GstSample* sample =
                    gst_sample_new(GST_PAD_PROBE_INFO_BUFFER(info), caps, nullptr, nullptr);
                gst_caps_unref(caps);
                const QImage image = imageFromSample(sample);
                gst_sample_unref(sample);
                if (image.isNull()) return GST_PAD_PROBE_OK;
                {
                    QMutexLocker lock(&r->mutex);
                    r->last = image;
                }
                if (const qint64 view = r->viewId.load())
                    VideoViewRegistry::instance().postFrame(view, image);
                // Removing the probe still lets the buffer through, so the appsink delivers the
                // same picture again at its due time. videoFrames is raised only there, which
                // keeps it from being counted twice.
                return GST_PAD_PROBE_REMOVE;
            },
            new std::shared_ptr<RecvStream>(recv), freeHolder);
        gst_object_unref(sinkPad);
        GstAppSinkCallbacks cbs{};
        cbs.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
            auto& r = *static_cast<std::shared_ptr<RecvStream>*>(data);
            GstSample* sample = gst_app_sink_pull_sample(appsink);
            if (!sample) return GST_FLOW_OK;
            const QImage image = imageFromSample(sample);
            gst_sample_unref(sample);
            r->videoFrames++;
            {
                QMutexLocker lock(&r->mutex);
                r->last = image;
            }
            if (const qint64 view = r->viewId.load())
                VideoViewRegistry::instance().postFrame(view, image);
            return GST_FLOW_OK;
        };
        // The callback table is copied by the sink, so it may live on the stack.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cbs, new std::shared_ptr<RecvStream>(recv),
                                   freeHolder);
        gst_object_unref(sink);
    } else {
        GstElement* vol = gst_bin_get_by_name(GST_BIN(bin), "uvol");
        // A user can be muted before any sound arrives, so the new volume element takes over that
        // state. The snapshot is used because mutedUsers is not meant for this thread.
        const bool muted = mutedUsersSnapshot().contains(recv->userId);
        g_object_set(vol, "mute", muted ? TRUE : FALSE, nullptr);
        gst_object_unref(vol);
        GstPad* src = gst_element_get_static_pad(bin, "src");
        gst_pad_add_probe(
            src, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                (*static_cast<std::shared_ptr<RecvStream>*>(data))->audioBuffers++;
                return GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<RecvStream>(recv), freeHolder);
        GstPad* mixPad = gst_element_request_pad_simple(mixer, "sink_%u");
        gst_pad_link(src, mixPad);
        gst_object_unref(src);
        QMutexLocker lock(&recv->mutex);
        // The mixer pad's reference is kept for the release in removePeer. The lock ends with this
        // block, before the same non-recursive mutex is taken again below.
        recv->mixerPads.append(mixPad);
    }
    // The chain is running before the pad is linked; a buffer pushed into a stopped element would
    // be refused and the error would go back to the webrtcbin.
    gst_element_sync_state_with_parent(bin);
    gst_pad_link(pad, binSink);
    gst_object_unref(binSink);
    QMutexLocker lock(&recv->mutex);
    recv->elements.append(bin);
}

// Takes one connection apart while the pipeline it shares keeps running for the others. It works
// on a peer taken out of the map, so a second call or an unknown handle gets an empty Peer and
// returns. It needs the shared pipeline and the mixer, so peers must be removed before those are
// destroyed.
void GstRoomEngine::Impl::removePeer(qint64 handle) {
    Peer peer = peers.take(handle);
    if (!peer.webrtc) return;
    {
        QMutexLocker lock(&recvMapMutex);
        // Done first, so that a pad arriving during the removal finds no stream to attach to.
        recvByHandle.remove(handle);
    }
    if (peer.ownsPipeline) {
        gst_element_set_state(peer.pipeline, GST_STATE_NULL);
        gst_object_unref(peer.pipeline);
        return;
    }
    // The tee is cut off before the queues stop. Otherwise it would push into a stopped queue, and
    // the error could travel up to the encoder and end the stream for everybody.
    for (GstPad* teePad : peer.teePads) {
        GstElement* tee = gst_pad_get_parent_element(teePad);
        GstPad* peerPad = gst_pad_get_peer(teePad);
        if (peerPad) {
            gst_pad_unlink(teePad, peerPad);
            gst_object_unref(peerPad);
        }
        gst_element_release_request_pad(tee, teePad);
        gst_object_unref(teePad);
        gst_object_unref(tee);
    }
    for (GstElement* queue : peer.queues) {
        gst_element_set_state(queue, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(peer.pipeline), queue);
    }
    // Reaching NULL ends the webrtcbin's streaming threads, so nothing feeds the decoding chains
    // when they are stopped next.
    gst_element_set_state(peer.webrtc, GST_STATE_NULL);
    if (peer.recv) {
        // The lists are moved out under the lock and worked through without it. Setting an element
        // to NULL waits for its streaming thread, and that thread may itself be waiting for this
        // mutex to store a picture.
        QList<GstElement*> elements;
        QList<GstPad*> mixerPads;
        {
            QMutexLocker lock(&peer.recv->mutex);
            elements = peer.recv->elements;
            mixerPads = peer.recv->mixerPads;
            peer.recv->elements.clear();
            peer.recv->mixerPads.clear();
        }
        for (GstElement* e : elements) {
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(peer.pipeline), e);
        }
        for (GstPad* p : mixerPads) {
            gst_element_release_request_pad(mixer, p);
            gst_object_unref(p);
        }
    }
    // The bin held the element's reference, so this frees the webrtcbin unless something else
    // still refers to it.
    gst_bin_remove(GST_BIN(peer.pipeline), peer.webrtc);
}

}  // namespace zelvora::rtc
