// Frames the open chat listens to: typing, presence and pin answers.
#include "chat/chat_frames.h"

#include <QJsonArray>

#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/frame_table.h"
#include "sync/frames/frame_values.h"
#include "sync/sync_service.h"

namespace zelvora::chat {
// The rows keep to a namespace of their own: the names they take from the
// sync layer stay out of the rest of the chat page.
namespace chat_rows {
namespace {

using sync::FrameTable;
using sync::SyncService;
using sync::frames::conversationIdOf;
using sync::frames::kData;
using sync::frames::present;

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

}  // namespace
}  // namespace chat_rows

void registerChatFrames() {
    sync::FrameTables::registerTable(QStringLiteral("chat"), chat_rows::addChatFrames);
}

}  // namespace zelvora::chat
