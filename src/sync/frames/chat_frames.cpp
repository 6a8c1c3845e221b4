// Frames the open chat listens to: typing, presence and pin answers.
#include <QJsonArray>

#include "store/conversation_dao.h"
#include "store/database_service.h"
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
        table.add(QLatin1String(type), [type](SyncService& sync, const QJsonObject& frame) {
            // The pinning session hears no "message_pinned" of its own: the list
            // in the answer is stored too, or its pins would be gone after a restart.
            const QString conversationId = conversationIdOf(frame);
            const QJsonValue all = frame.value(QStringLiteral("allPinned"));
            if (!conversationId.isEmpty() && all.isArray()) {
                QVariantList pinned;
                for (const QJsonValue& item : all.toArray())
                    if (item.isObject()) pinned.append(item.toObject().toVariantMap());
                sync.persist(QLatin1String(type),
                             sync.db().conversations().savePinnedMessages(conversationId, pinned));
            }
            Q_EMIT sync.pinEvents(frame);
        });
}

}  // namespace zelvora::sync::frames
