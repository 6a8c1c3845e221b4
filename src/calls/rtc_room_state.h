#pragma once

#include <QString>
#include <utility>

// Pieces the one-to-one call room and the meeting room share.
namespace zelvora::calls {

// Stores `value` in `field`; true when it changed, so the caller tells.
template <typename T, typename U>
bool assignChanged(T& field, U&& value) {
    if (field == value) return false;
    field = std::forward<U>(value);
    return true;
}

// The log text of a remote user's leave reason.
[[nodiscard]] QString remoteLeaveReasonText(int reason);

}  // namespace zelvora::calls
