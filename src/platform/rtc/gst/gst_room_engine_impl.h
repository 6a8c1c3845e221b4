#pragma once

// The room engine's inside, shared by its files: gst_room_pipelines.cpp (send,
// receive and screen pipelines), gst_local_capture.cpp (camera, microphone,
// beauty), gst_room_signalling.cpp (the janus session and room events),
// gst_room_peers.cpp (publisher and subscriber connections), gst_room_stats.cpp
// (health and statistics) and gst_room_engine.cpp (the public calls and views).

#include <gst/gst.h>

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QMutex>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/rtc/desktop_device_manager.h"
#include "platform/rtc/gst/gst_room_common.h"
#include "platform/rtc/gst/gst_room_engine.h"
#include "platform/rtc/gst/gst_webrtc_decl.h"
#include "platform/rtc/janus_client.h"
#include "platform/rtc/rtc_listener.h"

namespace zelvora::rtc {

using gstroom::CallbackData;
using gstroom::freeCallbackData;
using gstroom::RecvStream;

struct GstRoomEngine::Impl {
    enum class State { out, entering, inRoom };

    struct Peer {
        qint64 handle = 0;
        bool publisher = false;
        bool screen = false;
        qint64 feedId = 0;               // subscribers: the feed; publishers: own id once joined
        GstElement* pipeline = nullptr;  // the pipeline the webrtcbin lives in
        bool ownsPipeline = false;
        GstElement* webrtc = nullptr;
        QList<GstElement*> queues;  // publisher: queues between tees and webrtcbin
        QList<GstPad*> teePads;     // publisher: request pads of the tees
        std::shared_ptr<RecvStream> recv;
        bool up = false;
    };
    struct StatsSample {
        double fractionLost = -1;
        double rtt = -1;
        qint64 packetsLost = 0;
        qint64 packetsReceived = 0;
        double jitter = 0;
        bool hasRemoteInbound = false;
    };
    struct Feed {
        QString userId;
        bool screen = false;
        bool video = false;
        bool audio = false;
        qint64 handle = 0;
    };

    explicit Impl(GstRoomEngine* e);
    ~Impl();
    GstRoomEngine* q;
    DesktopDeviceManager devices;
    State state = State::out;
    quint64 epoch = 0;
    RtcEnterParams params;
    RtcScene scene = RtcScene::videoCall;
    RtcRole role = RtcRole::anchor;
    QElapsedTimer enterClock;
    QTimer enterTimer;
    QTimer keepAliveTimer;
    QTimer statsTimer;
    QTimer watchdogTimer;
    QTimer reconnectTimer;
    std::unique_ptr<JanusClient> janus;
    qint64 session = 0;
    qint64 mainHandle = 0;
    qint64 ownFeedId = 0;
    QJsonArray pendingPublishers;
    QHash<qint64, Peer> peers;            // by janus handle
    QHash<qint64, Feed> feeds;            // remote feeds by id
    QSet<QString> knownUsers;             // remote users announced
    QHash<QString, qint64> pendingViews;  // "user/stream" -> view id
    QSet<QString> mutedUsers;
    bool allRemoteMuted = false;
    bool connectionLost = false;
    qint64 lastRtcpMs = 0;
    // Local media state
    bool cameraOn = false;        // preview/capture started
    bool configuring = false;     // a configure of the own display awaits its answer
    bool configureAgain = false;  // the state changed meanwhile
    bool micOn = false;           // local audio started
    bool micMuted = false;
    qint64 previewViewId = 0;
    BeautySettings beauty;
    bool testSources = false;
    // Send pipeline
    GstElement* sendPipe = nullptr;
    GstElement* camTee = nullptr;
    GstElement* camValve = nullptr;
    GstElement* vp8enc = nullptr;
    GstElement* vRtpTee = nullptr;
    GstElement* micValve = nullptr;
    GstElement* aRtpTee = nullptr;
    GstElement* camSource = nullptr;
    GstElement* micSource = nullptr;
    GstElement* micIn = nullptr;  // first element after the microphone source
    std::atomic<qint64> encodedVideo{0};
    std::atomic<qint64> encodedAudio{0};
    QMutex previewMutex;
    QImage lastPreview;
    std::atomic<qint64> previewView{0};
    // Receive pipeline
    GstElement* recvPipe = nullptr;
    GstElement* mixer = nullptr;
    GstElement* outVolume = nullptr;
    GstElement* speaker = nullptr;
    // Screen share
    RtcScreenCaptureSource screenTarget;
    RtcRect screenRect;
    RtcScreenCaptureProperty screenProperty;
    bool screenSelected = false;
    qint64 screenHandle = 0;
    bool screenRequested = false;
    RtcVideoEncParam screenParams;

    // --- events -----------------------------------------------------------------------
    void post(const std::function<void(RtcListener&)>& event);

    // --- pipelines ---------------------------------------------------------------------
    static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data);
    static void watchBus(GstElement* pipeline);
    static GstElement* make(const char* factory, const char* name = nullptr);
    bool ensureSendPipeline();
    void destroySendPipeline();
    bool ensureRecvPipeline();
    void attachSpeaker();
    void destroyRecvPipeline();

    // --- local capture ---------------------------------------------------------------
    bool usesTestCamera();
    QString cameraSourceText();
    QString micSourceText();
    void removeSource(GstElement*& source);
    bool startCamera();
    void stopCamera();
    void forceKeyFrame();
    bool startMic();
    void stopMic();
    void stopCapture();
    void onCurrentDeviceChanged(RtcDeviceType type);

    // --- janus session -----------------------------------------------------------------
    void failEntry(int code);
    void sendJanus(QJsonObject request, const JanusClient::Answer& answer = {},
                   bool ackIsFinal = false);
    void sendMessage(qint64 handle, const QJsonObject& body, const QJsonObject& jsep = {},
                     const JanusClient::Answer& answer = {});
    void begin(const RtcEnterParams& p, RtcScene s);
    void createSession();
    void attachHandle(const std::function<void(qint64)>& done);
    QString ownDisplay() const;
    void joinAsPublisher(qint64 handle, bool screen);
    void completeEntry();
    void sendKeepAlive();
    // A session request refused as unknown or unauthorised: the server ended us.
    void checkSessionAnswer(const QJsonObject& a);
    void onSocketClosed();
    void loseConnection();
    void tryReconnect();
    void recover();
    void dropSocket();
    void exitWith(RtcExitReason reason);
    // Ends every connection and forgets the room; no event is sent.
    void teardown();

    // --- publishers and subscribers ---------------------------------------------------
    GstElement* newWebrtc(GstElement* pipeline, qint64 handle);
    void sendCandidate(qint64 handle, int mline, const QString& candidate);
    static void startJitterBuffersEarly(GstElement* webrtc);
    void setTransceiverPreferences(GstElement* webrtc, int index, const char* caps);
    GstPad* linkTee(Peer& peer, GstElement* tee, GstElement* webrtc);
    void startPublisher(qint64 handle, bool screen);
    void createOffer(qint64 handle) { createDescription(handle, true); }

    // Asks a webrtcbin for its offer or answer; it arrives in offerReady or answerReady.
    void createDescription(qint64 handle, bool offer);
    void offerReady(qint64 handle, GstWebRTCSessionDescription* offer, const QString& sdp);
    void applyRemoteSdp(qint64 handle, const QJsonObject& jsep, GstWebRTCSDPType type);
    void subscribe(qint64 feedId);
    QMutex recvMapMutex;
    QHash<qint64, std::shared_ptr<RecvStream>> recvByHandle;  // guarded by recvMapMutex

    static QString viewKey(const QString& user, RtcVideoStreamType stream);
    void answerOffer(qint64 handle, const QJsonObject& jsep);
    void answerReady(qint64 handle, GstWebRTCSessionDescription* answer, const QString& sdp);
    // GStreamer's thread: a remote stream arrived on a subscriber.
    void onRemotePad(qint64 handle, GstPad* pad);
    QMutex mutedMutex;
    QSet<QString> mutedSnapshot;  // guarded by mutedMutex: read from GStreamer's threads
    QSet<QString> mutedUsersSnapshot();
    void removePeer(qint64 handle);

    // --- room events -------------------------------------------------------------------
    void onJanusEvent(const QJsonObject& m);
    void handlePublishers(const QJsonArray& publishers);
    void handleDisplay(qint64 id, const QJsonValue& displayValue);
    void removeFeed(qint64 id, RtcLeaveReason reason);
    // A participant left or was removed: all of its user's feeds go.
    void removeUserOfFeed(qint64 id, RtcLeaveReason reason);
    void announceOwnState();

    // --- health -------------------------------------------------------------------------
    void checkMedia();
    void collectStats();

    static StatsSample parseStats(const GstStructure* reply);
    QHash<qint64, StatsSample> lastStats;
    QHash<qint64, StatsSample> prevStats;
    void onStats(qint64 handle, const StatsSample& sample);
    void reportStats();

    // --- views -----------------------------------------------------------------------------
    void onViewRemoved(qint64 id);
    std::shared_ptr<RecvStream> recvOf(const QString& user, RtcVideoStreamType type) const;

    // --- screen ----------------------------------------------------------------------------
    GstElement* buildScreenPipeline();
};

}  // namespace zelvora::rtc
