#pragma once

#include <QUrl>
#include <functional>

namespace zelvora {

// Hands an address to the system browser. Only http and https are opened:
// the addresses come from the network.
bool openExternalUrl(const QUrl& url);
// Replaces the system browser (tests); nullptr restores it.
void setExternalUrlOpener(std::function<bool(const QUrl&)> opener);

}  // namespace zelvora
