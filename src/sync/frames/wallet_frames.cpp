// Wallet frames, for the wallet pages and the red-packet notice.
#include "sync/frames/builtin_frames.h"
#include "sync/sync_service.h"

namespace zelvora::sync::frames {

void addWalletFrames(FrameTable& table) {
    table.addPrefix(QStringLiteral("wallet_"), [](SyncService& sync, const QJsonObject& frame) {
        Q_EMIT sync.walletEvents(frame);
    });
}

}  // namespace zelvora::sync::frames
