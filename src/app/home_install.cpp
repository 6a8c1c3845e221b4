/*
 * Registers the page factories, hooks and session sources through which the features reach each
 * other, and makes the home shell the page after login. The lambdas run later, when a page or a
 * session is asked for. Those that need the current session look it up on each call, so one
 * registration serves successive logins, and the session sources return null when nobody is signed
 * in.
 */
#include "app/home_install.h"

#include "account/login_page.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "app/chat_page_install.h"
#include "app/discover_install.h"
#include "app/home_shell.h"
#include "app/home_tab_pages.h"
#include "contacts/add_friend_page.h"
#include "contacts/contact_links.h"
#include "contacts/contact_widgets.h"
#include "contacts/contacts_tab.h"
#include "contacts/pinyin.h"
#include "contacts/user_pages_install.h"
#include "conversations/chat_list_page.h"
#include "conversations/linked_pages.h"
#include "groups/group_pages_install.h"
#include "meetings/meeting_status_notifier.h"
#include "moments/moment_service.h"
#include "moments/moments_install.h"
#include "moments/publish_moment_page.h"
#include "moments/user_moments_page.h"
#include "platform/preferences.h"
#include "render/meeting_state.h"
#include "render/page_factories.h"
#include "settings/me_tab.h"
#include "settings/my_qr_code_page.h"
#include "settings/settings_pages.h"
#include "wallet/points_center_page.h"
#include "wallet/wallet_install.h"

namespace zelvora::app {

void installHomeShell() {
    LoginPage::setHomePageFactory(
        [](SessionServices& services) -> QWidget* { return new HomeShell(services); });
    meetings::registerMeetingStatusHook();
    // Previews ask the same set of ended meetings.
    render::setEndedMeetingLookup(meetings::isMeetingEnded);
    meetings::forwardEndedMeetings();
    installChatPage();
    // Wallet: its frames, the red packet body and the pages bubbles open.
    wallet::installWallet([]() -> sync::SyncService* {
        Session* session = SessionServices::current();
        return session ? &session->sync() : nullptr;
    });
    // Starts from the pages already set and replaces two, so the other entries survive when the
    // whole set is written back.
    settings::SettingsPages settingsPages = settings::settingsPages();
    settingsPages.pointsCenter = wallet::newPointsCenterPage;
    settingsPages.userMoments = [](const QString& id, const QString& name,
                                   const QString& avatar) -> QWidget* {
        return new moments::UserMomentsPage(id, name, avatar);
    };
    settings::setSettingsPages(std::move(settingsPages));
    groups::installGroupPages([]() -> sync::SyncService* {
        Session* session = SessionServices::current();
        return session ? &session->sync() : nullptr;
    });
    moments::installMoments();
    moments::installPublishPage();
    moments::setUserMomentsContextSource([] {
        moments::UserMomentsContext context;
        context.service = &moments::MomentService::instance();
        // Preferences may not be open and no session may exist when this is asked. The matching
        // field then keeps its default, and the context is still returned with its service.
        if (Preferences::isOpen()) context.prefs = &Preferences::instance();
        if (Session* session = SessionServices::current()) context.sync = &session->sync();
        return context;
    });
    installDiscoverTab();
    // The tab uses the session from its context, not whichever is current, so it stays with the
    // one its home page was made for.
    setTabPageFactory(HomeTab::chats, [](const HomeContext& context) -> QWidget* {
        return new conversations::ChatListPage(context.session.sync());
    });
    // Contacts: the tab, the pages opened from outside it and the user pages.
    contacts::PinyinDictionary::shared().warmUp();
    contacts::setSessionSource([]() -> sync::SyncService* {
        Session* session = SessionServices::current();
        return session ? &session->sync() : nullptr;
    });
    setTabPageFactory(HomeTab::contacts, [](const HomeContext& context) -> QWidget* {
        return new contacts::ContactsTab(context.session.sync());
    });
    conversations::setAddFriendPageFactory(
        []() -> QWidget* { return new contacts::AddFriendPage; });
    contacts::installUserPages();
    // Assigned in place, so the other contact links stay as they are and nothing has to be written
    // back.
    contacts::contactPageLinks().myQrCode = [](bool wide) -> QWidget* {
        Session* session = SessionServices::current();
        // The page needs a sync layer, so without a session the result is null and the caller must
        // be ready for that.
        return session ? new settings::MyQrCodePage(wide, session->sync()) : nullptr;
    };
    setTabPageFactory(HomeTab::me, [](const HomeContext& context) -> QWidget* {
        return new settings::MeTab(context.session.sync());
    });
    // A tap on the user's own avatar in a chat opens the "me" page.
    render::PageFactories pages = render::pageFactories();
    // Changes a local copy of the factories, which takes effect only with the setPageFactories
    // call at the end; entries registered earlier are carried along.
    pages.meTab = []() -> QWidget* {
        Session* session = SessionServices::current();
        if (!session) return nullptr;
        // Goes through the factory registered above for this tab, so the page is built the same
        // way as in the home shell. The context is put together at the tap, from the session
        // current at that moment and the process-wide services.
        return createTabPage(int(HomeTab::me),
                             HomeContext{*session, SessionServices::processWide()});
    };
    render::setPageFactories(std::move(pages));
}

}  // namespace zelvora::app
