#pragma once

#include <QString>

namespace zelvora {

// "https://" + the default app server's host + path: the address of a page
// the app server hosts (terms, privacy policy).
[[nodiscard]] QString defaultHostPageUrl(const QString& path);

}  // namespace zelvora
