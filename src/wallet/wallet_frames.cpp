// Wallet frames: every "wallet_" frame is published whole on walletEvents, in
// arrival order, for the red packets, the points centre and the claim toast.
#include "sync/frame_table.h"
#include "sync/sync_service.h"
#include "wallet/wallet_install.h"

namespace zelvora::wallet {
namespace {

void addWalletFrameRows(sync::FrameTable& table) {
    table.addPrefix(
        QStringLiteral("wallet_"),
        [](sync::SyncService& sync, const QJsonObject& frame) { Q_EMIT sync.walletEvents(frame); });
}

}  // namespace

void registerWalletFrames() {
    sync::FrameTables::registerTable(QStringLiteral("wallet"), addWalletFrameRows);
}

}  // namespace zelvora::wallet
