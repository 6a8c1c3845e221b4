// Changes made on other clients reach every view of alice's client: a friend's
// new name and picture, an owner transfer, a member's return, a new group and
// her own announcement. bob and carol act on sockets of their own against the
// devserver; alice's list, chat pages and group page are read back.

#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "chat/header/chat_header_bar.h"
#include "chat/list/row_rules.h"
#include "chat/page/chat_page.h"
#include "conversations/chat_list.h"
#include "conversations/row_facts.h"
#include "devserver/server_fixture.h"
#include "groups/group_fixture.h"
#include "groups/group_member_grid.h"
#include "store/auxiliary_dao.h"
#include "sync/people.h"
#include "ui/chat_page_factory.h"

namespace zelvora::test {
namespace {

class ViewsFollowChanges : public GroupFixture {
protected:
    void TearDown() override {
        pages.clear();
        list.reset();
        carolSocket.reset();
        GroupFixture::TearDown();
    }

    // alice's conversation list, loaded.
    conversations::ChatList& chatList() {
        if (!list) {
            list = std::make_unique<conversations::ChatList>(*sync);
            list->init();
        }
        return *list;
    }
    std::optional<conversations::ChatRow> row(const QString& id) {
        for (const conversations::ChatRow& r : chatList().chats())
            if (r.id == id) return r;
        return std::nullopt;
    }
    bool waitRow(const QString& id) {
        return waitUntil([&] { return row(id).has_value(); });
    }
    // A group the server made behind alice's back reaches her list with the
    // next list answer.
    bool listAgain(const QString& id) {
        chatList();
        sync->socket().send(QJsonObject{{"type", "conversation_list"}});
        return waitRow(id);
    }

    // A chat page of its own window, its first load done.
    chat::ChatPage* openChat(const QVariantMap& conversation) {
        ui::ChatRouteArgs args;
        args.conversation = QJsonObject::fromVariantMap(conversation);
        auto holder = std::make_unique<QWidget>();
        holder->resize(420, 720);
        auto* column = new QVBoxLayout(holder.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto* page = new chat::ChatPage(*sync, args, holder.get());
        column->addWidget(page);
        holder->show();
        pages.push_back(std::move(holder));
        EXPECT_TRUE(waitUntil([&] { return !page->chatState()->isInitialLoading(); }))
            << "the chat did not load";
        return page;
    }
    // The records alice's bubbles show for `sender`.
    static QList<store::Message> from(chat::ChatPage* page, const QString& sender) {
        QList<store::Message> out;
        for (const store::Message& m : page->chatState()->messages())
            if (m.senderId == sender) out.append(m);
        return out;
    }

    WsClient& carolClient() {
        if (!carolSocket) {
            carolSocket = std::make_unique<WsClient>(server->wsUrl());
            EXPECT_TRUE(carolSocket->auth(server->issueToken(carol, "dev-c"), "dev-c"));
        }
        return *carolSocket;
    }
    // A picture of the devserver's, as a profile change would upload it.
    QString bobPicture() { return putPicture(QStringLiteral("avatars/bob-new.png"), Qt::red); }

    std::unique_ptr<conversations::ChatList> list;
    std::vector<std::unique_ptr<QWidget>> pages;
    std::unique_ptr<WsClient> carolSocket;
};

// bob renames himself and picks a picture on his client: alice's list row,
// header, bubbles (one-to-one and group) and member grid show them without a
// friend sync or a reopen.
TEST_F(ViewsFollowChanges, AFriendsNewNameAndPictureReachEveryView) {
    server->addMessage(direct, bob, QStringLiteral("在吗"));
    server->addMessage(group, bob, QStringLiteral("周末去吗"));
    ASSERT_TRUE(waitRow(direct));
    ASSERT_TRUE(waitRow(group));
    chat::ChatPage* directPage = openChat(directMap());
    chat::ChatPage* groupPage = openChat(groupChatMap());
    groups::GroupSettingsPage* settings = openPage(groupChatMap());
    ASSERT_EQ(directPage->header()->titleText(), QStringLiteral("鲍勃"));
    ASSERT_FALSE(from(groupPage, bob).isEmpty());
    ASSERT_FALSE(from(directPage, bob).isEmpty());

    const QString picture = bobPicture();
    const QString bobToken = server->issueToken(bob, "dev-b2");
    Http http;
    const HttpAnswer answer = http.postJson(
        QUrl(server->baseUrl() + QStringLiteral("/api/user/update")),
        {{"displayName", QStringLiteral("鲍勃二号")}, {"avatarUrl", picture}}, bobToken);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();

    const QString name = QStringLiteral("鲍勃二号");
    const auto allNamed = [&](chat::ChatPage* page, bool withName) {
        const QList<store::Message> mine = from(page, bob);
        return !mine.isEmpty() && std::all_of(mine.cbegin(), mine.cend(), [&](const auto& m) {
            return m.senderAvatar == picture && (!withName || m.senderName == name);
        });
    };
    EXPECT_TRUE(waitUntil([&] {
        const auto r = row(direct);
        return r && conversations::conversationTitle(*r) == name &&
               conversations::avatarUrl(*r) == picture;
    })) << "the list row keeps the old name or picture";
    EXPECT_TRUE(waitUntil([&] { return directPage->header()->titleText() == name; }))
        << directPage->header()->titleText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return allNamed(directPage, false); }))
        << "the one-to-one bubbles keep the old picture";
    EXPECT_TRUE(waitUntil([&] { return allNamed(groupPage, true); }))
        << "the group bubbles keep the old name or picture";
    EXPECT_TRUE(waitUntil([&] {
        const groups::GroupMemberGrid* grid = settings->memberGrid();
        for (int i = 0; i < grid->memberTileCount(); ++i)
            if (grid->memberTile(i)->caption()->toolTip() == name) return true;
        return false;
    })) << "the member grid keeps the old name";
    EXPECT_EQ(settings->state().members().member(bob).value("avatarUrl").toString(), picture);
    // The list remembers the change for the next start.
    EXPECT_TRUE(waitUntil([&] {
        const auto stored = await(db->conversations().getConversation(direct));
        return stored && stored->peerUserName == name && stored->peerUserAvatar == picture;
    }));
}

// The friend list sync brings bob's new name: the open chat's header and
// the list row follow it as they follow a pushed change.
TEST_F(ViewsFollowChanges, AFriendSyncsNewNameReachesTheOpenChat) {
    const auto friendRow = [&](const QString& name) {
        return QVariantList{QVariantMap{
            {"userId", bob}, {"displayName", name}, {"avatarUrl", ""}, {"conversationId", direct}}};
    };
    await(db->auxiliary().saveFriends(friendRow(QStringLiteral("鲍勃"))));
    ASSERT_TRUE(
        waitUntil([&] { return sync->people().displayName(bob) == QStringLiteral("鲍勃"); }));
    ASSERT_TRUE(waitRow(direct));
    chat::ChatPage* page = openChat(directMap());
    ASSERT_EQ(page->header()->titleText(), QStringLiteral("鲍勃"));

    await(db->auxiliary().saveFriends(friendRow(QStringLiteral("鲍勃三号"))));
    EXPECT_TRUE(waitUntil([&] {
        return page->header()->titleText() == QStringLiteral("鲍勃三号");
    })) << page->header()->titleText().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        const auto r = row(direct);
        return r && conversations::conversationTitle(*r) == QStringLiteral("鲍勃三号");
    }));
}

// bob hands his group to carol: alice's open chat moves the 群主 label from
// bob's bubbles to carol's, and a group page opened afterwards from the
// chat's map badges carol, not bob.
TEST_F(ViewsFollowChanges, AnOwnerTransferReachesEveryMembersViews) {
    const QString hike = server->addGroup(QStringLiteral("徒步"), bob, {alice, carol});
    server->addMessage(hike, bob, QStringLiteral("集合时间八点"));
    server->addMessage(hike, carol, QStringLiteral("收到"));
    const QVariantMap map{{"id", hike},
                          {"type", 1},
                          {"name", QStringLiteral("徒步")},
                          {"groupName", QStringLiteral("徒步")},
                          {"ownerId", bob}};
    chat::ChatPage* page = openChat(map);
    const auto roleOf = [&](const QString& sender) {
        const QList<store::Message> mine = from(page, sender);
        return mine.isEmpty() ? -1 : mine.first().senderRole;
    };
    ASSERT_TRUE(waitUntil([&] { return roleOf(bob) == 2 && roleOf(carol) == 0; }));

    bobClient().send(
        {{"type", "group_transfer_owner"}, {"conversationId", hike}, {"newOwnerId", carol}});
    EXPECT_TRUE(waitUntil([&] { return roleOf(bob) == 0 && roleOf(carol) == 2; }))
        << "bubbles: bob " << roleOf(bob) << ", carol " << roleOf(carol);

    // The page opened from a map that still names bob as the owner.
    groups::GroupSettingsPage* settings = openPage(map);
    const auto badgeOf = [&](const QString& userId) {
        const groups::GroupMemberGrid* grid = settings->memberGrid();
        const QList<QVariantMap> shown = settings->state().members().first(5);
        for (int i = 0; i < grid->memberTileCount() && i < shown.size(); ++i)
            if (shown.at(i).value("userId").toString() == userId)
                return grid->memberTile(i)->badge();
        return groups::GroupMemberTile::Badge::admin;  // not shown: never expected
    };
    EXPECT_TRUE(waitUntil([&] {
        return badgeOf(carol) == groups::GroupMemberTile::Badge::owner &&
               badgeOf(bob) == groups::GroupMemberTile::Badge::none;
    })) << "the grid still badges the previous owner";
}

// alice's message read by bob and carol reads "已读 2 人"; after bob removes
// her and invites her back, it still does.
TEST_F(ViewsFollowChanges, ReadReceiptsSurviveAReinvite) {
    const QString hike = server->addGroup(QStringLiteral("徒步"), bob, {alice, carol});
    const QJsonObject mine = server->addMessage(hike, alice, QStringLiteral("我带水"));
    const qint64 seq = mine.value("seqId").toInteger();
    for (WsClient* reader : {&bobClient(), &carolClient()})
        reader->send({{"type", "update_read_point"}, {"conversationId", hike}, {"seqId", seq}});
    ASSERT_TRUE(listAgain(hike));
    const QVariantMap map{{"id", hike}, {"type", 1}, {"name", QStringLiteral("徒步")}};
    const auto readCount = [&](chat::ChatPage* page) {
        for (const store::Message& m : page->chatState()->messages())
            if (m.seqId == seq)
                return chat::groupReadCount(m, true, page->chatState()->groupReadMap(),
                                            page->chatState()->myUserId());
        return -1;
    };
    {
        chat::ChatPage* page = openChat(map);
        ASSERT_TRUE(waitUntil([&] { return readCount(page) == 2; })) << readCount(page);
        pages.clear();
    }

    bobClient().send({{"type", "group_kick"}, {"conversationId", hike}, {"targetId", alice}});
    ASSERT_TRUE(waitUntil([&] {
        return !row(hike) && !await(db->conversations().getConversation(hike));
    })) << "alice's list kept the group she was removed from";
    bobClient().send(
        {{"type", "group_invite"}, {"conversationId", hike}, {"memberIds", QJsonArray{alice}}});
    ASSERT_TRUE(waitRow(hike)) << "the group did not come back";

    chat::ChatPage* page = openChat(map);
    EXPECT_TRUE(waitUntil([&] { return readCount(page) == 2; }))
        << "the message reads " << readCount(page) << " after the re-invite";
}

// A group alice creates: its list row and its chat show the same creation
// notice.
TEST_F(ViewsFollowChanges, ANewGroupsRowAndChatAgree) {
    chatList();
    sync->socket().send(QJsonObject{{"type", "create_group"},
                                    {"name", QStringLiteral("读书会")},
                                    {"memberIds", QJsonArray{bob}}});
    QString id;
    ASSERT_TRUE(waitUntil([&] {
        for (const conversations::ChatRow& r : chatList().chats())
            if (r.groupName == QStringLiteral("读书会")) id = r.id;
        return !id.isEmpty();
    })) << "no row for the new group";
    const conversations::ChatRow r = *row(id);
    const QString preview =
        conversations::previewPlainText(conversations::conversationPreviewLine(r));

    chat::ChatPage* page = openChat({{"id", id}, {"type", 1}, {"name", QStringLiteral("读书会")}});
    const QList<store::Message> shown = page->chatState()->messages();
    ASSERT_EQ(shown.size(), 1) << "the row previews \"" << preview.toStdString()
                               << "\" while the chat shows " << shown.size() << " messages";
    EXPECT_EQ(shown.first().contentType, r.lastMessageContentType.value_or(-1));
    EXPECT_EQ(shown.first().content, r.lastMessageContent.value_or(QString()));
    EXPECT_EQ(preview, QStringLiteral("[系统通知]"));
}

// Her own announcement is no news to its publisher; another admin's is.
TEST_F(ViewsFollowChanges, OnlyOthersAnnouncementsAreNews) {
    const QString hike = server->addGroup(QStringLiteral("徒步"), bob, {alice});
    ASSERT_TRUE(waitRow(group));
    ASSERT_TRUE(listAgain(hike));
    struct Case {
        QString conversation;
        WsClient* publisher;  // nullptr: alice herself
        bool news;
    };
    const QList<Case> cases{{group, nullptr, false}, {hike, &bobClient(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.news ? "bob publishes" : "alice publishes");
        chat::ChatPage* page = openChat({{"id", c.conversation}, {"type", 1}, {"name", "群"}});
        const QJsonObject frame{{"type", "group_set_announcement"},
                                {"conversationId", c.conversation},
                                {"content", QStringLiteral("周六早上八点集合")}};
        if (c.publisher)
            c.publisher->send(frame);
        else
            sync->socket().send(frame);
        ASSERT_TRUE(waitUntil([&] {
            const auto r = row(c.conversation);
            return r && r->announcement.value_or(QString()).contains(QStringLiteral("八点")) &&
                   !page->chatState()->announcementPreview().isEmpty();
        })) << "the announcement did not arrive";
        pump(100);  // a late mark would show now
        const auto r = row(c.conversation);
        EXPECT_EQ(conversations::hasNewAnnouncement(*r), c.news);
        EXPECT_EQ(conversations::previewPlainText(conversations::conversationPreviewLine(*r))
                      .startsWith(QStringLiteral("[有新群公告]")),
                  c.news);
        EXPECT_EQ(page->chatState()->hasUnreadAnnouncement(), c.news);
        pages.clear();
    }
}

}  // namespace
}  // namespace zelvora::test
