/*
 * Builds a fresh CallService for each test and walks it through its states. Signalling goes both
 * ways without a network: frames the service sends land in `sent`, and server events are fed in
 * through onCallEvent(). The to...() helpers build on one another, from incoming through accepting
 * and connecting to active, so a test can begin at the state it needs. The clock, room engine and
 * overlay root are process-wide, so SetUp installs them before the service exists and TearDown
 * takes them out after it is gone.
 */
#pragma once

// A call service of its own over the fake room engine, with a real navigator
// shown offscreen, its frames caught as they are sent and its timers shrunk
// through the clock seam.

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <chrono>

#include "calls/call_service.h"
#include "calls/call_trtc.h"
#include "platform/clock.h"
#include "support/async.h"
#include "support/fake_rtc_engine.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

namespace zelvora::test {

// Held while `closed` is false, so a test can change the call meanwhile.
struct CallGate {
    bool open = true;
    // An open gate passes without suspending; a closed one is polled every 2 ms, so the waiting
    // coroutine resumes shortly after the test opens it.
    QCoro::Task<void> pass() {
        while (!open) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
};

class CallFixture : public ::testing::Test {
public:
    // 60 s ring in 600 ms, 1 s tick in 10 ms.
    static constexpr int kDivisor = 100;

    void SetUp() override {
        permission = true;
        userGate.open = deviceGate.open = permissionGate.open = true;
        sent.clear();
        engine.clearCalls();
        engine.setEnterResult(120);
        engine.setEnterNeverAnswers(false);
        Clock::setCurrent(&clock);
        rtc::RtcEngine::setSharedForTesting(&engine);
        Navigator::setAnimationsEnabled(false);
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Navigator and overlay are children of the window, which deletes them; the fixture keeps
        // plain pointers.
        nav = new Navigator(&window);
        layout->addWidget(nav);
        nav->resetTo(new QWidget);
        overlay = new OverlayHost(&window);
        OverlayHost::setRoot(overlay);
        window.show();
        key.setNavigator(nav);
        service = std::make_unique<CallService>();
        service->setSignalling([this](const QJsonObject& f) { sent.append(f); });
        service->setUserIdRestorer([this]() -> QCoro::Task<QString> {
            // The gate comes before the read, so an id changed while it is closed is the one the
            // service receives.
            co_await userGate.pass();
            co_return QString(storedUserId);  // a copy: the member stays
        });
        service->setDeviceIdLoader([this]() -> QCoro::Task<QString> {
            co_await deviceGate.pass();
            co_return QString(storedDeviceId);
        });
        service->setPermissionCheck([this]() -> QCoro::Task<bool> {
            co_await permissionGate.pass();
            co_return permission;
        });
        service->init(key);
        // The device id arrives through a coroutine, so tests start only once the service holds
        // it; call_accepted is later matched with this id's value.
        ASSERT_TRUE(waitUntil([&] { return service->deviceId() == storedDeviceId; }, 5000));
        service->setUserId(QStringLiteral("alice"));
    }
    void TearDown() override {
        // The service goes first, while the fakes it may still use are installed. The shared
        // pointers are then cleared because the clock and engine die with the fixture.
        service.reset();
        OverlayHost::setRoot(nullptr);
        rtc::RtcEngine::setSharedForTesting(nullptr);
        Clock::setCurrent(nullptr);
        Navigator::setAnimationsEnabled(true);
    }

    static QJsonObject event(const char* type, const QJsonObject& data = {}) {
        return {{"type", type}, {"data", data}};
    }
    QJsonObject ring(int room = 42, const QString& caller = QStringLiteral("bob"),
                     int callType = 1) const {
        // Room 42 is the default throughout, so later events name the same call. The avatar is an
        // explicit JSON null, not a missing key.
        return event("incoming_call", {{"roomId", room},
                                       {"callType", callType},
                                       {"callerId", caller},
                                       {"callerName", QStringLiteral("鲍勃")},
                                       {"callerAvatar", QJsonValue()},
                                       {"userSig", "sig-bob"},
                                       {"sdkAppId", 7001}});
    }
    void ack(int room = 42) {
        service->onCallEvent(
            event("call_invite_ack", {{"roomId", room}, {"userSig", "sig-a"}, {"sdkAppId", 7001}}));
    }

    // --- reaching each state ------------------------------------------------------
    void toOutgoing(int callType = 1) {
        await(
            service->startCall(callType, QString(), QStringLiteral("鲍勃"), QStringLiteral("bob")));
        // Checked before the ack, so the call counts as outgoing without waiting for the server's
        // reply.
        ASSERT_EQ(service->state(), calls::CallState::outgoing);
        ack();
    }
    void toIncoming(int callType = 1) {
        service->onCallEvent(ring(42, QStringLiteral("bob"), callType));
        ASSERT_TRUE(
            waitUntil([&] { return service->state() == calls::CallState::incoming; }, 5000));
    }
    void toAccepting(int callType = 1) {
        // A failed ASSERT inside a helper leaves only that helper, so the steps below still run
        // and may report further failures.
        toIncoming(callType);
        await(service->acceptCall());
        ASSERT_EQ(service->state(), calls::CallState::accepting);
    }
    void toConnecting(int callType = 1) {
        toAccepting(callType);
        // "dev-a" equals storedDeviceId, so the event says that this very device took the call.
        service->onCallEvent(
            event("call_accepted", {{"roomId", 42}, {"acceptedDeviceId", "dev-a"}}));
        ASSERT_EQ(service->state(), calls::CallState::connecting);
        // Connecting is reported before the room is entered; toActive() needs the room first, as
        // it then lets the other side enter.
        ASSERT_TRUE(waitUntil([&] { return service->trtc().inRoom(); }, 5000));
    }
    void toActive(int callType = 1) {
        toConnecting(callType);
        engine.fireRemoteUserEnterRoom(QStringLiteral("bob"));
        ASSERT_TRUE(waitUntil([&] { return service->state() == calls::CallState::active; }, 5000));
    }
    void toEnded() {
        toOutgoing();
        // A rejection by the other side is the short way to ended: no room is ever entered.
        service->onCallEvent(event("call_rejected", {{"roomId", 42}}));
        ASSERT_EQ(service->state(), calls::CallState::ended);
    }

    // true when a microphone or camera is still running in the fake engine.
    bool captureOpen() const {
        bool audio = false, video = false;
        // Replays the engine's log in order, so the last call of each kind decides: start, stop,
        // start leaves the device open. Matching by prefix ignores any arguments logged after the
        // name.
        for (const QString& call : engine.calls()) {
            if (call.startsWith(QLatin1String("startLocalAudio"))) audio = true;
            if (call.startsWith(QLatin1String("stopLocalAudio"))) audio = false;
            if (call.startsWith(QLatin1String("startLocalPreview"))) video = true;
            if (call.startsWith(QLatin1String("stopLocalPreview"))) video = false;
        }
        return audio || video;
    }
    QStringList sentTypes() const {
        QStringList out;
        for (const QJsonObject& f : sent) out.append(f.value("type").toString());
        return out;
    }
    static std::string text(const QJsonObject& f) {
        return QJsonDocument(f).toJson(QJsonDocument::Compact).toStdString();
    }

    // Clock and engine are declared before `service`, so they outlive it even when members are
    // destroyed in reverse order.
    ManualClock clock{1'700'000'000'000, kDivisor};
    FakeRtcEngine engine;
    QWidget window;
    Navigator* nav = nullptr;
    OverlayHost* overlay = nullptr;
    NavigatorKey key;
    std::unique_ptr<CallService> service;
    QList<QJsonObject> sent;
    CallGate userGate, deviceGate, permissionGate;
    QString storedUserId = QStringLiteral("alice");
    QString storedDeviceId = QStringLiteral("dev-a");
    bool permission = true;
};

}  // namespace zelvora::test
