#pragma once

#include <QJsonObject>
#include <QWidget>
#include <functional>

namespace zelvora::contacts {

// The user pages the contact pages open, until they are built here: the app
// registers its stand-ins at start-up; unregistered, a titled placeholder
// shows the user's name.
struct ContactPageLinks {
    // A user's home page, from a ContactEntry; `embedded` when it fills the
    // detail pane of the wide layout.
    std::function<QWidget*(const QJsonObject& user, bool embedded)> userHome;
    // A user's profile, from a search result.
    std::function<QWidget*(const QJsonObject& user)> userProfile;
    // The signed-in user's QR code page.
    std::function<QWidget*(bool wide)> myQrCode;
};

ContactPageLinks& contactPageLinks();

[[nodiscard]] QWidget* createUserHomePage(const QJsonObject& user, bool embedded);
[[nodiscard]] QWidget* createUserProfilePage(const QJsonObject& user);
[[nodiscard]] QWidget* createMyQrCodePage(bool wide);

}  // namespace zelvora::contacts
