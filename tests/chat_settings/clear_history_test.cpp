// The settings page opened from a real chat page: the history clear empties
// the open chat and says so; the remark reaches the chat's header.
#include "chat/page/chat_page.h"
#include "chat/page/chat_page_extensions.h"
#include "chat/settings/chat_settings_install.h"
#include "messaging/chat_conversation.h"
#include "settings_fixture.h"
#include "store/message_dao.h"

using namespace zelvora;
using namespace zelvora::chat;
using namespace zelvora::test;

namespace {

// Runs the settings page on top of a real chat page, so that a change made in the one can be
// checked in the other. openChat() fills the server and pushes the chat, openSettingsOf() opens
// the settings through the chat itself, and answerAlert() checks and answers the clear dialog. The
// extensions are global: SetUp copies them before installing the settings, and TearDown puts the
// copy back so that the next test does not inherit them.
class FromChat : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        saved = chatPageExtensions();
        installChatSettings();
    }
    void TearDown() override {
        chatPageExtensions() = saved;
        SettingsFixture::TearDown();
    }
    // alice's chat with bob holding `n` texts of bob's, as the root page.
    ChatPage* openChat(int n) {
        connectQuietly();
        for (int i = 0; i < n; ++i)
            server->addMessage(direct, bob, QStringLiteral("消息%1").arg(i + 1));
        ui::ChatRouteArgs args;
        args.conversation = QJsonObject::fromVariantMap(directMap());
        auto* page = new ChatPage(*sync, args);
        nav->push(Route{page, RouteTransition::none});
        // The messages come through the sync, so the page is handed out once all `n` have reached
        // its state.
        EXPECT_TRUE(waitUntil([&] { return page->chatState()->messages().size() == n; }));
        return page;
    }
    ChatSettingsPage* openSettingsOf(ChatPage* chat) {
        chat->openChatSettings();
        // The chat pushes the settings on the same navigator, so they are now on top. Any other
        // page there gives nullptr, which callers must check.
        auto* settings = qobject_cast<ChatSettingsPage*>(nav->top());
        EXPECT_NE(settings, nullptr);
        if (settings) {
            EXPECT_TRUE(waitUntil([settings] { return settings->loaded(); }));
        }
        return settings;
    }
    void answerAlert(bool confirm) {
        ASSERT_TRUE(waitUntil([] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->titleLabel()->text(), QStringLiteral("清空聊天记录"));
        EXPECT_EQ(alert()->messageLabel()->text(),
                  QStringLiteral("仅清空本地聊天记录，不影响对方。确定清空吗？"));
        EXPECT_EQ(alert()->confirmButton()->text(), QStringLiteral("清空"));
        QTest::mouseClick(confirm ? alert()->confirmButton() : alert()->cancelButton(),
                          Qt::LeftButton);
    }
    // Reads one page of at most 100 rows, so it is a true count just for small chats like these.
    qint64 storedCount() { return await(db->messages().loadMessagesPage(direct, 100)).size(); }

    ChatPageExtensions saved;
};

TEST_F(FromChat, ClearingEmptiesTheOpenChatAndSaysSo) {
    ChatPage* chat = openChat(3);
    // The open chat and the store are separate; both must hold the 3 messages before the clear, or
    // an empty store would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return storedCount() == 3; }));
    ChatSettingsPage* settings = openSettingsOf(chat);
    ASSERT_NE(settings, nullptr);

    // "取消" keeps everything.
    QTest::mouseClick(settings->clearRow(), Qt::LeftButton);
    answerAlert(false);
    // Gives a clear that started in spite of "取消" the time to show, as there is no signal to wait
    // for when nothing happens.
    pump(50);
    EXPECT_EQ(chat->chatState()->messages().size(), 3);
    EXPECT_EQ(storedCount(), 3);
    EXPECT_TRUE(toasts.shown.isEmpty());

    QTest::mouseClick(settings->clearRow(), Qt::LeftButton);
    answerAlert(true);
    // The toast is the one thing waited for. The checks below follow without a wait, so the chat,
    // the store and the map must be cleared before it shows.
    ASSERT_TRUE(waitUntil([&] { return !toasts.shown.isEmpty(); }));
    EXPECT_EQ(toasts.shown.last(), QStringLiteral("聊天记录已清空"));
    EXPECT_TRUE(chat->chatState()->messages().isEmpty());
    EXPECT_EQ(storedCount(), 0);
    const QSharedPointer<messaging::ChatConversation> map = chat->conversation();
    EXPECT_EQ(map->value("lastMessageContent"), QVariant(QString()));
    EXPECT_EQ(map->value("unreadCount").toInt(), 0);
    const std::optional<store::Conversation> row = storedRow(direct);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->lastMessageContent, QString(QLatin1String("")));
    // The clear mark must cover the last of the 3 messages. A row without a mark counts as 0 and
    // fails.
    EXPECT_GE(row->clearedBeforeSeqId.value_or(0), 3);
}

TEST_F(FromChat, TheRemarkReachesTheChatsMap) {
    ChatPage* chat = openChat(0);
    ChatSettingsPage* settings = openSettingsOf(chat);
    ASSERT_NE(settings, nullptr);
    RemarkDialog* dialog = openRemarkDialog(settings);
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog->field(), QStringLiteral("老鲍"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // The remark is saved in the dialog, but the check reads the chat page's own map, which has to
    // follow.
    ASSERT_TRUE(waitUntil(
        [&] { return chat->conversation()->text("peer_remark") == QStringLiteral("老鲍"); }));
    // Back returns to the chat.
    QTest::mouseClick(settings->backButton(), Qt::LeftButton);
    EXPECT_EQ(nav->top(), chat);
}

}  // namespace
