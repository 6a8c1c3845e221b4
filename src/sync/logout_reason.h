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

}  // namespace zelvora::sync

Q_DECLARE_METATYPE(zelvora::sync::LogoutReason)
