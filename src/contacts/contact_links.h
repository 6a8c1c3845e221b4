#pragma once

#include <QJsonObject>
#include <QWidget>
#include <functional>

namespace zelvora::contacts {

// The pages the contact pages open that other folders build, installed by the
// app at start-up. A page of an entry nothing installed does not open: it is
// reported as a wiring fault (ui::missingPageLink) and nullptr comes back; an
// installed entry may give nullptr too (signed out).
struct ContactPageLinks {
    // A user's home page, from a ContactEntry; `embedded` when it fills the
    // detail pane of the wide layout.
    std::function<QWidget*(const QJsonObject& user, bool embedded)> userHome;
    // A user's profile, from a search result.
    std::function<QWidget*(const QJsonObject& user)> userProfile;
    // The signed-in user's QR code page.
    std::function<QWidget*(bool wide)> myQrCode;
    // "群聊详情": the page that joins the group an invitation code names.
    std::function<QWidget*(const QString& code)> groupInvitation;
};

ContactPageLinks& contactPageLinks();

[[nodiscard]] QWidget* createUserHomePage(const QJsonObject& user, bool embedded);
[[nodiscard]] QWidget* createUserProfilePage(const QJsonObject& user);
[[nodiscard]] QWidget* createMyQrCodePage(bool wide);
[[nodiscard]] QWidget* createGroupInvitationPage(const QString& code);

}  // namespace zelvora::contacts
