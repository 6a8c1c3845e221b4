#pragma once

#include <functional>

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::wallet {

// The signed-in session's sync layer, or nullptr when nobody is signed in.
using SessionSource = std::function<sync::SyncService*()>;

// Registers the wallet's frame rows (the table "wallet").
void registerWalletFrames();
// Registers the frame rows, the red packet body of the message list and the
// pages other subsystems open (the transaction detail of a wallet notice,
// the points centre). Called once at start-up.
void installWallet(SessionSource source);
// The session the wallet's views talk through now; nullptr when none.
[[nodiscard]] sync::SyncService* currentWalletSync();
// Replaces the session source (tests).
void setWalletSessionSource(SessionSource source);

}  // namespace zelvora::wallet
