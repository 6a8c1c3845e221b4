// Call signalling frames: every one goes to the call service's stream (also
// when it came inside a "batch"), nowhere else.
#include <QJsonObject>
#include <QPointer>

#include "account/session.h"
#include "account/session_manager.h"
#include "calls/call_service.h"
#include "calls/calls_install.h"
#include "net/websocket_service.h"
#include "platform/rtc/gst/rtc_warm_up.h"
#include "sync/frame_table.h"
#include "sync/sync_service.h"

namespace zelvora::calls {

void addCallFrames(sync::FrameTable& table) {
    // The listed types share one handler that passes the whole frame on unchanged, so the receiver
    // has to tell them apart by the frame's own content. A new call frame type must be added here
    // to reach callEvents.
    for (const char* type :
         {"incoming_call", "call_invite_ack", "call_accepted", "call_rejected", "call_cancelled",
          "call_ended", "call_busy", "call_accept_rejected", "call_target_offline"})
        table.add(QLatin1String(type), [](sync::SyncService& sync, const QJsonObject& frame) {
            Q_EMIT sync.callEvents(frame);
        });
}

void registerCallFrames() {
    sync::FrameTables::registerTable(QStringLiteral("calls"), addCallFrames);
}

void installCalls(SessionManager& sessions) {
    registerCallFrames();
    CallService& calls = CallService::instance();
    QObject::connect(&sessions, &SessionManager::sessionStarted, &calls, [](Session* session) {
        CallService& service = CallService::instance();
        // The signalling function is kept by the service and can outlive the socket. Once the
        // socket is gone, frames are dropped instead of sent through a dangling pointer.
        QPointer<WebSocketService> socket(&session->socket());
        service.setSignalling([socket](const QJsonObject& frame) {
            if (socket) socket->send(frame);
        });
        service.setUserId(session->userId());
        // The sender is this session's own sync service, so the connection ends with that object
        // and the next session makes its own.
        QObject::connect(&session->sync(), &sync::SyncService::callEvents, &service,
                         &CallService::onCallEvent);
    });
    // The peer is told while the socket is still there.
    QObject::connect(&sessions, &SessionManager::sessionEnding, &calls,
                     [] { CallService::instance().onSessionEnding(); });
    // Signalling is cleared only at the ended signal; clearing it at sessionEnding would leave
    // onSessionEnding no way to reach the peer.
    QObject::connect(&sessions, &SessionManager::sessionEnded, &calls,
                     [] { CallService::instance().setSignalling({}); });
    tieRtcWarmUp(sessions, rtc::RtcWarmUp::instance());
}

void tieRtcWarmUp(SessionManager& sessions, rtc::RtcWarmUp& warmUp) {
    QObject::connect(&sessions, &SessionManager::sessionStarted, &warmUp,
                     [&warmUp] { warmUp.start(); });
    // Both the ending and the ended signal stop the warm-up, so stop may run twice for one
    // session.
    QObject::connect(&sessions, &SessionManager::sessionEnding, &warmUp,
                     [&warmUp] { warmUp.stop(); });
    QObject::connect(&sessions, &SessionManager::sessionEnded, &warmUp,
                     [&warmUp] { warmUp.stop(); });
}

}  // namespace zelvora::calls
