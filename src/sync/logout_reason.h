#pragma once

#include <QMetaType>
#include <QString>

namespace zelvora::sync {

// Why the server ended the session. The wire's text stays as it came; the
// update address travels beside it, never packed into the text.
struct LogoutReason {
    enum class Kind {
        otherDevice,  // "force_offline": signed in elsewhere
        expired,      // "auth_failed", or a REST call answered 401
        serverError,  // an "error" frame whose message names the credentials
        forceUpdate,  // "force_update": this client version is refused
    };
    Kind kind = Kind::expired;
    // What the user is told.
    QString text;
    // Where the update is downloaded ("force_update" only; may be empty).
    QString url;

    friend bool operator==(const LogoutReason&, const LogoutReason&) = default;
};

// The forced-update reason of a "force_update" frame. The protocol's reason
// text is "force_update|" + the update address + "|" + the message, read back
// by splitting at every "|": the address is the second part (empty when
// missing), the text the third ("请更新客户端" when missing); later parts are
// dropped. The reason carries what that reading gives.
[[nodiscard]] LogoutReason forceUpdateReason(const QString& updateUrl, const QString& message);
[[nodiscard]] LogoutReason forceUpdateReasonFromText(const QString& reasonText);

}  // namespace zelvora::sync

Q_DECLARE_METATYPE(zelvora::sync::LogoutReason)
