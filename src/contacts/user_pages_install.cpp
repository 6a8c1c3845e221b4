/*
 * Registers functions that create the user pages in the contact links and the page factories, then
 * installs the QR dispatch.
 */
#include "contacts/user_pages_install.h"

#include "contacts/contact_links.h"
#include "contacts/profile_card.h"
#include "contacts/qr_dispatch.h"
#include "contacts/user_home_page.h"
#include "contacts/user_profile_page.h"
#include "render/page_factories.h"

namespace zelvora::contacts {

void installUserPages() {
    contactPageLinks().userHome = [](const QJsonObject& user, bool embedded) -> QWidget* {
        return new UserHomePage(user, {}, embedded);
    };
    contactPageLinks().userProfile = [](const QJsonObject& user) -> QWidget* {
        return new UserProfilePage(user);
    };
    // Changes a copy of the current set and hands it back, so factories already registered for
    // other pages are kept.
    render::PageFactories pages = render::pageFactories();
    pages.userHome = [](const QString& userId) -> QWidget* {
        // The empty map makes the page load the person by `userId`.
        return new UserHomePage({}, userId, false);
    };
    pages.profileCard = [](const QJsonObject& card) -> QWidget* { return new ProfileCard(card); };
    render::setPageFactories(std::move(pages));
    installQrDispatch();
}

}  // namespace zelvora::contacts
