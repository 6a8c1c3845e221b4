#pragma once

#include <QString>

namespace zelvora::contacts {

// The placeholder-avatar service, whose pictures are "<host>/seed/<seed>/<size>".
// Default "https://picsum.photos"; ZELVORA_PLACEHOLDER_HOST overrides it, and
// without that ZELVORA_SERVER_URL (local runs against the devserver) serves
// them too. The setter takes precedence (tests use it; empty restores).
QString placeholderAvatarHost();
void setPlaceholderAvatarHost(const QString& host);
// "<host>/seed/<seed>/<size>", the seed percent-encoded as one segment.
QString placeholderAvatarUrl(const QString& seed, int size = 200);

}  // namespace zelvora::contacts
