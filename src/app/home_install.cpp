#include "app/home_install.h"

#include "account/login_page.h"
#include "account/session.h"
#include "app/chat_page_install.h"
#include "app/home_shell.h"
#include "app/home_tab_pages.h"
#include "conversations/chat_list_page.h"
#include "meetings/meeting_status_notifier.h"
#include "render/meeting_state.h"

namespace zelvora::app {

void installHomeShell() {
    LoginPage::setHomePageFactory(
        [](SessionServices& services) -> QWidget* { return new HomeShell(services); });
    meetings::registerMeetingStatusHook();
    // Previews ask the same set of ended meetings.
    render::setEndedMeetingLookup(meetings::isMeetingEnded);
    installChatPage();
    setTabPageFactory(HomeTab::chats, [](const HomeContext& context) -> QWidget* {
        return new conversations::ChatListPage(context.session.sync());
    });
}

}  // namespace zelvora::app
