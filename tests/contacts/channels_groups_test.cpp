// The channels and saved groups pages over a real store.

#include <QSignalSpy>

#include "contact_pages_fixture.h"
#include "contacts/channels_page.h"
#include "contacts/saved_groups_page.h"
#include "conversations/log_capture.h"
#include "store/records/wire_reader.h"

namespace zelvora::test {
namespace {

using contacts::ChannelsPage;
using contacts::ListStates;
using contacts::SavedGroupsPage;

class ChannelsGroupsTest : public ContactPagesFixture {
protected:
    void storeConversations(const QJsonArray& items) {
        await(db->conversations().upsertConversations(store::conversationsFromWire(items)));
    }
    qint64 storedUnread(const QString& id) {
        const auto c = await(db->conversations().getConversation(id));
        return c && c->unreadCount ? *c->unreadCount : -1;
    }
    ChannelsPage* openChannels() {
        auto* page = hostNarrow(new ChannelsPage(sync));
        EXPECT_TRUE(waitUntil([&] { return !page->loading(); }));
        return page;
    }
};

TEST_F(ChannelsGroupsTest, ChannelsListNewestFirstWithTheirUnreadBadges) {
    storeConversations(QJsonArray{
        QJsonObject{{"id", "ch1"},
                    {"type", 2},
                    {"peerUserName", "官方"},
                    {"unreadCount", 100},
                    {"lastMessageTime", 3000}},
        QJsonObject{{"id", "ch2"}, {"type", 2}, {"unreadCount", 99}, {"lastMessageTime", 2000}},
        QJsonObject{{"id", "ch3"},
                    {"type", 2},
                    {"peerUserName", "零"},
                    {"unreadCount", 0},
                    {"lastMessageTime", 1000}},
        QJsonObject{{"id", "g1"}, {"type", 1}, {"groupName", "群"}},
    });
    ChannelsPage* page = openChannels();
    ASSERT_EQ(page->channels().size(), 3);
    struct Case {
        QString id;
        QString name;
        QString badge;
    };
    const QList<Case> cases{
        {"ch1", "官方", "99+"}, {"ch2", QStringLiteral("未知频道"), "99"}, {"ch3", "零", ""}};
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject row = page->channels().at(i).toObject();
        EXPECT_EQ(row.value("id").toString(), cases[i].id);
        EXPECT_EQ(ChannelsPage::channelName(row), cases[i].name);
        EXPECT_EQ(ChannelsPage::unreadBadge(row), cases[i].badge);
    }
    EXPECT_EQ(page->states()->state(), ListStates::list);
    EXPECT_EQ(page->states()->rowList()->rows().size(), 3);
}

TEST_F(ChannelsGroupsTest, OpeningAChannelClearsOnlyAnUnreadCountThatIsThere) {
    storeConversations(QJsonArray{
        QJsonObject{{"id", "ch1"}, {"type", 2}, {"unreadCount", 5}, {"lastMessageTime", 2}},
        QJsonObject{{"id", "ch2"}, {"type", 2}, {"unreadCount", 0}, {"lastMessageTime", 1}},
    });
    ChannelsPage* page = openChannels();
    QSignalSpy changes(&db->changeFeed(), &store::ChangeFeed::conversationsChanged);
    const int loads = page->loadCount();
    QTest::mouseClick(page->states()->rowList()->rows().at(1), Qt::LeftButton);
    ASSERT_EQ(openedChats.size(), 1);
    pump(50);
    EXPECT_EQ(changes.count(), 0);  // a channel without unread is not written
    const QJsonObject opened = openedChats.first().conversation;
    EXPECT_EQ(opened.value("id").toString(), "ch2");
    EXPECT_EQ(opened.value("conversationId").toString(), "ch2");
    EXPECT_EQ(opened.value("name").toString(), QStringLiteral("未知频道"));
    EXPECT_EQ(opened.value("avatar").toString(), "");
    EXPECT_EQ(opened.value("type").toInt(), 2);
    // Back from the chat, the list reloads.
    nav->pop();
    ASSERT_TRUE(waitUntil([&] { return page->loadCount() > loads; }));

    QTest::mouseClick(page->states()->rowList()->rows().at(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return openedChats.size() == 2; }));
    EXPECT_EQ(storedUnread("ch1"), 0);
}

TEST_F(ChannelsGroupsTest, OnlyListAnswersAndUpdatesReloadTheChannels) {
    ChannelsPage* page = openChannels();
    EXPECT_EQ(page->states()->state(), ListStates::empty);
    struct Case {
        const char* type;
        bool reloads;
    };
    for (const Case& c : QList<Case>{{"conversation_list_response", true},
                                     {"conversation_updated", true},
                                     {"new_message", false},
                                     {"read_point_updated", false}}) {
        SCOPED_TRACE(c.type);
        const int loads = page->loadCount();
        Q_EMIT sync->messageEvents(QJsonObject{{"type", c.type}});
        pump(30);
        EXPECT_EQ(page->loadCount(), loads + (c.reloads ? 1 : 0));
    }
    const int loads = page->loadCount();
    Q_EMIT sync->initialSync();
    EXPECT_EQ(page->loadCount(), loads + 1);
}

TEST_F(ChannelsGroupsTest, SavedGroupsByNameCarryEveryColumnToTheChat) {
    storeConversations(QJsonArray{
        QJsonObject{{"id", "g2"},
                    {"type", 1},
                    {"groupName", "乙群"},
                    {"memberCount", 12},
                    {"savedToContacts", true},
                    {"groupAvatar", "http://127.0.0.1:1/g.png"}},
        QJsonObject{{"id", "g1"}, {"type", 1}, {"savedToContacts", true}},
        QJsonObject{{"id", "g3"}, {"type", 1}, {"groupName", "未保存"}, {"savedToContacts", false}},
    });
    auto* page = hostNarrow(new SavedGroupsPage(sync));
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    ASSERT_EQ(page->groups().size(), 2);
    const QList<QWidget*> rows = page->states()->rowList()->rows();
    ASSERT_EQ(rows.size(), 2);
    // A group without a name or a member count.
    const QJsonObject unnamed = page->groups().at(0).toObject();
    EXPECT_EQ(unnamed.value("id").toString(), "g1");
    EXPECT_EQ(labelText(rows.at(0), "name"), QStringLiteral("群聊"));
    EXPECT_EQ(labelText(rows.at(0), "subtitle"), QStringLiteral("0 人"));
    EXPECT_EQ(labelText(rows.at(1), "subtitle"), QStringLiteral("12 人"));

    QTest::mouseClick(rows.at(1), Qt::LeftButton);
    ASSERT_EQ(openedChats.size(), 1);
    const QJsonObject map = openedChats.first().conversation;
    EXPECT_EQ(map.value("id").toString(), "g2");
    EXPECT_EQ(map.value("name").toString(), QStringLiteral("乙群"));
    EXPECT_EQ(map.value("avatar").toString(), "http://127.0.0.1:1/g.png");
    EXPECT_EQ(map.value("type").toInt(), 1);
    for (const char* column : {"group_name", "member_count", "saved_to_contacts", "unread_count",
                               "peer_user_id", "last_message_time", "draft"})
        EXPECT_TRUE(map.contains(QLatin1String(column))) << column;
    EXPECT_EQ(map.value("saved_to_contacts").toInt(), 1);
}

TEST_F(ChannelsGroupsTest, EmptyAndFailedReadsEndTheSpinner) {
    auto* empty = hostNarrow(new SavedGroupsPage(sync));
    ASSERT_TRUE(waitUntil([&] { return !empty->loading(); }));
    EXPECT_EQ(empty->states()->state(), ListStates::empty);
    EXPECT_EQ(labelText(empty, "emptyHint"), QStringLiteral("在群资料中点击\"保存到通讯录\""));
    window.reset();

    // A store that cannot be read: logged, and the spinner ends on both pages.
    LogCapture log;
    rawExec("ALTER TABLE conversations RENAME TO conversations_gone");
    auto* groups = hostNarrow(new SavedGroupsPage(sync));
    ASSERT_TRUE(waitUntil([&] { return !groups->loading(); }));
    EXPECT_EQ(groups->states()->state(), ListStates::empty);
    EXPECT_EQ(log.lines("[DB] Error loading saved groups: ").size(), 1);
    window.reset();
    auto* channels = hostNarrow(new ChannelsPage(sync));
    ASSERT_TRUE(waitUntil([&] { return !channels->loading(); }));
    EXPECT_EQ(log.lines("[DB] Error loading official accounts: ").size(), 1);
    rawExec("ALTER TABLE conversations_gone RENAME TO conversations");
}

}  // namespace
}  // namespace zelvora::test
