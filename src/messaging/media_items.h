#pragma once

#include <QList>

#include "render/media_item.h"
#include "store/records/message.h"

namespace zelvora::messaging {

// The pictures and videos of the loaded records (newest first, as the list
// holds them), oldest first, for the viewer to page through. Recalled ones
// are left out, and so is a record whose content is not a map with a
// non-empty text "url", whose "thumbnail" is not text, or whose "width" or
// "height" is not a number. Only the user's own unconfirmed records may name
// local files.
[[nodiscard]] render::MediaList buildConversationMediaItems(const QList<store::Message>& messages);

}  // namespace zelvora::messaging
