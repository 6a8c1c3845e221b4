#pragma once

#include <QString>

namespace zelvora {

// The text with every HTML-like tag removed and nothing else changed.
[[nodiscard]] QString stripHtmlTags(const QString& text);

}  // namespace zelvora
