// The call state machine against the fake room engine and scripted frames.

#include <QAudioDevice>
#include <QMediaDevices>

#include "call_fixture.h"
#include "calls/call_hooks.h"
#include "platform/enum_text.h"

namespace zelvora::test {
namespace {

using calls::CallEndReason;
using calls::CallState;

using CallServiceTest = CallFixture;

// A table test. For each row the loop brings a fresh service to the row's start state, runs its
// act, and then compares the frames sent, the end reason, the end text and the state. A new
// transition needs only a new row.
TEST_F(CallServiceTest, EveryRowOfTheStateTable) {
    enum class From { idle, outgoing, incoming, accepting, connecting, active, ended };
    struct Case {
        const char* name;
        From from;
        std::function<void(CallServiceTest&)> act;
        QList<QJsonObject> frames;  // sent by the act, in order
        CallEndReason reason;       // of the call's end (none: not ended)
        QString endText;
        CallState next;
    };
    // The peer and room shared by most expected frames. Frames are compared as whole JSON objects,
    // so an extra key fails a row as surely as a missing one.
    const QJsonObject bobRoom{{"targetUserId", "bob"}, {"roomId", 42}};
    // Builds an expected frame from the shared peer and room, the type and the extras. For example
    // with("call_accept", {{"deviceId", "dev-a"}}) gives type call_accept, targetUserId bob,
    // roomId 42 and deviceId dev-a. An extra with an existing key replaces the shared value.
    const auto with = [&](const char* type, QJsonObject extra = {}) {
        QJsonObject f = bobRoom;
        f.insert("type", type);
        for (auto it = extra.begin(); it != extra.end(); ++it) f.insert(it.key(), it.value());
        return f;
    };
    // Turns a server frame into an act. The frame is captured by value because the closure runs
    // later in the loop, long after this parameter is gone.
    const auto on = [](QJsonObject frame) {
        return [frame](CallServiceTest& t) { t.service->onCallEvent(frame); };
    };
    // A timer of the state runs out: the state moves on.
    const auto after = [](int) {
        // The start state is read when the act runs, not when the table is built, since the
        // service is replaced for each row. A wait that runs out is not reported here; it shows up
        // as a wrong state or frame count in the checks after the act.
        return [](CallServiceTest& t) {
            const CallState from = t.service->state();
            waitUntil([&] { return t.service->state() != from; }, 10000);
        };
    };
    // Some rows rest on small differences in the data. An end with roomId 42.7 still ends the call
    // in room 42 and one with no room ends it too, while roomId 7 leaves it active. A second ring
    // of room 42 while accepting sends the accept again and moves on to connecting. A remote end
    // shows its text in the ended state, whereas a local hang-up before any talk time goes
    // straight to idle.
    const QList<Case> cases{
        {"idle: start",
         From::idle,
         [](CallServiceTest& t) {
             // The invite has no roomId: the room is not known to the caller yet, which is why the
             // expected frame is spelled out instead of being built from the shared room.
             await(
                 t.service->startCall(1, QString(), QStringLiteral("鲍勃"), QStringLiteral("bob")));
         },
         {{{"type", "call_invite"}, {"targetUserId", "bob"}, {"callType", 1}}},
         CallEndReason::none,
         {},
         CallState::outgoing},
        {"idle: ring", From::idle, on(ring()), {}, CallEndReason::none, {}, CallState::incoming},
        {"ended: ring",
         From::ended,
         on(ring(43)),
         {},
         CallEndReason::none,
         {},
         CallState::incoming},
        {"outgoing: accepted",
         From::outgoing,
         on(event("call_accepted", {{"roomId", 42}})),
         {},
         CallEndReason::none,
         {},
         CallState::connecting},
        {"outgoing: no answer",
         From::outgoing,
         after(CallService::kNoAnswerMs),
         {with("call_cancel")},
         CallEndReason::remoteTimeout,
         QStringLiteral("对方超时未接听"),
         CallState::ended},
        {"outgoing: hang up",
         From::outgoing,
         [](CallServiceTest& t) { t.service->hangUp(); },
         {with("call_cancel")},
         CallEndReason::localCancel,
         {},
         CallState::idle},
        {"incoming: accept",
         From::incoming,
         [](CallServiceTest& t) { await(t.service->acceptCall()); },
         {with("call_accept", {{"deviceId", "dev-a"}})},
         CallEndReason::none,
         {},
         CallState::accepting},
        {"incoming: accept refused",
         From::incoming,
         [](CallServiceTest& t) {
             // Without the permission the accept turns into a reject, so the caller is told at
             // once and the call counts as rejected locally.
             t.permission = false;
             await(t.service->acceptCall());
         },
         {with("call_reject")},
         CallEndReason::localReject,
         {},
         CallState::idle},
        {"incoming: hang up",
         From::incoming,
         [](CallServiceTest& t) { t.service->hangUp(); },
         {with("call_reject")},
         CallEndReason::localReject,
         {},
         CallState::idle},
        {"incoming: accepted elsewhere",
         From::incoming,
         on(event("call_accepted", {{"roomId", 42}, {"acceptedDeviceId", "dev-b"}})),
         {},
         CallEndReason::acceptRejected,
         QStringLiteral("已在其他设备接听"),
         CallState::ended},
        {"accepting: accepted by another device",
         From::accepting,
         on(event("call_accepted", {{"roomId", 42}, {"acceptedDeviceId", "dev-b"}})),
         {},
         CallEndReason::acceptRejected,
         QStringLiteral("已在其他设备接听"),
         CallState::ended},
        {"accepting: accepted here",
         From::accepting,
         on(event("call_accepted", {{"roomId", 42}, {"acceptedDeviceId", "dev-a"}})),
         {},
         CallEndReason::none,
         {},
         CallState::connecting},
        {"accepting: fallback",
         From::accepting,
         after(CallService::kAcceptFallbackMs),
         {},
         CallEndReason::none,
         {},
         CallState::connecting},
        {"accepting: ring of the same room",
         From::accepting,
         on(ring()),
         {with("call_accept", {{"deviceId", "dev-a"}})},
         CallEndReason::none,
         {},
         CallState::connecting},
        {"accepting: accept rejected",
         From::accepting,
         on(event("call_accept_rejected")),
         {},
         CallEndReason::acceptRejected,
         QStringLiteral("已在其他设备接听"),
         CallState::ended},
        {"accepting: hang up",
         From::accepting,
         [](CallServiceTest& t) { t.service->hangUp(); },
         {with("call_reject")},
         CallEndReason::localReject,
         {},
         CallState::idle},
        {"connecting: peer entered",
         From::connecting,
         [](CallServiceTest& t) {
             // The row waits for the state instead of reading it straight after the engine event,
             // so it does not depend on how soon that event reaches the service.
             t.engine.fireRemoteUserEnterRoom(QStringLiteral("bob"));
             waitUntil([&] { return t.service->state() == CallState::active; }, 5000);
         },
         {},
         CallEndReason::none,
         {},
         CallState::active},
        {"connecting: nobody came",
         From::connecting,
         after(CallService::kConnectMs),
         {with("call_hangup")},
         CallEndReason::connectFailed,
         QStringLiteral("通话连接失败"),
         CallState::ended},
        {"connecting: hang up",
         From::connecting,
         [](CallServiceTest& t) { t.service->hangUp(); },
         {with("call_hangup")},
         CallEndReason::localHangup,
         {},
         CallState::idle},
        {"active: hang up at 0 s",
         From::active,
         [](CallServiceTest& t) { t.service->hangUp(); },
         {with("call_hangup")},
         CallEndReason::localHangup,
         {},
         CallState::idle},
        {"outgoing: rejected",
         From::outgoing,
         on(event("call_rejected", {{"roomId", 42}})),
         {},
         CallEndReason::remoteRejected,
         QStringLiteral("对方已拒绝"),
         CallState::ended},
        {"incoming: cancelled",
         From::incoming,
         on(event("call_cancelled", {{"roomId", 42}})),
         {},
         CallEndReason::remoteCancelled,
         QStringLiteral("对方已取消"),
         CallState::ended},
        {"active: ended at 0 s",
         From::active,
         on(event("call_ended", {{"roomId", 42.7}})),
         {},
         CallEndReason::remoteHangup,
         QStringLiteral("对方已挂断"),
         CallState::ended},
        {"active: ended without a room",
         From::active,
         on(event("call_ended")),
         {},
         CallEndReason::remoteHangup,
         QStringLiteral("对方已挂断"),
         CallState::ended},
        {"outgoing: busy",
         From::outgoing,
         on(event("call_busy", {{"roomId", 42}})),
         {},
         CallEndReason::remoteBusy,
         QStringLiteral("对方忙线中"),
         CallState::ended},
        {"outgoing: offline",
         From::outgoing,
         on(event("call_target_offline", {{"roomId", 42}})),
         {},
         CallEndReason::targetOffline,
         QStringLiteral("对方不在线"),
         CallState::ended},
        {"active: end of another room",
         From::active,
         on(event("call_ended", {{"roomId", 7}})),
         {},
         CallEndReason::none,
         {},
         CallState::active},
        {"active: peer left",
         From::active,
         [](CallServiceTest& t) {
             // The wait ends on any departure from active; whether it was the right one is decided
             // by the row's expected state and reason.
             t.engine.fireRemoteUserLeaveRoom(QStringLiteral("bob"), 0);
             waitUntil([&] { return t.service->state() != CallState::active; }, 5000);
         },
         {},
         CallEndReason::remoteHangup,
         QStringLiteral("对方已挂断"),
         CallState::ended},
        {"ended: display over",
         From::ended,
         after(CallService::kEndedMs),
         {},
         CallEndReason::none,
         {},
         CallState::idle},
        {"active: ring of another room",
         From::active,
         on(event("incoming_call", {{"roomId", 77}, {"callerId", "carol"}})),
         {{{"type", "call_busy"}, {"targetUserId", "carol"}, {"roomId", 77}}},
         CallEndReason::none,
         {},
         CallState::active},
        {"idle: cancel of nothing",
         From::idle,
         on(event("call_cancelled", {{"roomId", 5}})),
         {},
         CallEndReason::none,
         {},
         CallState::idle},
    };
    // A failed ASSERT leaves the whole test, so the rows after it do not run; a failed EXPECT lets
    // the table go on. The trace names the row in either case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh service.
        TearDown();
        // The framework has already called SetUp once and will call TearDown once more at the end.
        // Tearing down first and setting up second keeps the calls paired, with the last row's
        // fixture left for the framework to clean up.
        SetUp();
        // The helpers drive the new service along the real path to the start state. Idle needs no
        // step because that is where a fresh service stands.
        switch (c.from) {
            case From::idle:
                break;
            case From::outgoing:
                toOutgoing();
                break;
            case From::incoming:
                toIncoming();
                break;
            case From::accepting:
                toAccepting();
                break;
            case From::connecting:
                toConnecting();
                break;
            case From::active:
                toActive();
                break;
            case From::ended:
                toEnded();
                break;
        }
        // Reaching the start state may itself leave an end reason, as it does for the rows that
        // begin in ended. Rows expecting none therefore compare with this value and not with none.
        const CallEndReason before = service->lastEndReason();
        // Drops the frames sent on the way to the start state, such as the invite before outgoing,
        // so that only those of the act are counted.
        sent.clear();
        c.act(*this);
        // This has to stop the test on a mismatch, because the loop below indexes both lists with
        // the same i.
        ASSERT_EQ(sent.size(), c.frames.size()) << sentTypes().join(' ').toStdString();
        for (qsizetype i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent[i], c.frames[i]) << text(sent[i]);
        if (c.reason != CallEndReason::none) {
            EXPECT_EQ(service->lastEndReason(), c.reason)
                << enumText(service->lastEndReason()).toStdString();
        } else {
            // None in a row means that the act must not end a call, so the reason has to stay what
            // it was before.
            EXPECT_EQ(service->lastEndReason(), before);
        }
        // The text is compared only while it is on display. Rows that go to idle leave it empty in
        // the table without it being checked.
        if (c.next == CallState::ended) {
            EXPECT_EQ(service->endText(), c.endText);
        }
        EXPECT_EQ(service->state(), c.next) << enumText(service->state()).toStdString();
        // Both resting states must have released the capture devices, however the call got there.
        if (c.next == CallState::ended || c.next == CallState::idle) {
            EXPECT_FALSE(captureOpen());
        }
    }
}

// Lets two timers run one after the other: the no-answer limit takes the call from outgoing to
// ended, and the display time takes it from ended to idle. The page stays open for the first and
// closes with the second.
TEST_F(CallServiceTest, AnUnansweredCallIsCancelledAndItsTextShownForTheEndedTime) {
    toOutgoing();
    sent.clear();
    // The 10000 ms are only a ceiling for a slow machine; the wait returns as soon as the state is
    // reached.
    ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::ended; }, 10000));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("type").toString(), QStringLiteral("call_cancel"));
    EXPECT_EQ(service->endText(), QStringLiteral("对方超时未接听"));
    EXPECT_TRUE(service->pageOpen());
    ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::idle; }, 10000));
    EXPECT_FALSE(service->pageOpen());
    // Depth 1 means that the call page has left the navigation stack; with the page open the depth
    // is 2.
    EXPECT_EQ(nav->depth(), 1);
}

// No acknowledgement is delivered after the start, so the service has no room number when the user
// hangs up.
TEST_F(CallServiceTest, ACancelBeforeTheAckSendsANullRoomAndClosesThePageAtOnce) {
    await(service->startCall(0, QString(), QStringLiteral("鲍勃"), QStringLiteral("bob")));
    ASSERT_TRUE(service->pageOpen());
    EXPECT_EQ(nav->depth(), 2);
    sent.clear();
    service->hangUp();
    ASSERT_EQ(sent.size(), 1);
    // Comparing the whole object proves that the roomId key is present with a JSON null. A frame
    // that left the key out would not be equal.
    EXPECT_EQ(
        sent[0],
        (QJsonObject{{"type", "call_cancel"}, {"targetUserId", "bob"}, {"roomId", QJsonValue()}}));
    // There is no wait before these checks: state, text and page must be settled by the time
    // hangUp returns, without passing through the ended display.
    EXPECT_EQ(service->state(), CallState::idle);
    EXPECT_TRUE(service->endText().isEmpty());
    EXPECT_FALSE(service->pageOpen());
    EXPECT_EQ(nav->depth(), 1);
}

// Once some talk time has been counted, both sides see the duration, even after a local hang-up,
// which at 0 s would go to idle with no text.
TEST_F(CallServiceTest, HangUpTextsByTalkTime) {
    struct Case {
        const char* name;
        int seconds;
        bool remote;
        QString text;
    };
    // The text is minutes and seconds with two digits each: 75 s is 1 minute and 15 s, hence
    // 01:15, and 3 s gives 00:03.
    const Case cases[] = {
        {"local after 75 s", 75, false, QStringLiteral("通话结束 01:15")},
        {"remote after 3 s", 3, true, QStringLiteral("通话结束 00:03")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        toActive();
        // Ended the moment the counter reaches the figure.
        QObject::connect(service.get(), &CallService::elapsedSecondsChanged, service.get(),
                         [this, c](int s) {
                             // Ending from inside the signal stops the call on exactly this
                             // second. Polling the counter from outside could notice it a tick
                             // late and give 01:16 instead of 01:15.
                             if (s != c.seconds) return;
                             if (c.remote)
                                 service->onCallEvent(event("call_ended", {{"roomId", 42}}));
                             else
                                 service->hangUp();
                         });
        // The 75 counted seconds have to fit into these 20 s, so the test relies on the fixture's
        // shortened clock.
        ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::ended; }, 20000));
        EXPECT_EQ(service->endText(), c.text);
    }
}

// While accepting, call_accepted ends the call only if it names a device and that device is known
// to be a different one. A missing name or an unknown own id counts as accepted here.
TEST_F(CallServiceTest, TheAcceptedDeviceDecidesWhereTheCallGoes) {
    struct Case {
        const char* name;
        QJsonValue device;
        QString ownDevice;
        CallState next;
    };
    const Case cases[] = {
        {"this device", "dev-a", "dev-a", CallState::connecting},
        {"none named", QJsonValue(), "dev-a", CallState::connecting},
        {"own id unknown", "dev-b", "", CallState::connecting},
        {"another device", "dev-b", "dev-a", CallState::ended},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the fixture is rebuilt, so that the new service starts out with this row's
        // id.
        storedDeviceId = c.ownDevice;
        TearDown();
        SetUp();
        toAccepting();
        sent.clear();
        QJsonObject data{{"roomId", 42}};
        // A null device stands for a frame without the key, not for a key holding null.
        if (!c.device.isNull()) data.insert("acceptedDeviceId", c.device);
        service->onCallEvent(event("call_accepted", data));
        EXPECT_EQ(service->state(), c.next);
        // Neither outcome is announced to the server: the device that lost the race must not send
        // a reject or a hang-up, which would concern the call now running elsewhere.
        EXPECT_TRUE(sent.isEmpty());
    }
    storedDeviceId = QStringLiteral("dev-a");
}

// With no stored id the accept still goes out, and the call still reaches connecting through the
// fallback timer.
TEST_F(CallServiceTest, AcceptWithoutADeviceIdLeavesTheKeyOut) {
    storedDeviceId.clear();
    TearDown();
    SetUp();
    toIncoming();
    sent.clear();
    await(service->acceptCall());
    ASSERT_EQ(sent.size(), 1);
    // The key must be absent altogether; an empty string in its place would fail here.
    EXPECT_FALSE(sent[0].contains("deviceId"));
    // With no answer from the server the accept goes on after 5 s.
    ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::connecting; }, 10000));
}

TEST_F(CallServiceTest, RepeatedAndOtherRingsWhileBusy) {
    toIncoming();
    sent.clear();
    // A repeated ring of the current room must not be answered busy, since that would turn down
    // the very call that is ringing.
    service->onCallEvent(ring());  // the same room again
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(service->state(), CallState::incoming);
    // Another room is answered busy with its caller and its room value as received.
    service->onCallEvent(event("incoming_call", {{"roomId", 77.0}, {"callerId", "carol"}}));
    // A ring with no caller is still answered while a call is on, with an empty targetUserId. When
    // idle the same kind of ring is ignored.
    service->onCallEvent(event("incoming_call", {{"roomId", 78}}));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0],
              (QJsonObject{{"type", "call_busy"}, {"targetUserId", "carol"}, {"roomId", 77.0}}));
    EXPECT_EQ(sent[1], (QJsonObject{{"type", "call_busy"}, {"targetUserId", ""}, {"roomId", 78}}));
    // Turning the other rings away must not overwrite the peer of the call that is ringing.
    EXPECT_EQ(service->peerId(), QStringLiteral("bob"));
}

// The ended display does not count as busy. The new ring replaces it with its own peer and room,
// 43 instead of 42, and clears the old end text.
TEST_F(CallServiceTest, ARingDuringTheEndedDisplayRingsAtOnce) {
    toEnded();
    service->onCallEvent(ring(43, QStringLiteral("carol")));
    ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::incoming; }, 5000));
    EXPECT_EQ(service->peerId(), QStringLiteral("carol"));
    EXPECT_EQ(service->roomId(), 43);
    EXPECT_TRUE(service->endText().isEmpty());
}

TEST_F(CallServiceTest, ARingWithoutCallerOrRoomIsIgnored) {
    service->onCallEvent(event("incoming_call", {{"roomId", 42}}));
    service->onCallEvent(event("incoming_call", {{"callerId", "bob"}}));
    // The room here is the string "42" and not a number. It is not converted, so the ring counts
    // as having no room.
    service->onCallEvent(event("incoming_call", {{"callerId", "bob"}, {"roomId", "42"}}));
    // Gives any queued work a turn first; otherwise a ring handled late would slip past the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(service->state(), CallState::idle);
    EXPECT_FALSE(service->pageOpen());
    EXPECT_TRUE(sent.isEmpty());
}

// An accept waits at two points, for the permission and for the device id. Each row closes one
// gate, cancels the call while the accept hangs there, then opens the gate and checks that the
// resumed accept notices the loss.
TEST_F(CallServiceTest, AnAcceptWhoseCallWasCancelledDuringItsWaitsSendsNothing) {
    struct Case {
        const char* name;
        // A pointer to a fixture member, so that one loop body can close and open whichever gate
        // the row names.
        CallGate CallServiceTest::*gate;
    };
    const Case cases[] = {{"permission", &CallServiceTest::permissionGate},
                          {"device id", &CallServiceTest::deviceGate}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device id is read during the accept only when it is unknown.
        storedDeviceId =
            c.gate == &CallServiceTest::deviceGate ? QString() : QStringLiteral("dev-a");
        TearDown();
        SetUp();
        toIncoming();
        (this->*c.gate).open = false;
        sent.clear();
        // The accept runs up to the closed gate and returns a pending task. It is kept and not
        // awaited here, because awaiting it before the gate opens would block the test.
        auto accepting = service->acceptCall();
        service->onCallEvent(event("call_cancelled", {{"roomId", 42}}));
        EXPECT_EQ(service->state(), CallState::ended);
        (this->*c.gate).open = true;
        // Finishes the coroutine before the next row rebuilds the fixture, so that it cannot
        // resume on a destroyed service.
        await(std::move(accepting));
        EXPECT_TRUE(sent.isEmpty()) << sentTypes().join(' ').toStdString();
        // Only accepting is ruled out, because the short ended display may already have given way
        // to idle by now.
        EXPECT_NE(service->state(), CallState::accepting);
        ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::idle; }, 5000));
        // A late accept must not have entered the room either, not even after the display is over.
        EXPECT_FALSE(engine.lastEnterParams().has_value());
    }
    storedDeviceId = QStringLiteral("dev-a");
}

TEST_F(CallServiceTest, ARingWhileAStartWaitsForTheUserIdIsAnsweredBusy) {
    // With no user id set, the start has to fetch it first, and the closed gate holds it there
    // while the state is not yet outgoing. This is the gap in which the ring arrives.
    service->setUserId(QString());
    userGate.open = false;
    auto starting = service->startCall(0, QString(), QStringLiteral("鲍勃"), QStringLiteral("bob"));
    service->onCallEvent(ring(55, QStringLiteral("carol")));
    userGate.open = true;
    await(std::move(starting));
    // Two frames are awaited because finishing the start does not mean that the waiting ring has
    // been answered as well.
    ASSERT_TRUE(waitUntil([&] { return sent.size() >= 2; }, 5000));
    // The start resumed first and rings out; the ring that waited behind it is busy.
    EXPECT_EQ(service->state(), CallState::outgoing);
    EXPECT_EQ(service->peerId(), QStringLiteral("bob"));
    // The order matters: the invite first and the busy second shows that the user's own call won
    // over the ring.
    EXPECT_EQ(sentTypes(), (QStringList{"call_invite", "call_busy"}));
    EXPECT_EQ(sent[1].value("targetUserId").toString(), QStringLiteral("carol"));
    EXPECT_EQ(sent[1].value("roomId").toInt(), 55);
}

// The callee's own limit ends the ringing even if the server says nothing. Unlike the caller's
// time-out, which sends call_cancel, it sends no frame and looks like a cancel by the other side.
TEST_F(CallServiceTest, AnIncomingCallStopsRingingAfterItsLimitWithoutAFrame) {
    toIncoming();
    sent.clear();
    ASSERT_TRUE(waitUntil([&] { return service->state() != CallState::incoming; }, 10000));
    EXPECT_EQ(service->lastEndReason(), CallEndReason::remoteCancelled);
    EXPECT_EQ(service->endText(), QStringLiteral("对方已取消"));
    EXPECT_TRUE(sent.isEmpty());
}

// Whatever keeps the room from being entered, the result must be the same: one call_hangup to the
// peer, the failure text and no talk time.
TEST_F(CallServiceTest, AFailedConnectionEndsTheCallInsteadOfRunningIt) {
    struct Case {
        const char* name;
        std::function<void(CallServiceTest&)> arrange;
    };
    const Case cases[] = {
        {"entry refused", [](CallServiceTest& t) { t.engine.setEnterResult(rtc::kEnterRefused); }},
        {"entry never answered (15 s)",
         [](CallServiceTest& t) { t.engine.setEnterNeverAnswers(true); }},
        {"no room id",
         [](CallServiceTest& t) {
             // Outgoing call accepted before its ack: nothing names the room.
             t.service->setUserId(QStringLiteral("alice"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        // The name is a plain char pointer, so it is wrapped in a std::string to compare the
        // characters and not the addresses.
        if (std::string(c.name) == "no room id") {
            await(service->startCall(0, QString(), QStringLiteral("鲍勃"), QStringLiteral("bob")));
            sent.clear();
            // Neither the start nor this event gives a room number, so the service is asked to
            // connect with nothing to enter.
            service->onCallEvent(event("call_accepted"));
        } else {
            toAccepting();
            // Removes the call_accept sent on the way here; the single frame expected below is the
            // hang-up.
            sent.clear();
            service->onCallEvent(event("call_accepted", {{"roomId", 42}}));
        }
        ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::ended; }, 10000));
        EXPECT_EQ(service->lastEndReason(), CallEndReason::connectFailed);
        EXPECT_EQ(service->endText(), QStringLiteral("通话连接失败"));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].value("type").toString(), QStringLiteral("call_hangup"));
        // The counter must not have started, or the end text would be a duration in place of the
        // failure.
        EXPECT_EQ(service->elapsedSeconds(), 0);
        EXPECT_FALSE(captureOpen());
    }
}

TEST_F(CallServiceTest, OnlyThePeerMakesTheCallRunOrEndsIt) {
    // The connect time-out at its real length: shrunk to 150 ms it could end
    // the call on a busy machine before the peer is let in, and it is not
    // what this test is about.
    clock.setDelayDivisor(1);
    // Comes after the divisor change, so that the connect timer is armed with the full length.
    toConnecting();
    engine.fireRemoteUserEnterRoom(QStringLiteral("mallory"));
    engine.fireRemoteUserLeaveRoom(QStringLiteral("mallory"), 0);
    QCoreApplication::processEvents();
    // A second turn delivers what the first one may have queued, which makes the unchanged state
    // below meaningful.
    QCoreApplication::processEvents();
    EXPECT_EQ(service->state(), CallState::connecting);
    engine.fireRemoteUserEnterRoom(QStringLiteral("bob"));
    ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::active; }, 5000));
}

// Start and stop are called with no wait between them, so the stop arrives while the start is
// pending. The start must still report that it settled, and must not leave a player behind.
TEST_F(CallServiceTest, TheRingStopsWhenAStopOvertakesAStart) {
    // This local name hides the fixture's ring() helper for the rest of the test. The service is a
    // single shared instance, so what is changed on it outlasts the test unless it is put back.
    calls::RingtoneService& ring = calls::RingtoneService::instance();
    bool settled = false;
    QObject::connect(&ring, &calls::RingtoneService::startSettled, service.get(),
                     [&] { settled = true; });
    auto starting = ring.start();
    auto stopping = ring.stop();
    await(std::move(stopping));
    await(std::move(starting));
    EXPECT_TRUE(settled);
    EXPECT_EQ(ring.player(), nullptr);
    EXPECT_FALSE(ring.isPlaying());
}

TEST_F(CallServiceTest, AMissingRingAssetLeavesTheCallGoing) {
    calls::RingtoneService& ring = calls::RingtoneService::instance();
    // Names a resource that does not exist, so the start has nothing to play; the call itself must
    // not notice.
    ring.setSource(QUrl(QStringLiteral("qrc:/assets/audio/none.mp3")));
    toOutgoing();
    await(ring.start());
    EXPECT_FALSE(ring.isPlaying());
    EXPECT_EQ(service->state(), CallState::outgoing);
    // The instance is shared, so the default source goes back in for the tests that run later in
    // this process.
    ring.setSource(calls::RingtoneService::defaultSource());
    await(ring.stop());
}

// Machines without a sound server (CI) have no output device; opening one
// there let the media backend probe a JACK client that could block for good.
TEST_F(CallServiceTest, WithoutAnOutputDeviceTheRingSettlesAtOnceAndTheCallGoesOn) {
    if (!QMediaDevices::audioOutputs().isEmpty()) GTEST_SKIP() << "this machine has an output";
    calls::RingtoneService& ring = calls::RingtoneService::instance();
    toOutgoing();
    // Several rounds show that one start without a device leaves nothing behind that would keep
    // the next from settling.
    for (int round = 0; round < 3; ++round) {
        bool settled = false;
        const QMetaObject::Connection onSettled = QObject::connect(
            &ring, &calls::RingtoneService::startSettled, service.get(), [&] { settled = true; });
        await(ring.start());
        // The slot refers to this round's flag, which goes out of scope with the round. Left
        // connected, the next start would write to a dead variable.
        QObject::disconnect(onSettled);
        EXPECT_TRUE(settled) << "round " << round;
        EXPECT_EQ(ring.player(), nullptr) << "round " << round;
        EXPECT_FALSE(ring.isPlaying()) << "round " << round;
    }
    EXPECT_EQ(service->state(), CallState::outgoing);
    await(ring.stop());
}

TEST_F(CallServiceTest, AMeetingKeepsCallsOut) {
    // The check stands in for a running meeting. It blocks both directions although the call state
    // is idle: a ring is answered busy, and a start sends nothing.
    service->setBusyCheck([] { return true; });
    service->onCallEvent(ring(60, QStringLiteral("carol")));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
              (QJsonObject{{"type", "call_busy"}, {"targetUserId", "carol"}, {"roomId", 60}}));
    sent.clear();
    await(service->startCall(0, QString(), QStringLiteral("鲍勃"), QStringLiteral("bob")));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(service->state(), CallState::idle);
}

// The goodbye depends on the state: a caller still waiting cancels, a ringing callee rejects, and
// a running call is hung up. All three go straight to idle with no ended display.
TEST_F(CallServiceTest, EndingTheSessionSaysGoodbyeAndLetsTheDevicesGo) {
    struct Case {
        const char* name;
        std::function<void(CallServiceTest&)> reach;
        const char* frame;
    };
    const Case cases[] = {
        {"outgoing", [](CallServiceTest& t) { t.toOutgoing(); }, "call_cancel"},
        {"incoming", [](CallServiceTest& t) { t.toIncoming(); }, "call_reject"},
        {"active", [](CallServiceTest& t) { t.toActive(); }, "call_hangup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.reach(*this);
        sent.clear();
        // Has to come before the signalling is taken away, since the goodbye frame goes out
        // through it; in the other order nothing would be sent.
        service->onSessionEnding();
        service->setSignalling({});
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].value("type").toString(), QString::fromLatin1(c.frame));
        EXPECT_EQ(service->state(), CallState::idle);
        EXPECT_FALSE(service->pageOpen());
        EXPECT_FALSE(captureOpen());
        // No listener may stay registered with the engine, or its events would still reach a
        // service whose session is over.
        EXPECT_EQ(engine.listenerCount(), 0);
    }
}

// Call type 1 is a video call, which has to show in the scene that the engine is given.
TEST_F(CallServiceTest, EntryCarriesTheRoomValuesAndSceneAndNoSignatureInTheLog) {
    toConnecting(1);
    const auto params = engine.lastEnterParams();
    // Must stop the test when no entry was made, because the lines below read through the
    // optional.
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(params->roomId, 42u);
    EXPECT_EQ(params->sdkAppId, 7001);
    EXPECT_EQ(params->userId, QStringLiteral("alice"));
    EXPECT_EQ(params->userSig, QStringLiteral("sig-bob"));
    EXPECT_EQ(params->role, rtc::RtcRole::anchor);
    // The logged call ends with the scene, so a signature written after it would fail here.
    EXPECT_TRUE(engine.callsStartingWith(QStringLiteral("enterRoom("))
                    .first()
                    .endsWith(QStringLiteral("videoCall)")));
}

}  // namespace
}  // namespace zelvora::test
