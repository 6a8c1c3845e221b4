/*
 * Connects the moments feature to the home screen by registering functions that run later, when a
 * card needs a remark or a tab or feed is opened. The remark lookup asks for the current session
 * each time, while the discover tab keeps to the session it was created with.
 */
#include "app/discover_install.h"

#include <QPointer>

#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "app/home_tab_pages.h"
#include "meetings/meeting_home_page.h"
#include "moments/discover_page.h"
#include "moments/moment_item.h"
#include "moments/moment_service.h"
#include "moments/moment_text.h"
#include "moments/moments_feed_page.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"

namespace zelvora::app {

void installMomentRemarks(SessionManager& sessions) {
    moments::MomentItem::setRemarkLookup(
        [&sessions](QString userId) -> QCoro::Task<std::optional<QString>> {
            Session* session = sessions.current();
            if (!session) co_return std::nullopt;
            co_return co_await session->db().conversations().findPeerRemarkOfUser(userId);
        });
    // One connection however often this runs.
    static QPointer<QObject> forgetting;
    // Deleting the old receiver also removes its connection. If its parent session manager has
    // already destroyed it, the QPointer is null and the delete does nothing.
    delete forgetting;
    forgetting = new QObject(&sessions);
    QObject::connect(&sessions, &SessionManager::sessionEnded, forgetting,
                     [] { moments::momentRemarkCache().clear(); });
}

void installDiscoverTab() {
    setTabPageFactory(HomeTab::discover, [](const HomeContext& context) -> QWidget* {
        auto* page = new moments::DiscoverPage;
        // The feed factory captures these pointers, not the context, which need not outlive this
        // call. The session and preferences must still exist when a feed is opened.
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
