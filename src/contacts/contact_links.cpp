/*
 * Opens pages built elsewhere through a shared set of functions: a create function calls its entry
 * when one is installed, and otherwise reports the missing link and returns nullptr, so callers
 * must be ready for null.
 */
#include "contacts/contact_links.h"

#include "ui/page_link.h"

namespace zelvora::contacts {

ContactPageLinks& contactPageLinks() {
    // Built on the first call and returned by reference, so what start-up code installs here is
    // what the create functions see.
    static ContactPageLinks links;
    return links;
}

QWidget* createUserHomePage(const QJsonObject& user, bool embedded) {
    if (contactPageLinks().userHome) return contactPageLinks().userHome(user, embedded);
    ui::missingPageLink(QStringLiteral("contactPageLinks().userHome"));
    return nullptr;
}

QWidget* createUserProfilePage(const QJsonObject& user) {
    if (contactPageLinks().userProfile) return contactPageLinks().userProfile(user);
    ui::missingPageLink(QStringLiteral("contactPageLinks().userProfile"));
    return nullptr;
}

QWidget* createMyQrCodePage(bool wide) {
    if (contactPageLinks().myQrCode) return contactPageLinks().myQrCode(wide);
    ui::missingPageLink(QStringLiteral("contactPageLinks().myQrCode"));
    return nullptr;
}

QWidget* createGroupInvitationPage(const QString& code) {
    if (contactPageLinks().groupInvitation) return contactPageLinks().groupInvitation(code);
    ui::missingPageLink(QStringLiteral("contactPageLinks().groupInvitation"));
    return nullptr;
}

}  // namespace zelvora::contacts
