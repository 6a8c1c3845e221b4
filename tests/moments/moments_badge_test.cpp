// The moments badge: the viewed mark and the refresh rule, against the devserver.

#include "moments/moments_badge.h"
#include "moments_fixture.h"
#include "platform/preferences.h"

namespace zelvora::test {
namespace {

// Every test starts with its own badge and preferences, since the framework builds a new fixture
// each time, so the timestamps and flags of one test don't reach the next.
class MomentsBadgeTest : public MomentsFixture {
protected:
    void SetUp() override {
        MomentsFixture::SetUp();
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), QString());
    }
    // Serves both to see that a request arrived and that none was made. Callers leave out the
    // "/appserver" that `failNextRequests` is given.
    int count(const QString& path) const { return int(requestsTo(path).size()); }
    std::unique_ptr<Preferences> prefs;
    moments::MomentsBadge badge;
};

TEST_F(MomentsBadgeTest, ViewedHidesAtOnceEvenWhenTheClearFails) {
    badge.setMomentsUnreadCount(5);
    badge.setHasNewMoments(true);
    server->failNextRequests(1, 500, "/appserver/api/moments/unread-count/clear");
    server->setMomentsBadge(alice, 4000, 5);
    // The task is kept instead of awaited, so the next two checks see only what ran before its
    // first suspension: the badge must be cleared without waiting for the server.
    auto task = moments::markMomentsViewed(*service, *prefs, badge);
    // Before the first answer.
    EXPECT_EQ(badge.momentsUnreadCount(), 0);
    EXPECT_FALSE(badge.hasNewMoments());
    await(std::move(task));
    // The badge held no latest time, so 4000 can only have come from the server, and it is stored
    // although the clear is answered with a 500.
    EXPECT_EQ(prefs->getInt(moments::kLastViewedMomentKey), 4000);
    ASSERT_TRUE(waitUntil([&] { return count("/api/moments/unread-count/clear") == 1; }));
}

// With no answer there is no time to store, so the preference stays absent instead of holding a
// made-up value such as 0.
TEST_F(MomentsBadgeTest, UnreachableServerStoresNothing) {
    server->setRefuseConnections(true);
    badge.setHasNewMoments(true);
    await(moments::markMomentsViewed(*service, *prefs, badge));
    EXPECT_FALSE(prefs->getInt(moments::kLastViewedMomentKey).has_value());
    // Set again because marking as viewed has just cleared it; otherwise the refresh would have no
    // old value to keep. The unread count behaves differently: 3 falls to 0.
    badge.setHasNewMoments(true);
    badge.setMomentsUnreadCount(3);
    await(moments::refreshMomentsBadgeValues(*service, *prefs, badge));
    EXPECT_EQ(badge.momentsUnreadCount(), 0);
    EXPECT_TRUE(badge.hasNewMoments()) << "an unknown latest time keeps the old value";
}

TEST_F(MomentsBadgeTest, RefreshRuleAsATable) {
    struct Case {
        qint64 latest, lastViewed, unread;
        bool hasNew;
    };
    // New means a latest time after the last viewed one, or anything unread. 1000 against 999 is
    // new, 1000 against 1000 is not, but with 2 unread it is; a last view at 2000 lies ahead and
    // gives nothing new.
    const Case cases[] = {{1000, 1000, 0, false}, {1000, 999, 0, true}, {1000, 1000, 2, true},
                          {1000, 2000, 0, false}};
    for (const Case& c : cases) {
        server->setMomentsBadge(alice, c.latest, c.unread);
        prefs->setValue(moments::kLastViewedMomentKey, c.lastViewed);
        // Starts from the opposite of the expected value, so a refresh that leaves the flag alone
        // fails in every row.
        badge.setHasNewMoments(!c.hasNew);
        await(moments::refreshMomentsBadgeValues(*service, *prefs, badge));
        EXPECT_EQ(badge.hasNewMoments(), c.hasNew) << c.latest << " " << c.lastViewed;
        EXPECT_EQ(badge.momentsUnreadCount(), c.unread);
        EXPECT_EQ(badge.latestMomentTimestamp(), c.latest);
    }
}

TEST_F(MomentsBadgeTest, AKnownLatestAsksOnlyForTheClear) {
    // The server is given no badge values here, so a stored 777 shows that the time came from the
    // badge itself.
    badge.setLatestMomentTimestamp(777);
    await(moments::markMomentsViewed(*service, *prefs, badge));
    EXPECT_EQ(prefs->getInt(moments::kLastViewedMomentKey), 777);
    ASSERT_TRUE(waitUntil([&] { return count("/api/moments/unread-count/clear") == 1; }));
    // Checked after the clear has arrived, so a request for the time sent ahead of it would
    // already be counted.
    EXPECT_EQ(count("/api/moments/latest-timestamp"), 0);
}

TEST_F(MomentsBadgeTest, ServerCountsFriendsPostsAndInteractions) {
    const QString mine = server->addMoment(alice, "mine", {});
    server->addMoment(bob, "b1", {});
    server->addMoment(carol, "c1", {});
    // Bob's and carol's posts count, alice's own does not.
    EXPECT_EQ(await(service->getMomentsUnreadCount()), 2);
    // The service sends whatever token the client holds, so changing the token changes who likes
    // and comments.
    api->setToken(server->issueToken(bob, "dev-b"));
    EXPECT_TRUE(await(service->likeMoment(mine)));
    EXPECT_TRUE(await(service->addComment(mine, "nice")));
    api->setToken(server->issueToken(alice, "dev-a2"));
    // The two posts plus bob's like and comment make 4, and alice reads them under a token for
    // another device.
    EXPECT_EQ(await(service->getMomentsUnreadCount()), 4);
    await(service->clearMomentsUnreadCount());
    EXPECT_EQ(await(service->getMomentsUnreadCount()), 0);
    EXPECT_GT(await(service->getMomentsLatestTimestamp()), 0);
}

}  // namespace
}  // namespace zelvora::test
