#pragma once

#include <QStringList>

namespace zelvora::render {

// The emoji of the panel's first tab, in their order. The frowning face and
// the red heart carry the variation selector U+FE0F.
[[nodiscard]] const QStringList& panelEmojis();

}  // namespace zelvora::render
