// Sharing a meeting from its page into a conversation: the real forward
// picker over alice's store, the "meeting_share" frame through her socket to
// the devserver, and the card that reaches bob.
#include <QApplication>
#include <QJsonDocument>
#include <QTest>

#include "chat/selection/forward_picker_page.h"
#include "meeting_fixture.h"
#include "meetings/meeting_card_bubble.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_status_notifier.h"
#include "meetings/meeting_trtc.h"
#include "meetings/meetings_install.h"
#include "platform/rtc/rtc_engine.h"
#include "render/page_factories.h"
#include "store/conversation_dao.h"
#include "support/fake_rtc_engine.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// What the picker hands back, when a test stands in for it.
std::optional<QJsonObject>& scriptedChoice() {
    // The static lives for the whole process, so a choice left in it would carry over into the
    // next test. Whoever sets it resets it again.
    static std::optional<QJsonObject> choice;
    return choice;
}

// Has the signature the picker factory expects and ignores the parent widget. It opens no page and
// finishes without suspending, so a share gets its answer without any click.
QCoro::Task<std::optional<QJsonObject>> scriptedPicker(QWidget*) {
    const std::optional<QJsonObject> choice = scriptedChoice();
    co_return choice;
}

// Sharing runs from the page through the conversationPicker factory to the MeetingSocket sender.
// The sender set here notes the frame in `shared` and passes it on through alice's real socket.
// Tests can therefore check both what was sent and that nothing was.
class MeetingShareTest : public MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        // The process-wide engine is replaced before the page is built. TearDown takes the fake
        // out only after room.exitRoom(), so the exit still runs against it.
        rtc::RtcEngine::setSharedForTesting(&engine);
        // Kept so TearDown can undo whichever picker a test installs, as the factories are global.
        savedPages = render::pageFactories();
        await(db->switchUser(alice));
        connectAndSettle();
        // The socket the meeting services send through, recorded.
        MeetingSocket::instance().setSender([this](const QJsonObject& frame) {
            // Recorded before the socket is looked at, so a frame counts as shared even when `ws`
            // is null.
            shared.append(frame);
            if (ws) ws->send(frame);
        });
        // The picker lists conversations from alice's local store. Without this row
        // toggleRow(direct) would have nothing to select.
        store::Conversation row;
        row.id = direct;
        row.type = 0;
        row.lastMessageTime = 1;
        await(db->conversations().upsertConversations({row}));

        // The meeting is created on the devserver first and its id then goes into the local state.
        // The share frame thus names a meeting the server can build a card for.
        meetingId = createAsAlice("分享会").value("id").toString();
        ASSERT_FALSE(meetingId.isEmpty());
        state.enterMeeting(true, false, "123456", meetingId, 5, 7001, "分享会", 0, "sig");
        window.resize(900, 700);
        // A static setting that reaches beyond this fixture; TearDown turns animations on again.
        Navigator::setAnimationsEnabled(false);
        nav = new Navigator(&window);
        nav->resize(window.size());
        window.show();
        QApplication::setActiveWindow(&window);
        navigatorKey().setNavigator(nav);
        page = new MeetingPage(state, room, session);
        // The meeting page makes the depth 1, so an open picker shows as depth 2 and a closed one
        // as 1 again.
        nav->push(Route{page, RouteTransition::none});
    }
    void TearDown() override {
        // Cleared before `nav` is deleted, or the global key would keep a dangling pointer.
        navigatorKey().setNavigator(nullptr);
        Navigator::setAnimationsEnabled(true);
        MeetingSocket::instance().setSender({});
        render::setPageFactories(savedPages);
        dismissToast();
        delete nav;
        room.exitRoom();
        rtc::RtcEngine::setSharedForTesting(nullptr);
        MeetingFixture::TearDown();
    }
    void useRealPicker() {
        // Starts from the saved set so that the picker is the single factory that differs.
        render::PageFactories pages = savedPages;
        pages.conversationPicker = [this](QWidget*) {
            return chat::openForwardPickerPage(*db, std::nullopt);
        };
        render::setPageFactories(pages);
    }
    // Starts a share and returns the picker once its rows are loaded. It uses EXPECT because
    // ASSERT cannot be used in a function that returns a value, so it may return null and callers
    // must check.
    chat::ForwardPickerPage* openPicker() {
        page->shareMeeting();
        EXPECT_TRUE(waitUntil([&] { return nav->depth() == 2; })) << "no picker";
        auto* picker = qobject_cast<chat::ForwardPickerPage*>(nav->top());
        EXPECT_NE(picker, nullptr);
        if (picker) {
            EXPECT_TRUE(waitUntil([&] { return !picker->loading(); }));
        }
        return picker;
    }

    FakeRtcEngine engine;
    MeetingTRTC room;
    MeetingState state;
    MeetingSession session;
    render::PageFactories savedPages;
    QWidget window;
    Navigator* nav = nullptr;
    MeetingPage* page = nullptr;
    QString meetingId;
    QList<QJsonObject> shared;
};

TEST_F(MeetingShareTest, AChosenConversationGetsTheCardAsARunningMeeting) {
    useRealPicker();
    // Counted beforehand, so messages the conversation already holds do not matter to the check
    // for one more.
    const qsizetype before = server->messages(direct).size();

    chat::ForwardPickerPage* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->toggleRow(direct);
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shared.size() == 1; })) << "nothing was shared";
    // The whole object is compared, so an additional key in the frame would fail as well as a
    // missing one.
    EXPECT_EQ(shared[0], (QJsonObject{{"type", "meeting_share"},
                                      {"meetingId", meetingId},
                                      {"toConversationId", direct}}));
    EXPECT_EQ(shownToastText(), "会议已分享");
    EXPECT_EQ(nav->depth(), 1);

    // bob's conversation with alice holds a meeting card from her.
    ASSERT_TRUE(waitUntil([&] { return server->messages(direct).size() == before + 1; }))
        << "no card reached the conversation";
    // The message as the server stored it is fed to the real bubble. This checks that what the
    // server writes is what the card reads.
    const QJsonObject message = server->messages(direct).last().toObject();
    EXPECT_EQ(message.value("contentType").toInt(), 16);
    EXPECT_EQ(message.value("senderName").toString(), "爱丽丝");
    // A new notifier has no meeting marked as ended, so the card has to show this one as running.
    MeetingStatusNotifier notifier;
    MeetingCardBubble card(message, render::ContentInputs{}, notifier);
    EXPECT_EQ(card.meetingId(), meetingId);
    EXPECT_FALSE(card.ended());
    EXPECT_EQ(card.titleText(), "分享会");
    EXPECT_EQ(card.inviteText(), "爱丽丝邀请你加入会议");
    EXPECT_EQ(card.actionText(), "立即加入");
}

TEST_F(MeetingShareTest, NoChoiceOrAChoiceWithoutAnIdSendsNothing) {
    // Backing out of the real picker.
    useRealPicker();
    chat::ForwardPickerPage* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    picker->goBack();
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
    // Absence cannot be waited for, so the loop runs a little longer to let a late frame or toast
    // appear.
    pump(50);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(shownToastText(), QString());

    // A picker answering with maps that name no conversation.
    render::PageFactories pages = savedPages;
    pages.conversationPicker = scriptedPicker;
    render::setPageFactories(pages);
    // One choice has no id, one an empty id and one the number 42, which is not a string. All
    // three must count as no conversation.
    for (const QJsonObject& choice :
         {QJsonObject{{"name", "鲍勃"}}, QJsonObject{{"id", ""}}, QJsonObject{{"id", 42}}}) {
        scriptedChoice() = choice;
        page->shareMeeting();
        pump(50);
        EXPECT_TRUE(shared.isEmpty()) << QJsonDocument(choice).toJson().toStdString();
        EXPECT_EQ(shownToastText(), QString());
    }
    scriptedChoice().reset();

    // Without a meeting there is nothing to share.
    scriptedChoice() = QJsonObject{{"id", direct}};
    // The scripted choice is valid this time, so the emptied state is the one reason left for
    // sending nothing.
    state.reset();
    page->shareMeeting();
    pump(50);
    EXPECT_TRUE(shared.isEmpty());
    scriptedChoice().reset();
}

}  // namespace
}  // namespace zelvora::test
