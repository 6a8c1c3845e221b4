#pragma once

#include <QString>

namespace zelvora::contacts {

// The placeholder-avatar service, whose pictures are "<host>/seed/<seed>/<size>".
// The host is ZELVORA_PLACEHOLDER_HOST, else ZELVORA_SERVER_URL (the devserver
// serves them); with neither there is no service and no URL. The setter takes
// precedence (tests use it; empty restores).
QString placeholderAvatarHost();
void setPlaceholderAvatarHost(const QString& host);
// "<host>/seed/<seed>/<size>", the seed percent-encoded as one segment; empty
// when no service is configured.
QString placeholderAvatarUrl(const QString& seed, int size = 200);

}  // namespace zelvora::contacts
