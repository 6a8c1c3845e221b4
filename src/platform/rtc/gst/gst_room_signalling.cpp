// Signalling with the room server: the janus session (entry, keep-alive,
// reconnection, exit) and the room's events about publishers.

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

// Acts only while entering. Since teardown sets the state to out, whichever failure comes first is
// the one reported and later ones for the same entry do nothing.
void GstRoomEngine::Impl::failEntry(int code) {
    if (state != State::entering) return;
    logLine(kEngineTag, QStringLiteral("进房失败 code=%1").arg(code));
    teardown();
    post([code](RtcListener& l) { Q_EMIT l.onEnterRoom(code); });
}

// Adds the session id to any request that lacks one, once there is a session; "create" goes out
// without it because session is still 0. With no client the request is dropped and the answer is
// never called.
void GstRoomEngine::Impl::sendJanus(QJsonObject request, const JanusClient::Answer& answer,
                                    bool ackIsFinal) {
    if (!janus) return;
    if (session && !request.contains(QStringLiteral("session_id")))
        request.insert(QStringLiteral("session_id"), session);
    janus->send(std::move(request), answer, JanusClient::kDefaultTimeoutMs, ackIsFinal);
}

void GstRoomEngine::Impl::sendMessage(qint64 handle, const QJsonObject& body,
                                      const QJsonObject& jsep, const JanusClient::Answer& answer) {
    QJsonObject request{{"janus", "message"}, {"handle_id", handle}, {"body", body}};
    if (!jsep.isEmpty()) request.insert(QStringLiteral("jsep"), jsep);
    sendJanus(request, answer);
}

// Starts an entry from a clean slate. The steps then run as a chain of answers: open the socket,
// createSession, attachHandle, joinAsPublisher, and completeEntry at the end. A failed step goes
// to failEntry, which also stops the chain.
void GstRoomEngine::Impl::begin(const RtcEnterParams& p, RtcScene s) {
    teardown();
    params = p;
    scene = s;
    role = p.role;
    state = State::entering;
    enterClock.start();
    enterTimer.start(q->enterTimeoutMs_);
    janus = std::make_unique<JanusClient>();
    janus->setToken(p.userSig);
    janus->setLogTag(kEngineTag);
    QObject::connect(janus.get(), &JanusClient::event, q,
                     [this](const QJsonObject& m) { onJanusEvent(m); });
    QObject::connect(janus.get(), &JanusClient::closed, q, [this] { onSocketClosed(); });
    // Taken after teardown has raised the epoch. If another begin or an exit happens before the
    // socket answers, the numbers differ and the late answer is ignored.
    const quint64 at = epoch;
    janus->open(QUrl(q->serverUrl_), q->enterTimeoutMs_, [this, at](bool ok) {
        if (at != epoch || state != State::entering) return;
        if (!ok) {
            failEntry(kEnterRefused);
            return;
        }
        createSession();
    });
}

void GstRoomEngine::Impl::createSession() {
    sendJanus(QJsonObject{{"janus", "create"}}, [this](const QJsonObject& a) {
        if (state != State::entering) return;
        // Server errors reach the listeners as negative numbers: an error 403 becomes
        // onEnterRoom(-403). A successful entry passes its elapsed milliseconds through the same
        // signal.
        if (const int code = JanusClient::errorCode(a)) return failEntry(-code);
        session = a.value("data").toObject().value("id").toInteger();
        // Janus drops a session it hears nothing from, so the timer starts as soon as the session
        // exists and not only once the room is joined.
        keepAliveTimer.start(kKeepAliveMs);
        attachHandle([this](qint64 handle) {
            mainHandle = handle;
            joinAsPublisher(handle, false);
        });
    });
}

// Calls done with the new handle id only on success. An error during entry fails the entry; an
// error once in the room is swallowed, so the caller must not count on done being called. The
// function is copied into the answer because the caller's own object may be gone by then.
void GstRoomEngine::Impl::attachHandle(const std::function<void(qint64)>& done) {
    sendJanus(QJsonObject{{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}},
              [this, done](const QJsonObject& a) {
                  if (state == State::out) return;
                  if (const int code = JanusClient::errorCode(a)) {
                      if (state == State::entering) failEntry(-code);
                      return;
                  }
                  done(a.value("data").toObject().value("id").toInteger());
              });
}

// A muted microphone is announced as audio off, the same as one that was never switched on.
QString GstRoomEngine::Impl::ownDisplay() const {
    return displayText(params.userId, cameraOn, micOn && !micMuted, false);
}

// Joins either the main handle or the screen handle. The main join decides the entry, so its error
// fails it; a screen join runs beside it, so its error is only logged and the room stays as it is.
void GstRoomEngine::Impl::joinAsPublisher(qint64 handle, bool screen) {
    const QJsonObject body{
        {"request", "join"},
        {"ptype", "publisher"},
        {"room", qint64(params.roomId)},
        {"token", params.userSig},
        {"display", screen ? displayText(params.userId, true, false, true) : ownDisplay()}};
    sendMessage(handle, body, {}, [this, handle, screen](const QJsonObject& a) {
        if (state == State::out) return;
        const int code = JanusClient::errorCode(a);
        if (screen) {
            if (code) {
                logLine(kEngineTag, QStringLiteral("屏幕分享进房失败 code=%1").arg(code));
                return;
            }
            startPublisher(handle, true);
            return;
        }
        if (code) return failEntry(-code);
        const QJsonObject data = JanusClient::pluginData(a);
        ownFeedId = data.value("id").toInteger();
        // The state is still entering here, so the publishers already in the room are kept aside
        // until completeEntry can announce them after onEnterRoom.
        pendingPublishers = data.value("publishers").toArray();
        // An anchor's entry is complete only when its own media connection is up, which arrives as
        // "webrtcup" on the main handle. Other roles publish nothing and are done once the join is
        // answered.
        if (role == RtcRole::anchor)
            startPublisher(handle, false);
        else
            completeEntry();
    });
}

void GstRoomEngine::Impl::completeEntry() {
    // Reached from the join answer and from each "webrtcup" of the main handle; the check lets
    // only the first one through.
    if (state != State::entering) return;
    // Must come before the handlePublishers call below, which would otherwise put the publishers
    // straight back into the pending list.
    state = State::inRoom;
    enterTimer.stop();
    const qint64 elapsed = enterClock.elapsed();
    logLine(kEngineTag, QStringLiteral("进房成功 %1ms").arg(elapsed));
    post([elapsed](RtcListener& l) { Q_EMIT l.onEnterRoom(elapsed); });
    statsTimer.start(kStatsIntervalMs);
    watchdogTimer.start(kWatchdogTickMs);
    const QJsonArray publishers = pendingPublishers;
    pendingPublishers = {};
    handlePublishers(publishers);
}

void GstRoomEngine::Impl::sendKeepAlive() {
    if (!janus || !session) return;
    sendJanus(
        QJsonObject{{"janus", "keepalive"}},
        [this](const QJsonObject& a) { checkSessionAnswer(a); }, true);
}

// Used for keep-alive and configure answers. Only these two codes end the stay, and only in the
// room; during entry the answers of the entry steps themselves decide.
void GstRoomEngine::Impl::checkSessionAnswer(const QJsonObject& a) {
    const int code = JanusClient::errorCode(a);
    if ((code == 458 || code == 403) && state == State::inRoom)
        exitWith(RtcExitReason::enteredElsewhere);
}

// A closed socket fails an entry but does not end a stay in the room: there it only marks the
// connection as lost and starts the retries.
void GstRoomEngine::Impl::onSocketClosed() {
    if (state == State::entering) return failEntry(kEnterRefused);
    if (state != State::inRoom) return;
    loseConnection();
}

void GstRoomEngine::Impl::loseConnection() {
    // checkMedia calls this again on each check that finds silence. Without the flag the listeners
    // would hear of the same loss repeatedly, and each restart of the timer would push the next
    // retry further away.
    if (connectionLost) return;
    connectionLost = true;
    logLine(kEngineTag, QStringLiteral("连接断开"));
    post([](RtcListener& l) { Q_EMIT l.onConnectionLost(); });
    reconnectTimer.start(kReconnectIntervalMs);
}

// One attempt to get the connection back. Listeners are told of each attempt, so a single loss can
// bring several onTryToReconnect signals.
void GstRoomEngine::Impl::tryReconnect() {
    if (state != State::inRoom) return reconnectTimer.stop();
    post([](RtcListener& l) { Q_EMIT l.onTryToReconnect(); });
    // The socket can still be open when the loss was noticed through silent media. The keep-alive
    // then only tests whether the session is alive; recover is called by checkMedia once packets
    // flow again.
    if (janus && janus->isOpen()) {
        sendKeepAlive();
        return;
    }
    // The socket is gone: a new one may claim the session while janus keeps it.
    auto client = std::make_unique<JanusClient>();
    client->setToken(params.userSig);
    client->setLogTag(kEngineTag);
    JanusClient* raw = client.get();
    // The old client has to be let go before the assignment. Assigning over it would delete it on
    // the spot, perhaps while it is still running one of its own callbacks.
    dropSocket();
    janus = std::move(client);
    QObject::connect(raw, &JanusClient::event, q,
                     [this](const QJsonObject& m) { onJanusEvent(m); });
    QObject::connect(raw, &JanusClient::closed, q, [this] { onSocketClosed(); });
    const quint64 at = epoch;
    raw->open(QUrl(q->serverUrl_), kReconnectIntervalMs, [this, at](bool ok) {
        if (at != epoch || !ok || state != State::inRoom) return;
        // The claim needs no explicit id: dropSocket leaves session untouched, so sendJanus adds
        // the old one and the new socket takes that session over.
        sendJanus(QJsonObject{{"janus", "claim"}}, [this](const QJsonObject& a) {
            if (JanusClient::errorCode(a) != 0) {
                // The server no longer knows the session (a restarted room
                // server answers so too): still lost, not taken elsewhere.
                // Each tick tries again until the room's owner gives up.
                logLine(kEngineTag,
                        QStringLiteral("会话无法恢复 %1").arg(JanusClient::errorCode(a)));
                // With no client left, the next tick opens a new socket and claims again. Left
                // open, the socket would send that tick down the keep-alive branch instead.
                dropSocket();
                return;
            }
            recover();
        });
    });
}

void GstRoomEngine::Impl::dropSocket() {
    if (!janus) return;
    // Cuts the signals first, so that the old socket closing is not taken for a new loss by
    // onSocketClosed.
    janus->disconnect(q);
    // Possibly inside one of its own answers: deleted once that returns.
    janus.release()->deleteLater();
}

// Called after a successful claim and by checkMedia; the flag makes sure each loss is followed by
// at most one onConnectionRecovery.
void GstRoomEngine::Impl::recover() {
    if (!connectionLost) return;
    connectionLost = false;
    reconnectTimer.stop();
    logLine(kEngineTag, QStringLiteral("连接恢复"));
    post([](RtcListener& l) { Q_EMIT l.onConnectionRecovery(); });
}

void GstRoomEngine::Impl::exitWith(RtcExitReason reason) {
    if (state == State::out) return;
    const int r = static_cast<int>(reason);
    logLine(kEngineTag, QStringLiteral("退出房间 reason=%1").arg(r));
    teardown();
    post([r](RtcListener& l) { Q_EMIT l.onExitRoom(r); });
}

// Returns everything to the out state, from whatever state it is called in, and posts no entry or
// exit signal itself; failEntry and exitWith do that afterwards. The goodbye has to be sent first,
// since it needs session, mainHandle and the peers that are cleared further down.
void GstRoomEngine::Impl::teardown() {
    // Makes answers still under way from the ended stay recognisable: their callbacks compare the
    // epoch they captured with this one.
    ++epoch;
    configuring = false;
    configureAgain = false;
    enterTimer.stop();
    keepAliveTimer.stop();
    statsTimer.stop();
    watchdogTimer.stop();
    reconnectTimer.stop();
    if (janus) {
        janus->disconnect(q);
        if (session && janus->isOpen()) {
            if (mainHandle) sendMessage(mainHandle, QJsonObject{{"request", "leave"}});
            for (auto it = peers.begin(); it != peers.end(); ++it)
                sendJanus(QJsonObject{{"janus", "detach"}, {"handle_id", it.key()}}, {}, true);
            // The socket stays until the server has read the goodbye.
            JanusClient* old = janus.release();
            // Sent directly on the old client with the session id written out, because janus is
            // already empty and sendJanus would drop the request.
            old->send(
                QJsonObject{{"janus", "destroy"}, {"session_id", session}},
                [old](const QJsonObject&) { old->deleteLater(); }, 2000);
        } else {
            // Possibly inside one of its own answers: deleted once that returns.
            janus.release()->deleteLater();
        }
    }
    // A copy of the keys, so that the loop does not walk the map while removePeer changes it.
    const QList<qint64> handles = peers.keys();
    for (qint64 h : handles) removePeer(h);
    feeds.clear();
    knownUsers.clear();
    pendingPublishers = {};
    session = mainHandle = ownFeedId = screenHandle = 0;
    screenRequested = false;
    connectionLost = false;
    state = State::out;
}

// Sorts what the server sends unasked. Session and connection notices are handled first and
// return; what remains are room events, where one message may carry several of the fields tested
// below, so those tests are not exclusive.
void GstRoomEngine::Impl::onJanusEvent(const QJsonObject& m) {
    const QString kind = m.value("janus").toString();
    const qint64 sender = m.value("sender").toInteger();
    if (kind == QLatin1String("timeout")) {
        if (state == State::inRoom)
            exitWith(RtcExitReason::enteredElsewhere);
        else
            failEntry(kEnterTimedOut);
        return;
    }
    if (kind == QLatin1String("trickle")) {
        const QJsonObject c = m.value("candidate").toObject();
        auto it = peers.find(sender);
        // Candidates for a handle that has already been removed are dropped, as is the
        // end-of-candidates mark, which carries no candidate to add.
        if (it == peers.end() || c.value("completed").toBool()) return;
        // The arguments go through a C variadic call, which converts nothing: the index must
        // really be a guint. The UTF-8 buffer is a temporary that lives until this call has
        // returned.
        g_signal_emit_by_name(it->webrtc, "add-ice-candidate",
                              guint(c.value("sdpMLineIndex").toInt()),
                              c.value("candidate").toString().toUtf8().constData());
        return;
    }
    if (kind == QLatin1String("webrtcup")) {
        auto it = peers.find(sender);
        if (it != peers.end()) it->up = true;
        if (sender == mainHandle) completeEntry();
        return;
    }
    if (kind == QLatin1String("slowlink") || kind == QLatin1String("media") ||
        kind == QLatin1String("hangup") || kind == QLatin1String("detached")) {
        debugLine(kEngineTag, JanusClient::forLog(m));
        return;
    }
    if (kind != QLatin1String("event")) return;
    const QJsonObject data = JanusClient::pluginData(m);
    const QString what = data.value("videoroom").toString();
    if (what == QLatin1String("destroyed")) {
        if (state == State::entering)
            failEntry(-426);
        else
            exitWith(RtcExitReason::roomDissolved);
        return;
    }
    if (data.contains("publishers")) handlePublishers(data.value("publishers").toArray());
    // A display without a publisher list is a change in somebody already known, such as a camera
    // switched off, and not a new arrival.
    if (data.contains("display") && data.contains("id") && !data.contains("publishers"))
        handleDisplay(data.value("id").toInteger(), data.value("display"));
    if (data.contains("unpublished")) {
        const QJsonValue v = data.value("unpublished");
        // Only a number names another participant's feed; any other form of the value is skipped.
        if (v.isDouble()) removeFeed(v.toInteger(), RtcLeaveReason::ownExit);
    }
    if (data.contains("leaving")) {
        const QJsonValue v = data.value("leaving");
        // Text in place of a number, on the main handle, concerns this client itself. Only a kick
        // needs action.
        if (v.isString() && sender == mainHandle) {
            if (data.value("reason").toString() == QLatin1String("kicked"))
                exitWith(RtcExitReason::removedByHost);
            return;
        }
        if (v.isDouble()) removeUserOfFeed(v.toInteger(), RtcLeaveReason::ownExit);
    }
    if (data.contains("kicked"))
        removeUserOfFeed(data.value("kicked").toInteger(), RtcLeaveReason::removed);
    if (data.contains("error_code") && sender == mainHandle)
        logLine(kEngineTag, QStringLiteral("janus error %1: %2")
                                .arg(data.value("error_code").toInt())
                                .arg(data.value("error").toString()));
}

void GstRoomEngine::Impl::handlePublishers(const QJsonArray& publishers) {
    if (state != State::inRoom) {
        for (const QJsonValue& p : publishers) pendingPublishers.append(p);
        return;
    }
    for (const QJsonValue& value : publishers) {
        const QJsonObject p = value.toObject();
        const qint64 id = p.value("id").toInteger();
        const QJsonObject display = parseDisplay(p.value("display"));
        const QString user = display.value("u").toString();
        // Skips displays without a user, this user's own feeds (a screen share has a feed of its
        // own) and ids already known, so a publisher listed twice is announced and subscribed
        // once.
        if (user.isEmpty() || user == params.userId || feeds.contains(id)) continue;
        Feed feed;
        feed.userId = user;
        feed.screen = display.value("s").toInt() == 1;
        feed.video = display.value("v").toInt() == 1;
        feed.audio = display.value("a").toInt() == 1;
        feeds.insert(id, feed);
        // A screen feed never announces its user as entering; that comes from the user's main
        // feed. For a new main feed with v=1 and a=0 the listeners get the entry first, then video
        // available, and nothing about audio.
        if (feed.screen) {
            post([user](RtcListener& l) { Q_EMIT l.onUserSubStreamAvailable(user, true); });
        } else {
            if (!knownUsers.contains(user)) {
                knownUsers.insert(user);
                post([user](RtcListener& l) { Q_EMIT l.onRemoteUserEnterRoom(user); });
            }
            if (feed.video)
                post([user](RtcListener& l) { Q_EMIT l.onUserVideoAvailable(user, true); });
            if (feed.audio)
                post([user](RtcListener& l) { Q_EMIT l.onUserAudioAvailable(user, true); });
        }
        subscribe(id);
    }
}

void GstRoomEngine::Impl::handleDisplay(qint64 id, const QJsonValue& displayValue) {
    auto it = feeds.find(id);
    if (it == feeds.end()) {
        // A publisher announced while this entry was still completing
        // waits in the pending list: it takes the newer display.
        for (qsizetype i = 0; i < pendingPublishers.size(); ++i) {
            // This is a copy of the array element, so the changed object has to be put back with
            // replace.
            QJsonObject p = pendingPublishers.at(i).toObject();
            if (p.value("id").toInteger() != id) continue;
            p.insert(QStringLiteral("display"), displayValue);
            pendingPublishers.replace(i, p);
        }
        return;
    }
    if (it->screen) return;
    const QJsonObject display = parseDisplay(displayValue);
    const bool video = display.value("v").toInt() == 1;
    const bool audio = display.value("a").toInt() == 1;
    const QString user = it->userId;
    // Only differences are posted: going from v=1, a=1 to v=1, a=0 yields a single
    // onUserAudioAvailable(false).
    if (video != it->video)
        post([user, video](RtcListener& l) { Q_EMIT l.onUserVideoAvailable(user, video); });
    if (audio != it->audio)
        post([user, audio](RtcListener& l) { Q_EMIT l.onUserAudioAvailable(user, audio); });
    it->video = video;
    it->audio = audio;
}

void GstRoomEngine::Impl::removeFeed(qint64 id, RtcLeaveReason reason) {
    if (!feeds.contains(id)) return;
    // Taken out of the map at once, so a second event about the same feed, such as "leaving" after
    // "unpublished", finds nothing and reports nothing.
    const Feed feed = feeds.take(id);
    if (feed.handle) {
        removePeer(feed.handle);
        sendJanus(QJsonObject{{"janus", "detach"}, {"handle_id", feed.handle}}, {}, true);
    }
    const QString user = feed.userId;
    if (feed.screen) {
        post([user](RtcListener& l) { Q_EMIT l.onUserSubStreamAvailable(user, false); });
        return;
    }
    if (feed.video) post([user](RtcListener& l) { Q_EMIT l.onUserVideoAvailable(user, false); });
    if (feed.audio) post([user](RtcListener& l) { Q_EMIT l.onUserAudioAvailable(user, false); });
    // True only if the user had been announced, which pairs each leave with an earlier enter. It
    // follows the video and audio signals, so streams are reported off before their user is
    // reported gone.
    if (knownUsers.remove(user)) {
        const int r = static_cast<int>(reason);
        post([user, r](RtcListener& l) { Q_EMIT l.onRemoteUserLeaveRoom(user, r); });
    }
}

// When a screen feed goes, its user stays. When the main feed goes, the user's screen feeds are
// removed first, so the end of the share is reported before the user leaves.
void GstRoomEngine::Impl::removeUserOfFeed(qint64 id, RtcLeaveReason reason) {
    if (!feeds.contains(id)) return;
    const QString user = feeds.value(id).userId;
    const bool screen = feeds.value(id).screen;
    if (screen) {
        removeFeed(id, reason);
        return;
    }
    // Collected first because removeFeed takes entries out of the map this loop is walking.
    QList<qint64> ids;
    for (auto it = feeds.begin(); it != feeds.end(); ++it)
        if (it->userId == user && it->screen) ids.append(it.key());
    for (qint64 other : ids) removeFeed(other, reason);
    removeFeed(id, reason);
}

void GstRoomEngine::Impl::announceOwnState() {
    if (state != State::inRoom || !mainHandle || role != RtcRole::anchor) return;
    // One configure at a time: janus may apply two quick ones in either
    // order, and the room would keep the older state (a camera that is
    // on announced as off). The newest state goes once the last is answered.
    if (configuring) {
        configureAgain = true;
        return;
    }
    configuring = true;
    const quint64 at = epoch;
    sendMessage(mainHandle, QJsonObject{{"request", "configure"}, {"display", ownDisplay()}}, {},
                [this, at](const QJsonObject& a) {
                    // After a teardown the flags are already reset and may belong to a configure
                    // of the next stay, so a late answer must not touch them.
                    if (at != epoch) return;
                    configuring = false;
                    checkSessionAnswer(a);
                    // If checkSessionAnswer has just ended the stay, teardown has cleared this
                    // flag and nothing more is sent. However many changes came in meanwhile, one
                    // further configure carries the newest state.
                    if (configureAgain) {
                        configureAgain = false;
                        announceOwnState();
                    }
                });
}

}  // namespace zelvora::rtc
