/*
 * Looks up a message's position in a media list by linear search.
 */
#include "render/media_item.h"

namespace zelvora::render {

int mediaIndexOf(const MediaList& mediaList, const QString& messageId) {
    for (int i = 0; i < mediaList.size(); ++i)
        if (mediaList.at(i).messageId == messageId) return i;
    // An empty list also gives 0, which is no valid index there.
    return 0;
}

}  // namespace zelvora::render
