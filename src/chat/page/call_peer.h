#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include "store/records/message.h"

namespace zelvora::chat {

// The user a call from this conversation goes to: the map's peer keys, else
// (not in a group) the first other id of its "members", else the newest
// other sender of `messages` (newest first); empty when none is found.
[[nodiscard]] QString resolveCallPeer(const QVariantMap& conversation,
                                      const QList<store::Message>& messages,
                                      const QString& myUserId);

// The toast when no peer is found.
QString noCallPeerText();

}  // namespace zelvora::chat
