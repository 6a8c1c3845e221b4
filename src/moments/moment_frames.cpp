// The moments row of the frame table: a post deleted elsewhere.
#include <QJsonObject>

#include "moments/moments_install.h"
#include "sync/frame_table.h"
#include "sync/sync_service.h"

namespace zelvora::moments {
namespace {

void addMomentFrameRows(sync::FrameTable& table) {
    table.add(QStringLiteral("moment_deleted"), [](sync::SyncService& sync,
                                                    const QJsonObject& frame) {
        // Only a text id names a post; any other value drops the frame.
        const QJsonValue id =
            frame.value(QStringLiteral("data")).toObject().value(QStringLiteral("momentId"));
        if (id.isString()) Q_EMIT sync.momentDeleted(id.toString());
    });
}

}  // namespace

void installMoments() {
    sync::FrameTables::registerTable(QStringLiteral("moments"), addMomentFrameRows);
}

}  // namespace zelvora::moments
