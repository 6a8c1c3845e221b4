// Meeting frames: ended meetings go to the meeting status notifier; the
// in-room frames (and any other "meeting_" type) reach the meeting services
// whole on generalEvents, where they pick their own types.
#include <QJsonArray>
#include <QPointer>

#include "account/secure_store.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "calls/call_service.h"
#include "meetings/meeting_card_bubble.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_service.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meetings_install.h"
#include "net/api_client.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "render/message_content_builder.h"
#include "store/value_coercion.h"
#include "sync/frame_table.h"
#include "sync/sync_hooks.h"
#include "sync/sync_service.h"
#include "ui/overlay_host.h"

namespace zelvora::meetings {
namespace {

bool meetingValuePresent(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

// A type missing from this list never gets to MeetingSocket::inRoomFrame, even when the frame
// table puts it on generalEvents. A new in-room type needs an entry here, and one in
// addMeetingFrames() too unless it begins with "meeting_".
bool isInRoomFrameType(const QString& type) {
    static const QStringList types{"meeting_chat", "link_mic", "mute_control", "raise_hand",
                                   "emoji_reaction"};
    return types.contains(type);
}

// The one slot shared by setLeaveSequence() and leaveRunningMeeting(). As a local static it is
// built on first use, so it can be set at any point of start-up.
LeaveSequence& installedLeaveSequence() {
    static LeaveSequence sequence;
    return sequence;
}

}  // namespace

bool isForOtherMeeting(const QJsonObject& frame, const QString& currentMeetingId) {
    const QJsonValue id = frame.value(QStringLiteral("meetingId"));
    // A frame that names no meeting counts as belonging to the current one.
    if (!meetingValuePresent(id)) return false;
    const QString text = store::scalarText(id);
    return text.isNull() || text != currentMeetingId;  // an object or list names no meeting
}

void setLeaveSequence(LeaveSequence sequence) {
    installedLeaveSequence() = std::move(sequence);
}

void leaveRunningMeeting() {
    MeetingState& state = MeetingState::instance();
    if (!state.isRunning()) return;
    // An installed sequence replaces the default leave below; it doesn't run before it.
    if (installedLeaveSequence()) {
        installedLeaveSequence()();
        return;
    }
    // The request leaves now, while the session's token is still valid.
    MeetingSession::instance().leaveSequence();
}

MeetingSocket& MeetingSocket::instance() {
    // Created once and never deleted here, so connections that use it as context outlast each
    // session.
    static auto* socket = new MeetingSocket;
    return *socket;
}

bool MeetingSocket::send(const QJsonObject& frame) const {
    // False means no session has installed a sender. True says only that the sender was called:
    // the one set in installMeetings() drops the frame when its socket is gone.
    if (!sender_) return false;
    sender_(frame);
    return true;
}

void addMeetingFrames(sync::FrameTable& table) {
    table.add(
        QStringLiteral("meeting_ended"), [](sync::SyncService& sync, const QJsonObject& frame) {
            // toObject() turns a missing or differently typed "data" into an empty object, so such
            // a frame ends at the presence check.
            const QJsonValue id =
                frame.value(QStringLiteral("data")).toObject().value(QStringLiteral("meetingId"));
            if (meetingValuePresent(id))
                sync.hooks().meetingStatus->markEnded(store::scalarText(id));
        });
    table.add(QStringLiteral("ended_meetings_sync"), [](sync::SyncService& sync,
                                                        const QJsonObject& frame) {
        QStringList ids;
        const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
        for (const QJsonValue& v : data.value(QStringLiteral("meetingIds")).toArray())
            ids.append(store::scalarText(v));
        // A missing or empty list stops here, so the notifier is not called with nothing to mark.
        if (ids.isEmpty()) return;
        sync.hooks().meetingStatus->markEndedAll(ids);
        debugLine(QStringLiteral("[WS]"),
                  QStringLiteral("ended_meetings_sync: %1 meetings marked ended").arg(ids.size()));
    });
    // These names don't begin with "meeting_", so the prefix entry below wouldn't catch them;
    // "meeting_chat" needs no entry of its own.
    for (const char* type : {"link_mic", "mute_control", "raise_hand", "emoji_reaction"})
        table.add(QLatin1String(type), [](sync::SyncService& sync, const QJsonObject& frame) {
            Q_EMIT sync.generalEvents(frame);
        });
    table.addPrefix(QStringLiteral("meeting_"),
                    [](sync::SyncService& sync, const QJsonObject& frame) {
                        Q_EMIT sync.generalEvents(frame);
                    });
}

void registerMeetingFrames() {
    sync::FrameTables::registerTable(QStringLiteral("meetings"), addMeetingFrames);
}

void installMeetings(SessionManager& sessions) {
    // The function is meant to run once: a second call would connect the lambdas again, and each
    // in-room frame would then be emitted twice.
    registerMeetingFrames();
    registerMeetingCardBody(render::MessageContentBuilder::instance());
    CallService::instance().setBusyCheck([] { return MeetingState::instance().isRunning(); });
    MeetingSession& meeting = MeetingSession::instance();
    // A forced leave (removed, ended, entered elsewhere) is told over the main window.
    meeting.setToastContext([]() -> QWidget* { return OverlayHost::root(); });
    meeting.setSecureUserIdReader([]() -> QCoro::Task<QString> {
        const auto secure = co_await SecureStore::instance().readSecureUserId();
        // Both levels of the optional must hold a value; if either is empty, the id reads as an
        // empty string.
        co_return secure && secure->has_value() ? **secure : QString();
    });
    meeting.setUserIdWriter([](const QString& id) {
        // With the preferences not open, the id is simply not written.
        if (Preferences::isOpen()) Preferences::instance().setValue(QStringLiteral("userId"), id);
    });
    MeetingSocket& hub = MeetingSocket::instance();
    QObject::connect(&sessions, &SessionManager::sessionStarted, &hub, [](Session* session) {
        MeetingSocket& socketHub = MeetingSocket::instance();
        // The sender is stored in the hub and may outlive the session's socket. The QPointer turns
        // null when the socket is destroyed, so a late send is dropped instead of reaching a dead
        // object.
        QPointer<WebSocketService> socket(&session->socket());
        socketHub.setSender([socket](const QJsonObject& frame) {
            if (socket) socket->send(frame);
        });
        // The connection hangs on this session's sync object and ends with it, so each new session
        // makes its own.
        QObject::connect(&session->sync(), &sync::SyncService::generalEvents, &socketHub,
                         [](const QJsonObject& frame) {
                             if (isInRoomFrameType(frame.value(QStringLiteral("type")).toString()))
                                 Q_EMIT MeetingSocket::instance().inRoomFrame(frame);
                         });
    });
    // The server is told while the token is still valid.
    QObject::connect(&sessions, &SessionManager::sessionEnding, &hub,
                     [] { leaveRunningMeeting(); });
    // The sender is cleared at sessionEnded, not at sessionEnding, so it is still there while the
    // leave above runs. Afterwards send() returns false until the next session starts.
    QObject::connect(&sessions, &SessionManager::sessionEnded, &hub,
                     [] { MeetingSocket::instance().setSender({}); });
}

}  // namespace zelvora::meetings
