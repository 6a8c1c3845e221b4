// Friend remarks on moment cards come from the store of the session signed in
// when a card asks, through the app's own wiring, and end with that session.

#include "app/discover_install.h"
#include "home_fixture.h"
#include "moments/moment_item.h"
#include "moments/moment_service.h"
#include "moments/moment_text.h"
#include "moments/moments_feed_page.h"
#include "moments/user_moments_page.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/records/conversation.h"

namespace zelvora::test {
namespace {

// The remark lookup and its cache are reached through static calls, not through the fixture, so
// whatever one test leaves there would be met by the next; both are reset around the base class's
// own steps.
class MomentRemarks : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        moments::momentRemarkCache().clear();
        app::installMomentRemarks(*sessions);
    }
    void TearDown() override {
        // The lookup was installed with *sessions, so an empty one takes its place before the base
        // fixture tears down.
        moments::MomentItem::setRemarkLookup({});
        moments::momentRemarkCache().clear();
        HomeFixture::TearDown();
    }
    // The signed-in user's own name for `peer`, as a one-to-one row holds it.
    void remember(const QString& peer, const QString& remark) {
        // Needs a signed-in session, whose database takes the row. The id is built from the peer,
        // so a second remark for the same peer addresses the same row, and the wait has the row
        // stored before a page is opened.
        store::Conversation row;
        row.id = QStringLiteral("remark-") + peer;
        row.type = 0;
        row.peerUserId = peer;
        row.peerRemark = remark;
        await(session()->db().conversations().upsertConversations({row}));
    }
    static QStringList cardNames(const QWidget* page) {
        QStringList names;
        // findChildren also returns hidden cards, hence the visibility check.
        for (const moments::MomentItem* card : page->findChildren<moments::MomentItem*>())
            if (card->isVisible()) names.append(card->displayName());
        return names;
    }
};

// Three different names show where a card's name came from: 老鲍 is Alice's remark, 鲍哥 is Dave's,
// and 王大伟 is the name handed to the page itself. A remark kept past logout would show up as 老鲍 on
// Dave's page.
TEST_F(MomentRemarks, TheNextSessionsUserPageNamesTheAuthorByItsOwnRemark) {
    server->addFriendship(dave, bob);
    ASSERT_FALSE(server->addMoment(bob, QStringLiteral("山顶的风"), {}).isEmpty());
    moments::MomentService api(services->api);

    ASSERT_TRUE(signIn("alice", "alice-pass"));
    remember(bob, QStringLiteral("老鲍"));
    {
        // This context points into Alice's session (database and sync), so the block destroys the
        // page before that session logs out.
        moments::MomentsFeedContext feed;
        feed.service = &api;
        feed.db = &session()->db();
        feed.prefs = &services->prefs;
        feed.sync = &session()->sync();
        moments::MomentsFeedPage page(feed, false);
        page.resize(700, 900);
        page.show();
        ASSERT_TRUE(
            waitUntil([&] { return cardNames(&page).contains(QStringLiteral("老鲍")); }, 10'000))
            << "the feed shows " << cardNames(&page).join(", ").toStdString();
    }
    await(shell()->logout());
    ASSERT_TRUE(waitUntil([&] { return loginPage() != nullptr; }));

    // Another account, whose feed was never opened.
    ASSERT_TRUE(signIn("dave", "dave-pass"));
    remember(bob, QStringLiteral("鲍哥"));
    moments::UserMomentsContext context;
    context.service = &api;
    context.prefs = &services->prefs;
    context.sync = &session()->sync();
    moments::UserMomentsPage page(bob, QStringLiteral("王大伟"), QString(), context);
    page.resize(700, 900);
    page.show();
    ASSERT_TRUE(
        waitUntil([&] { return cardNames(&page).contains(QStringLiteral("鲍哥")); }, 10'000))
        << "the user's page shows " << cardNames(&page).join(", ").toStdString();
    EXPECT_FALSE(cardNames(&page).contains(QStringLiteral("老鲍")));
}

}  // namespace
}  // namespace zelvora::test
