#include "app/discover_install.h"

#include "account/session.h"
#include "account/session_services.h"
#include "app/home_tab_pages.h"
#include "app/placeholder_pages.h"
#include "meetings/meeting_home_page.h"
#include "moments/discover_page.h"
#include "moments/moment_service.h"
#include "moments/moments_feed_page.h"

namespace zelvora::app {

void installDiscoverTab() {
    setTabPageFactory(HomeTab::discover, [](const HomeContext& context) -> QWidget* {
        auto* page = new moments::DiscoverPage;
        Session* session = &context.session;
        Preferences* prefs = &context.services.prefs;
        page->setFeedFactory([session, prefs](bool embedded) -> QWidget* {
            moments::MomentsFeedContext feed;
            feed.service = &moments::MomentService::instance();
            feed.db = &session->db();
            feed.prefs = prefs;
            feed.sync = &session->sync();
            return new moments::MomentsFeedPage(feed, embedded);
        });
        page->setMeetingFactory([]() -> QWidget* { return new meetings::MeetingHomePage; });
        return page;
    });
}

}  // namespace zelvora::app
