#pragma once

#include <QString>

#include "http_reply.h"

namespace zelvora {

// GET "/seed/<seed>/<size>": a square PNG of one colour chosen by the seed
// (the placeholder-avatar service of local runs and tests).
HttpReply placeholderAvatarReply(const QString& path);

}  // namespace zelvora
