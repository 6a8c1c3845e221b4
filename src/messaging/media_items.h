#pragma once

#include <QList>

#include "render/media_item.h"
#include "store/records/message.h"

namespace zelvora::messaging {

// The pictures and videos of the loaded records (newest first, as the list
// holds them), oldest first, for the viewer to page through: recalled ones
// and those without a "url" left out.
[[nodiscard]] render::MediaList buildMediaItems(const QList<store::Message>& messages);

}  // namespace zelvora::messaging
