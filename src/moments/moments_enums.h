#pragma once

#include <QObject>
#include <QString>

// The meta-object of zelvora::moments is declared here only (a namespace has
// one): every enumeration of moments/ that needs names lives here.
namespace zelvora::moments {
Q_NAMESPACE

// How far back others may look into a user's moments.
enum class MomentsVisibility { none, threeDays, sevenDays, thirtyDays, forever };
Q_ENUM_NS(MomentsVisibility)

// Who sees one post; the request carries the name, "private" or "public".
enum class VisibilityType { private_, public_ };
Q_ENUM_NS(VisibilityType)

// Key text exchanged with the server and the label shown in settings; an
// unknown key converts to `forever`.
[[nodiscard]] QString momentsVisibilityKey(MomentsVisibility v);
[[nodiscard]] QString momentsVisibilityLabel(MomentsVisibility v);
[[nodiscard]] MomentsVisibility momentsVisibilityFromKey(const QString& key);

// "仅自己可见" / "公开".
[[nodiscard]] QString visibilityTypeLabel(VisibilityType v);

}  // namespace zelvora::moments
