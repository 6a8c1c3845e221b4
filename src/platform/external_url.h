#pragma once

#include <QUrl>
#include <functional>

namespace zelvora {

// Which addresses a hand-off accepts.
enum class ExternalUrlScope {
    web,         // http and https with a host
    webAndMail,  // also mailto with a recipient: links a person wrote in a message
};

// Hands an address to the system browser (or, for mailto, the mail client).
// Only the scope's schemes are opened: the addresses come from the network.
// A mail link keeps only its recipient and the to, cc, bcc, subject and body
// fields; others (attach=, ...) could make a mail client attach local files.
bool openExternalUrl(const QUrl& url, ExternalUrlScope scope = ExternalUrlScope::web);
// Replaces the system browser (tests); nullptr restores it.
void setExternalUrlOpener(std::function<bool(const QUrl&)> opener);

}  // namespace zelvora
