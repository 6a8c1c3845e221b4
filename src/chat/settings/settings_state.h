#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace zelvora::chat {

// What the settings page of a one-to-one chat shows, as first read from the
// conversation map. For each field the first key carrying a non-null value
// wins, even an empty text.
struct ChatSettingsState {
    std::optional<QString> conversationId;
    bool pinned = false;
    bool muted = false;
    QString remark;
    QString peerId;
    QString avatar;
    QString displayName;
};

[[nodiscard]] ChatSettingsState chatSettingsStateFrom(const QVariantMap& conversation);

// The card's name once the remark is gone: the map's name keys, else the peer id.
[[nodiscard]] QString nameWithoutRemark(const QVariantMap& conversation, const QString& peerId);

// A flag of the map: the boolean true or the number 1.
[[nodiscard]] bool mapFlag(const QVariant& value);

}  // namespace zelvora::chat
