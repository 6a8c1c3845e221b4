// Moment frames, for the moments feed.
#include "store/value_coercion.h"
#include "sync/frames/builtin_frames.h"
#include "sync/frames/frame_values.h"
#include "sync/sync_service.h"

namespace zelvora::sync::frames {

void addMomentFrames(FrameTable& table) {
    table.add(QStringLiteral("moment_deleted"), [](SyncService& sync, const QJsonObject& frame) {
        // Data of another kind reads as an empty map, so a frame without a usable momentId emits
        // nothing. Listeners get the id as text whatever its JSON kind.
        const QJsonValue id = frame.value(kData).toObject().value(QStringLiteral("momentId"));
        if (present(id)) Q_EMIT sync.momentDeleted(store::scalarText(id));
    });
}

}  // namespace zelvora::sync::frames
