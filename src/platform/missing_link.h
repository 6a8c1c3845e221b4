#pragma once

#include <QString>
#include <functional>

namespace zelvora {

// A page link that nothing installed is a fault of the program's wiring, never
// a page of its own. This logs "[LINK] page link not installed: <link>" and
// hands the link to the handler; without a handler a debug build stops here.
void reportMissingLink(const QString& link);

// Tests set a handler that fails the running test; nullptr removes it.
using MissingLinkHandler = std::function<void(const QString& link)>;
void setMissingLinkHandler(MissingLinkHandler handler);

}  // namespace zelvora
