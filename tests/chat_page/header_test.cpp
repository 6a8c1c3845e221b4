// The header: titles, the selection header, the back button and the typing
// row; the announcement banner.

#include "chat/header/announcement_banner.h"
#include "chat/header/chat_header_bar.h"
#include "chat/header/header_titles.h"
#include "page_fixture.h"
#include "ui/widgets/glyph_button.h"

namespace zelvora::test {
namespace {

// Checks the chat header from the inside out: first the functions that build its titles, then the
// bar alone fed with HeaderInputs, then the bar and the announcement banner inside an opened page.
// On the page nothing is handed to the header directly; the tests change the conversation map, the
// selection or the server's frames and read what the header shows. Where the change has to come
// over the connection, the tests wait for it.
TEST(HeaderTitlesTest, TitlesByKind) {
    struct Case {
        const char* name;
        QVariantMap map;
        bool group;
        int members;
        QString title;
    };
    // Remarks are read under a snake and a camel key, and an empty one counts as absent. With
    // groupRemark "" and group_name "周末群" the remark is skipped, the name is taken and the member
    // count 0 is appended, giving "周末群(0)". A missing name and an empty one differ for a peer:
    // missing gives "Chat", empty stays empty. Peer titles carry no count.
    const QList<Case> cases{
        {"group remark and count",
         {{"groupRemark", "爬山小分队"}, {"groupName", "周末爬山群"}},
         true,
         12,
         "爬山小分队(12)"},
        {"snake remark", {{"group_remark", "小分队"}}, true, 3, "小分队(3)"},
        {"empty remark falls to the name",
         {{"groupRemark", ""}, {"group_name", "周末群"}},
         true,
         0,
         "周末群(0)"},
        {"nothing at all", {}, true, 0, "群聊(0)"},
        {"peer remark", {{"peer_remark", "老鲍"}, {"name", "鲍勃"}}, false, 0, "老鲍"},
        // The list carries "" for a chat without a remark: the name shows.
        {"empty peer remark is no remark",
         {{"peer_remark", ""}, {"name", "鲍勃"}},
         false,
         0,
         "鲍勃"},
        {"empty name stays empty", {{"peer_remark", ""}, {"name", ""}}, false, 0, ""},
        {"camel remark", {{"peerRemark", "阿鲍"}, {"name", "鲍勃"}}, false, 0, "阿鲍"},
        {"name", {{"name", "鲍勃"}}, false, 0, "鲍勃"},
        {"no name", {}, false, 0, "Chat"},
    };
    for (const Case& c : cases) {
        // The cases share the line that fails, so the trace is what names the one at fault.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chat::conversationTitle(c.map, c.group, c.members), c.title);
    }
    EXPECT_EQ(chat::selectionTitle(3), QStringLiteral("已选 3 条"));
    // Zero selected is a prompt and not a count.
    EXPECT_EQ(chat::selectionTitle(0), QStringLiteral("请选择消息"));
}

TEST(HeaderBarTest, SlotsFollowTheModeAndThePane) {
    chat::ChatHeaderBar bar;
    bar.resize(400, chat::ChatHeaderBar::kHeight);
    bar.show();
    chat::HeaderInputs in;
    in.conversation = {{"name", QStringLiteral("鲍勃")}, {"peerId", "u-bob"}};
    bar.setInputs(in);
    EXPECT_TRUE(bar.backShown());
    EXPECT_TRUE(bar.settingsShown());
    EXPECT_FALSE(bar.closeShown());
    EXPECT_EQ(bar.titleText(), QStringLiteral("鲍勃"));

    // The same inputs are changed and set again, so the steps add up: the detail pane stays on
    // when multi-select is switched on below.
    in.inDetailPane = true;
    bar.setInputs(in);
    EXPECT_FALSE(bar.backShown());

    in.multiSelectMode = true;
    in.selectedCount = 3;
    bar.setInputs(in);
    // The close button takes over from the settings button while selecting.
    EXPECT_TRUE(bar.closeShown());
    EXPECT_FALSE(bar.settingsShown());
    EXPECT_EQ(bar.titleText(), QStringLiteral("已选 3 条"));
    QSignalSpy exit(&bar, &chat::ChatHeaderBar::exitMultiSelectRequested);
    QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
    EXPECT_EQ(exit.count(), 1);
    // No title tap while selecting.
    QSignalSpy taps(&bar, &chat::ChatHeaderBar::titleTapped);
    QTest::mouseClick(bar.titleArea(), Qt::LeftButton);
    EXPECT_EQ(taps.count(), 0);
}

class HeaderPageTest : public PageFixture {};

TEST_F(HeaderPageTest, TheTypingRowShowsInGroupsToo) {
    const QString group = server->addGroup(QStringLiteral("周末爬山群"), bob, {alice});
    connectQuietly();
    openPage(groupMap(group));
    // The two members are bob and alice. Waiting for the count makes sure the page has caught up
    // with the group before typing begins.
    ASSERT_TRUE(waitUntil([&] { return page->header()->titleText() == QStringLiteral("群(2)"); }));
    EXPECT_FALSE(page->header()->typingShown());
    // The typing flag lasts 3 s, shrunk to a blink: the header is read as it changes.
    QList<bool> shown;
    // Connected after the page opened, so slots the page connected to this signal earlier run
    // first, and the header is read after they have reacted. Polling from outside could miss so
    // short a state.
    QObject::connect(page->chatState(), &messaging::ChatMessageState::peerTypingChanged, page,
                     [&](bool) { shown.append(page->header()->typingShown()); });
    bobClient().send(QJsonObject{{"type", "typing_status"}, {"conversationId", group}});
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown, (QList<bool>{true, false}));
}

TEST_F(HeaderPageTest, TheSelectionHeaderCountsAndTheDetailPaneHasNoBack) {
    serverMessages(direct, 3, bob);
    connectQuietly();
    // The last argument opens the page as a detail pane.
    openPage(directMap(), std::nullopt, true);
    EXPECT_FALSE(page->header()->backShown());
    // "x" is none of the three stored messages: the header counts selected ids and does not look
    // them up. Toggling it off leaves zero selected with multi-select still on, until the close
    // button ends it.
    page->startMultiSelect(QStringLiteral("x"));
    EXPECT_EQ(page->header()->titleText(), QStringLiteral("已选 1 条"));
    page->toggleMessageSelection(QStringLiteral("x"));
    EXPECT_EQ(page->header()->titleText(), QStringLiteral("请选择消息"));
    QTest::mouseClick(page->header()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(page->multiSelectMode());
    EXPECT_EQ(page->header()->titleText(), QStringLiteral("鲍勃"));
}

TEST_F(HeaderPageTest, TheTitleFollowsARemarkWrittenIntoTheSharedMap) {
    connectQuietly();
    openPage(directMap());
    ASSERT_EQ(page->header()->titleText(), QStringLiteral("鲍勃"));
    // Both spellings are written together, since either one alone can supply the remark and a
    // stale one could keep the old title alive. The page is not reopened, so the header has to
    // react to the map's own change.
    page->conversation()->update(
        {{QStringLiteral("peer_remark"), QStringLiteral("老王")}, {"peerRemark", "老王"}});
    EXPECT_EQ(page->header()->titleText(), QStringLiteral("老王"));
    // A cleared remark is a null in the map: the name comes back.
    const QVariant none = QVariant::fromValue(nullptr);
    page->conversation()->update({{QStringLiteral("peer_remark"), none}, {"peerRemark", none}});
    EXPECT_EQ(page->header()->titleText(), QStringLiteral("鲍勃"));
}

TEST_F(HeaderPageTest, TheBannerShowsTheAnnouncementAndItsCloseOnlyHidesIt) {
    const QString group = server->addGroup(QStringLiteral("周末爬山群"), bob, {alice});
    connectQuietly();
    QVariantMap map = groupMap(group);
    // The announcement travels in the conversation map, so it goes in before the page opens.
    map.insert("announcement", QStringLiteral("周六早上八点集合"));
    openPage(map);
    chat::AnnouncementBanner* banner = page->banner();
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->text(), QStringLiteral("周六早上八点集合"));
    // The close button sits on a banner that can itself ask to be opened; the zero count below
    // shows that the click did not pass for such a request.
    QSignalSpy opens(banner, &chat::AnnouncementBanner::openRequested);
    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    EXPECT_EQ(opens.count(), 0);
    EXPECT_TRUE(banner->isHidden());
    // Closing also clears the unread mark in the chat state, so more than the widget's visibility
    // changes.
    EXPECT_FALSE(page->chatState()->hasUnreadAnnouncement());
}

}  // namespace
}  // namespace zelvora::test
