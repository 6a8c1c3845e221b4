#include "app/home_install.h"

#include "account/login_page.h"
#include "account/session_manager.h"
#include "app/home_shell.h"
#include "app/initial_sync_mark.h"
#include "meetings/meeting_status_notifier.h"

namespace zelvora::app {

void installHomeShell() {
    LoginPage::setHomePageFactory(
        [](SessionServices& services) -> QWidget* { return new HomeShell(services); });
    meetings::registerMeetingStatusHook();
    trackInitialSync(SessionManager::instance());
}

}  // namespace zelvora::app
