// Meeting frames: ended meetings go to the meeting status notifier; the
// others reach the meeting services whole on generalEvents, where they pick
// their own types.
#include <QJsonArray>

#include "platform/log.h"
#include "store/value_coercion.h"
#include "sync/frames/builtin_frames.h"
#include "sync/frames/frame_values.h"
#include "sync/sync_service.h"

namespace zelvora::sync::frames {

// toObject and toArray give empty results for values of another kind, so a malformed frame ends up
// with no ids instead of an error. Ids are turned into text, so numbers and strings are treated
// alike.
void addMeetingFrames(FrameTable& table) {
    table.add(QStringLiteral("meeting_ended"), [](SyncService& sync, const QJsonObject& frame) {
        const QJsonValue id = frame.value(kData).toObject().value(QStringLiteral("meetingId"));
        if (present(id)) sync.hooks().meetingStatus->markEnded(store::scalarText(id));
    });
    table.add(QStringLiteral("ended_meetings_sync"), [](SyncService& sync,
                                                        const QJsonObject& frame) {
        QStringList ids;
        const QJsonObject data = frame.value(kData).toObject();
        for (const QJsonValue& v : data.value(QStringLiteral("meetingIds")).toArray())
            ids.append(store::scalarText(v));
        // An answer without ids stops here, so the notifier is not called and no line is logged.
        // Otherwise all ids are handed over in one call.
        if (ids.isEmpty()) return;
        sync.hooks().meetingStatus->markEndedAll(ids);
        debugLine(QStringLiteral("[WS]"),
                  QStringLiteral("ended_meetings_sync: %1 meetings marked ended").arg(ids.size()));
    });
    // Takes the type's whole family by prefix; ended_meetings_sync does not start with it, which
    // is why that type is registered by name.
    table.addPrefix(QStringLiteral("meeting_"), [](SyncService& sync, const QJsonObject& frame) {
        Q_EMIT sync.generalEvents(frame);
    });
}

}  // namespace zelvora::sync::frames
