#include "app/home_install.h"

#include "account/login_page.h"
#include "app/home_shell.h"
#include "meetings/meeting_status_notifier.h"

namespace zelvora::app {

void installHomeShell() {
    LoginPage::setHomePageFactory(
        [](SessionServices& services) -> QWidget* { return new HomeShell(services); });
    meetings::registerMeetingStatusHook();
}

}  // namespace zelvora::app
