#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

#include "account/session_services.h"

namespace zelvora {

// How a login attempt ended, for the page to show.
struct LoginOutcome {
    enum class Kind {
        signedIn,       // the session runs; show the home page
        failed,         // show errorText under the password field
        forceUpdate,    // show the forced-update dialog
        sessionFailed,  // signed in but the session could not start; toast errorText
        abandoned,      // the page went away meanwhile; nothing was stored
    };
    Kind kind = Kind::failed;
    QString errorText;
    QString updateText;
    QString updateUrl;
    QString userId;
    // Signed in, but the system's key store kept nothing: the credentials
    // live in memory for this run, and no password or quick sign-in is kept.
    bool notRemembered = false;
};

// Signs in through the server and starts the user's session: credentials,
// preferences, the user's database, the socket, push, then the remembered
// account, password and active session.
class LoginFlow {
public:
    static inline const QString kRateLimited = QStringLiteral("登录尝试过于频繁，请15分钟后再试");
    static inline const QString kNoUserId = QStringLiteral("登录异常：未获取到用户信息，请重试");
    static inline const QString kSessionFailed = QStringLiteral("登录后初始化服务失败，请重试");
    static inline const QString kNotRemembered =
        QStringLiteral("系统钥匙串不可用，本次登录不会被记住，下次打开需重新登录");

    explicit LoginFlow(SessionServices& services) : s_(services) {}

    // `stillShown` tells whether the page that asked is still on screen.
    QCoro::Task<LoginOutcome> submit(QString username, QString password,
                                     std::function<bool()> stillShown);

private:
    QCoro::Task<void> undoSession();
    SessionServices& s_;
};

}  // namespace zelvora
