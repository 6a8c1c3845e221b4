// Frames the open chat listens to: typing, presence and pin answers.
#include "sync/frames/builtin_frames.h"
#include "sync/frames/frame_values.h"
#include "sync/sync_service.h"

namespace zelvora::sync::frames {

void addChatFrames(FrameTable& table) {
    table.add(QStringLiteral("typing_status"), [](SyncService& sync, const QJsonObject& frame) {
        const QJsonValue data = frame.value(kData);
        if (present(data)) Q_EMIT sync.typingEvents(data.toObject());
    });
    table.add(QStringLiteral("presence_response"), [](SyncService& sync, const QJsonObject& frame) {
        const QJsonValue data = frame.value(kData);
        if (present(data)) Q_EMIT sync.presenceEvents(data.toObject());
    });
    for (const char* type : {"pin_message_success", "unpin_message_success"})
        table.add(QLatin1String(type), [](SyncService& sync, const QJsonObject& frame) {
            Q_EMIT sync.pinEvents(frame);
        });
}

}  // namespace zelvora::sync::frames
