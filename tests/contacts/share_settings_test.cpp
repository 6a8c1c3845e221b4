// The share card and friend settings pages against the devserver.

#include <QSignalSpy>

#include "contact_pages_fixture.h"
#include "contacts/friend_settings_page.h"
#include "contacts/share_card_page.h"
#include "moments/moments_api.h"
#include "store/records/wire_reader.h"

namespace zelvora::test {
namespace {

using contacts::FriendSettingsPage;
using contacts::ListStates;
using contacts::ShareCard;
using contacts::ShareCardPage;
using TappableRowGetter = contacts::TappableRow* (FriendSettingsPage::*)() const;

// Each test opens its page through openShare or openSettings; the latter needs settle() before the
// page's state is checked.
class ShareSettingsTest : public ContactPagesFixture {
protected:
    void storeConversations(const QJsonArray& items) {
        // Waits for the write to finish, so that a page opened next finds the conversations in the
        // store.
        await(db->conversations().upsertConversations(store::conversationsFromWire(items)));
    }
    ShareCardPage* openShare(ShareCard card) {
        auto* page = new ShareCardPage(std::move(card), sync);
        // The host's widget is the first route and the page goes on top of it, so a page that
        // closes has something to return to.
        hostNarrow(new QWidget);
        nav->push(slideRoute(page));
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and
        // cannot be used in a function that returns the page.
        EXPECT_TRUE(waitUntil([&] { return !page->loading(); }));
        return page;
    }
    FriendSettingsPage* openSettings() {
        auto* page = new FriendSettingsPage({bob, QStringLiteral("鲍勃"), "", "bob"}, sync);
        // The page's two reads (the friend check and the moments relation)
        // each show their answer once; counted per page, so that a later
        // page never counts the answers of an earlier one.
        answersShown = 0;
        // Connected before the push, so that a change made while the page is being shown is
        // counted too.
        QObject::connect(page, &FriendSettingsPage::stateChanged, page, [this] { ++answersShown; });
        hostNarrow(new QWidget);
        nav->push(slideRoute(page));
        return page;
    }
    QList<QJsonObject> relationSaves() {
        QList<QJsonObject> out;
        // Only the POSTs are saves; requests of another kind to the same path are left out.
        for (const RecordedRequest& r : requestsTo("/api/moments/privacy/relation"))
            if (r.method == "POST") out.append(bodyOf(r));
        return out;
    }
    // Both reads of the page just opened have answered and shown.
    void settle(FriendSettingsPage* page) {
        // The count alone is not enough: a request may still be open or a save on its way. A
        // failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(waitUntil([&] {
            return answersShown >= 2 && server->openRequests("/appserver/api/") == 0 &&
                   !page->saving();
        })) << "the page's reads did not both answer; shown "
            << answersShown;
        pump(30);
    }
    int answersShown = 0;
};

TEST_F(ShareSettingsTest, ShareTargetsAreTheStoredConversationsWithTheirNames) {
    // The times fall from 5 to 2, so the newest-first order is also the order written here. g1 and
    // p1 come without a name and get the general word for a group or a user.
    storeConversations(QJsonArray{
        QJsonObject{{"id", "g1"}, {"type", 1}, {"lastMessageTime", 5}},
        QJsonObject{{"id", "p1"}, {"type", 0}, {"lastMessageTime", 4}},
        QJsonObject{{"id", "o1"}, {"type", 2}, {"peerUserName", "官方号"}, {"lastMessageTime", 3}},
        QJsonObject{{"id", "g2"}, {"type", 1}, {"groupName", "爬山"}, {"lastMessageTime", 2}},
    });
    ShareCardPage* page = openShare({"u9", "卡片", "", "card", false});
    QStringList names;
    for (const QJsonValue& c : page->conversations())
        names << ShareCardPage::targetName(c.toObject());
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("群聊"), QStringLiteral("用户"), "官方号", "爬山"}));
    EXPECT_EQ(page->states()->rowList()->rows().size(), 4);
    // The card's third value, its avatar address, is empty, so the preview shows the placeholder.
    EXPECT_TRUE(page->previewIsPlaceholder());
    EXPECT_EQ(labelText(page, "cardKind"), QStringLiteral("个人名片"));
}

TEST_F(ShareSettingsTest, NoConversationsShowTheEmptyText) {
    // Nothing is stored beforehand, so the page finishes loading with an empty list.
    ShareCardPage* page = openShare({"u9", "卡片", "", "card", false});
    EXPECT_EQ(page->states()->state(), ListStates::empty);
    EXPECT_EQ(labelText(page, "emptyText"), QStringLiteral("暂无最近聊天"));
}

TEST_F(ShareSettingsTest, ACardReachesTheServerWithItsFiveKeysAndThePageCloses) {
    // The card travels as a chat frame over the connection, which therefore has to stand before
    // the tap.
    connectAndSettle();
    storeConversations(
        QJsonArray{QJsonObject{{"id", direct}, {"type", 0}, {"peerUserName", "鲍勃"}}});
    ShareCardPage* page = openShare({"u9", QStringLiteral("陈\"思思"), "", "carol", false});
    // Other chat frames may already have been sent, so the check is for one more than this and not
    // for a total.
    const int before = framesOfType("chat_message");
    page->shareCardTo(QJsonObject{{"type", 0}});  // no id: nothing
    EXPECT_EQ(nav->top(), page);
    QTest::mouseClick(page->states()->rowList()->rows().first(), Qt::LeftButton);
    // The toast and the closing are checked right after the click, before the server is known to
    // have the frame; only the frame itself is waited for.
    EXPECT_EQ(toastText(), QStringLiteral("已分享「陈\"思思」的名片"));
    EXPECT_NE(nav->top(), page);  // closed
    ASSERT_TRUE(waitUntil([&] { return framesOfType("chat_message") == before + 1; }));
    const QJsonObject frame = sent("chat_message").last();
    EXPECT_EQ(frame.value("conversationId").toString(), direct);
    EXPECT_EQ(frame.value("contentType").toInt(), 13);
    const QString content = frame.value("content").toString();
    // Exactly the five keys, in this order.
    EXPECT_EQ(content, QStringLiteral(R"({"name":"陈\"思思","avatarUrl":"","userId":"u9",)"
                                      R"("username":"carol","isGroup":false})"));
    const QJsonObject parsed = QJsonDocument::fromJson(content.toUtf8()).object();
    EXPECT_EQ(parsed.keys().size(), 5);
    // The value has to be a JSON boolean; the text "false" or the number 0 would not compare
    // equal.
    EXPECT_EQ(parsed.value("isGroup"), QJsonValue(false));
}

TEST_F(ShareSettingsTest, WithoutTheOwnUserIdATapDoesNothing) {
    storeConversations(QJsonArray{QJsonObject{{"id", direct}, {"type", 0}}});
    // Removed before the page opens, so the page never has an own id to send with.
    prefs->remove("userId");
    ShareCardPage* page = openShare({"u9", "卡片", "", "card", false});
    QTest::mouseClick(page->states()->rowList()->rows().first(), Qt::LeftButton);
    // Gives a wrongly started send time to show itself before the checks that nothing happened.
    pump(50);
    EXPECT_EQ(nav->top(), page);
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(ShareSettingsTest, TheBlockRowFollowsTheCheckAndTheSwitchesTheRelation) {
    struct Case {
        bool blocked;
        QString row;
    };
    // The order matters: bob starts out unblocked, and the second case blocks him on the server
    // before its page opens.
    for (const Case& c :
         QList<Case>{{false, QStringLiteral("拉黑好友")}, {true, QStringLiteral("解除拉黑")}}) {
        SCOPED_TRACE(c.blocked);
        if (c.blocked) {
            ASSERT_TRUE(await(friendApi().blockFriend(bob)).success);
        }
        FriendSettingsPage* page = openSettings();
        settle(page);
        EXPECT_EQ(page->blocked(), c.blocked);
        EXPECT_EQ(labelText(page->blockRow(), "title"), c.row);
        // Takes the first case's window down before the next page is opened.
        window.reset();
    }
    ASSERT_TRUE(await(friendApi().unblockFriend(bob)).success);

    // The switches start from the stored relation.
    ApiClient& a = *api;
    // Saved through the API and not through a page, so the switches can only have it from the
    // server. The two values differ, which would reveal switches that are mixed up.
    ASSERT_TRUE(
        await(a.post("/api/moments/privacy/relation", QJsonObject{{"targetUserId", bob},
                                                                  {"hideMyMoments", true},
                                                                  {"hideHisMoments", false}}))
            .success);
    FriendSettingsPage* page = openSettings();
    settle(page);
    EXPECT_TRUE(page->hideMyMoments());
    EXPECT_TRUE(page->hideMySwitch()->isChecked());
    EXPECT_FALSE(page->hideHisSwitch()->isChecked());
}

TEST_F(ShareSettingsTest, EverySaveCarriesBothValuesAndARefusedOnePutsTheSwitchBack) {
    FriendSettingsPage* page = openSettings();
    settle(page);
    page->hideHisSwitch()->click();  // "不看他的朋友圈" on
    ASSERT_TRUE(waitUntil([&] { return !page->saving() && relationSaves().size() == 1; }));
    // Only one switch was touched, yet the save names both values, with the untouched one as it
    // stood.
    EXPECT_EQ(
        relationSaves().last(),
        (QJsonObject{{"targetUserId", bob}, {"hideMyMoments", false}, {"hideHisMoments", true}}));
    EXPECT_EQ(toastText(), QStringLiteral("隐私设置已更新"));

    // Refused: the switch goes back to what the server holds.
    server->failNextRequests(1, 500, "/appserver/api/moments/privacy/relation");
    page->hideMySwitch()->click();
    // The switch shows the new value at once, before the server has answered; the refusal then
    // takes it back.
    EXPECT_TRUE(page->hideMySwitch()->isChecked());
    ASSERT_TRUE(waitUntil([&] { return !page->saving(); }));
    EXPECT_FALSE(page->hideMySwitch()->isChecked());
    EXPECT_FALSE(page->hideMyMoments());
    // Only the refused change is undone: the other switch keeps the value saved in the first step.
    EXPECT_TRUE(page->hideHisSwitch()->isChecked());
    EXPECT_EQ(toastText(), QStringLiteral("设置更新失败"));

    // Three quick changes: one save on its way, then only the latest pair.
    server->setRequestDelay(200, "/appserver/api/moments/privacy/relation");
    const qsizetype before = relationSaves().size();
    page->hideMySwitch()->click();
    // The first save has to be open at the server before the next clicks, as these are meant to
    // fall while it is still on its way.
    ASSERT_TRUE(waitUntil(
        [&] { return server->openRequests("/appserver/api/moments/privacy/relation") == 1; }));
    page->hideHisSwitch()->click();
    page->hideMySwitch()->click();
    page->hideMySwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->saving(); }, 10000));
    server->setRequestDelay(0);
    const QList<QJsonObject> saves = relationSaves();
    // From (false, true) the first click saves (true, true). The next three lead over (true,
    // false) and (false, false) to (true, false), which goes out as one save: two in all, not
    // four.
    ASSERT_EQ(saves.size(), before + 2);
    EXPECT_EQ(saves.last().value("hideMyMoments"), QJsonValue(true));
    EXPECT_EQ(saves.last().value("hideHisMoments"), QJsonValue(false));
    // Read back from the server, to show that the last pair was also the one stored.
    const auto stored = await(moments::getRelationSetting(*api, bob));
    EXPECT_TRUE(stored.hideMyMoments);
    EXPECT_FALSE(stored.hideHisMoments);
}

TEST_F(ShareSettingsTest, CancelSendsNothingAndBlockingFlipsTheRow) {
    FriendSettingsPage* page = openSettings();
    settle(page);
    // The member pointers let the block row and the delete row go through the same cancelled
    // question.
    for (TappableRowGetter get : {&FriendSettingsPage::blockRow, &FriendSettingsPage::deleteRow}) {
        QTest::mouseClick((page->*get)(), Qt::LeftButton);
        ASSERT_TRUE(answerModal("cancel"));
    }
    pump(50);
    EXPECT_EQ(requestCount("/api/friend/block"), 0);
    EXPECT_EQ(requestsTo("/api/friend/" + bob).size(), 0);

    // Set up after the cancelled questions, so it counts only what the confirmed block causes.
    QSignalSpy changed(sync, &sync::SyncService::contactsChanged);
    QTest::mouseClick(page->blockRow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui::ModalLayer::top() != nullptr; }));
    EXPECT_EQ(labelText(ui::ModalLayer::top(), "title"), QStringLiteral("拉黑好友"));
    ASSERT_TRUE(answerModal("confirm"));
    ASSERT_TRUE(waitUntil([&] { return page->blocked(); }));
    EXPECT_EQ(labelText(page->blockRow(), "title"), QStringLiteral("解除拉黑"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(toastText(), QStringLiteral("已拉黑好友"));

    // Unblock: cancel first, then a refusal keeps the state and says why.
    QTest::mouseClick(page->blockRow(), Qt::LeftButton);
    ASSERT_TRUE(answerModal("cancel"));
    server->failNextRequests(1, 500, "/appserver/api/friend/unblock");
    QTest::mouseClick(page->blockRow(), Qt::LeftButton);
    ASSERT_TRUE(answerModal("confirm"));
    // The toast of the earlier block may still be showing, so the wait is for a text that is
    // neither empty nor that one.
    ASSERT_TRUE(waitUntil(
        [&] { return !toastText().isEmpty() && toastText() != QStringLiteral("已拉黑好友"); }));
    EXPECT_TRUE(page->blocked());
}

TEST_F(ShareSettingsTest, ADeletedFriendLeavesTheStoreBeforeTheToast) {
    // Fills the store from the server; without it there would be no row whose removal could be
    // seen.
    await(friendApi().fetchFriendList());
    ASSERT_EQ(storedFriendIds(), QStringList{bob});
    FriendSettingsPage* page = openSettings();
    settle(page);
    // The contacts are told once the row's delete has completed; the toast
    // comes after that.
    QStringList order;
    // Notes at the moment of the signal whether a toast is already up, which a check made
    // afterwards could no longer tell.
    QObject::connect(sync, &sync::SyncService::contactsChanged, window.get(),
                     [&] { order << (toastText().isEmpty() ? "row gone" : "toast first"); });
    QTest::mouseClick(page->deleteRow(), Qt::LeftButton);
    ASSERT_TRUE(answerModal("confirm"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("已删除好友"); }));
    // value(0) gives an empty string if the signal never came, so the test fails here without
    // reading past the end of the list.
    EXPECT_EQ(order.value(0), "row gone");
    EXPECT_TRUE(storedFriendIds().isEmpty());
    EXPECT_EQ(nav->depth(), 1);  // back at the first route
    // The server is asked as well, since an empty store alone would not show that the friendship
    // has ended there.
    EXPECT_FALSE(await(friendApi().checkFriend(bob)).data.toObject().value("isFriend").toBool());
}

TEST_F(ShareSettingsTest, TheSharingRowOpensAPersonalCard) {
    FriendSettingsPage* page = openSettings();
    settle(page);
    QTest::mouseClick(page->shareRow(), Qt::LeftButton);
    auto* share = qobject_cast<ShareCardPage*>(nav->top());
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->card().userId, bob);
    EXPECT_EQ(share->card().name, QStringLiteral("鲍勃"));
    EXPECT_FALSE(share->card().isGroup);
    // Looks at the end of the text, because isGroup has to be the last key and a plain boolean.
    EXPECT_TRUE(share->card().contentJson().endsWith(R"("isGroup":false})"));
}

}  // namespace
}  // namespace zelvora::test
