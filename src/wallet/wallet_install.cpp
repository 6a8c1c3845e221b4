/*
 * Keeps one process-wide callable that yields the sync service, asked anew on each lookup so a
 * changed session is seen, and hooks the wallet into the message list and page factories at
 * start-up.
 */
#include "wallet/wallet_install.h"

#include "render/message_content_builder.h"
#include "render/page_factories.h"
#include "wallet/red_packet_bubble.h"
#include "wallet/transaction_detail_page.h"

namespace zelvora::wallet {
namespace {

SessionSource& walletSessionSource() {
    static SessionSource source;
    return source;
}

}  // namespace

void setWalletSessionSource(SessionSource source) {
    walletSessionSource() = std::move(source);
}

sync::SyncService* currentWalletSync() {
    const SessionSource& source = walletSessionSource();
    return source ? source() : nullptr;
}

void installWallet(SessionSource source) {
    setWalletSessionSource(std::move(source));
    registerWalletFrames();
    registerRedPacketBody(render::MessageContentBuilder::instance());
    // Works on a copy and stores it back whole, so the factories already set stay.
    render::PageFactories f = render::pageFactories();
    f.transactionDetail = openNoticeTransaction;
    render::setPageFactories(std::move(f));
}

}  // namespace zelvora::wallet
