// Meeting cards: their texts, running or ended from creation, one status check
// per meeting, the end of a meeting reaching every card of it through the
// sync layer, taps, looks, a card in a real chat page joining its meeting, and
// the chat list's preview of a card following its meeting's end.
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "chat/list/message_list_area.h"
#include "chat/list/message_list_view.h"
#include "chat/page/chat_page.h"
#include "conversations/chat_list.h"
#include "conversations/chat_list_page.h"
#include "conversations/conversation_list_model.h"
#include "conversations/conversation_list_view.h"
#include "meeting_fixture.h"
#include "meetings/meeting_card_bubble.h"
#include "meetings/meeting_floating.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_status_notifier.h"
#include "meetings/meetings_install.h"
#include "messaging/chat_message_state.h"
#include "platform/preferences.h"
#include "render/meeting_state.h"
#include "render/message_bubble.h"
#include "render/message_content_builder.h"
#include "render/render_metrics.h"
#include "sync/sync_hooks.h"
#include "ui/chat_page_factory.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/toast_view.h"
#include "ui/tokens.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// Checks meeting cards, which are chat messages of content type 16 whose content is a JSON string,
// first as bare bubbles and then inside a real chat page and chat list. The fixture owns one
// MeetingStatusNotifier and registers it as the sync layer's meeting hook before the session is
// made. The end of a meeting therefore travels from the test server through the socket and the
// hook to the notifier, which tells the subscribed cards and, once wired, the chat list. Joins go
// through a replaced join environment into the process-wide MeetingState, and floating-window
// requests are counted. Whatever is process-wide is saved or reset around each test, so the order
// of set-up and tear-down matters.
QString compactJson(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// An object is stored as a compact JSON string, the form a real message carries; any other value
// goes in as it is, and an undefined one leaves the key out. A null sender omits "senderName",
// while an empty but non-null sender is stored as an empty name.
QJsonObject cardMessage(const QJsonValue& content, const QString& sender = QStringLiteral("鲍勃")) {
    QJsonObject m{{"id", "m-card"}, {"contentType", 16}};
    if (!sender.isNull()) m.insert("senderName", sender);
    if (content.isObject())
        m.insert("content", compactJson(content.toObject()));
    else if (!content.isUndefined())
        m.insert("content", content);
    return m;
}

// Sets just whose message it is; the other inputs keep their defaults.
render::ContentInputs cardInputs(bool isMe) {
    render::ContentInputs in;
    in.isMe = isMe;
    return in;
}

TEST(MeetingCardTexts, WhoInvitesToWhoseMeeting) {
    struct Case {
        QString sender, creator, line;
    };
    // The creator is named only when known and different from the sender: 鲍勃 with creator 鲍勃 or
    // with none gives the short line, with 爱丽丝 the long one. An empty sender becomes 有人, and
    // markup in a name is left as typed.
    const Case cases[] = {
        {"鲍勃", "鲍勃", "鲍勃邀请你加入会议"},
        {"鲍勃", "爱丽丝", "鲍勃邀请你加入爱丽丝发起的会议"},
        {"鲍勃", "", "鲍勃邀请你加入会议"},
        {"", "", "有人邀请你加入会议"},
        {"", "爱丽丝", "有人邀请你加入爱丽丝发起的会议"},
        {"<b>鲍勃</b>", "<b>鲍勃</b>", "<b>鲍勃</b>邀请你加入会议"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cardInviteText(c.sender, c.creator), c.line)
            << c.sender.toStdString() << " / " << c.creator.toStdString();
}

TEST(MeetingCardTexts, ContentIsReadFromContentThenTextAndOnlyAsAnObject) {
    const QJsonObject data{{"meetingId", "mt-1"}, {"status", "active"}};
    struct Case {
        const char* what;
        QJsonObject message;
        QJsonObject expected;
    };
    // Text that isn't JSON, a list and a bare number all give an empty object, so a card can read
    // its fields without checking the type first. In the third case "text" holds "{}", which would
    // give an empty result if it were preferred to "content".
    const Case cases[] = {
        {"content", {{"content", compactJson(data)}}, data},
        {"text when no content", {{"text", compactJson(data)}}, data},
        {"content before text", {{"content", compactJson(data)}, {"text", "{}"}}, data},
        {"neither", QJsonObject{}, QJsonObject{}},
        {"not JSON", {{"content", "会议 mt-1"}}, QJsonObject{}},
        {"a list", {{"content", "[1,2]"}}, QJsonObject{}},
        {"a number", {{"content", "7"}}, QJsonObject{}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCardContent(c.message), c.expected) << c.what;
}

// Runs the cards against the test server as alice, with bob's client at hand for meetings she
// didn't create. The chat page and the bubble body are set up by the tests that need them, but
// taken down here.
class MeetingCardTest : public MeetingFixture {
protected:
    void SetUp() override {
        // The session's sync layer takes the frames and the hooks registered
        // when it is made.
        registerMeetingFrames();
        // The registered hooks are shared by the whole process, so the earlier one is kept and put
        // back in TearDown.
        savedHook = sync::SyncHooks::registered().meetingStatus;
        registerMeetingStatusHook(notifier);
        MeetingFixture::SetUp();
        // The join environment is process-wide too; a copy is kept before its two functions are
        // replaced by ones that look up this fixture's client and user.
        savedEnv = meetingJoinEnvironment();
        meetingJoinEnvironment().api = [this]() -> ApiClient& { return *api; };
        meetingJoinEnvironment().myUserId = [this] { return alice; };
        // MeetingState is a singleton, so a meeting left over from an earlier test would otherwise
        // look like a join made by this one.
        MeetingState::instance().reset();
        opens = 0;
        // MeetingFloating outlives the fixture and the lambda captures this, so the connection is
        // kept for TearDown to cut.
        openConnection = QObject::connect(&MeetingFloating::instance(),
                                          &MeetingFloating::openRequested, [this] { ++opens; });
        window.resize(500, 700);
        window.show();
    }
    // The page goes before MeetingFixture::TearDown because it was built on the session's sync
    // object; as a child of window it would otherwise live until the members are destroyed. The
    // body for type 16 is unregistered because it was registered with this fixture's notifier. The
    // saved hook returns last, after the base class has finished.
    void TearDown() override {
        QObject::disconnect(openConnection);
        dismissToast();
        delete page;
        page = nullptr;
        render::MessageContentBuilder::instance().unregisterBody(16);
        MeetingState::instance().reset();
        meetingJoinEnvironment() = savedEnv;
        MeetingFixture::TearDown();
        sync::SyncHooks::registered().meetingStatus = savedHook;
    }

    // Detail requests ("GET /api/meeting/{id}") the server answered so far.
    int detailRequests() const {
        // Picks out detail requests by exclusion: "/api/meeting/mt-1" counts, while the same path
        // ending in "/history", "/participants" or "/chat-history" doesn't. A new GET route below
        // a meeting would need its own exclusion here.
        int n = 0;
        for (const RecordedRequest& r : meetingRequests())
            if (r.method == "GET" && !r.path.endsWith("/history") &&
                !r.path.endsWith("/participants") && !r.path.endsWith("/chat-history"))
                ++n;
        return n;
    }
    int joinRequests() const {
        int n = 0;
        for (const RecordedRequest& r : meetingRequests())
            if (r.method == "POST" && r.path.endsWith("/join")) ++n;
        return n;
    }
    // Builds a card the way a received message would, on the shared notifier. Whether it
    // subscribes and asks for the status is decided in the constructor, so notifier.markEnded()
    // has to come before this call to matter.
    std::unique_ptr<MeetingCardBubble> makeCard(const QJsonValue& content, bool isMe = false,
                                                const QString& sender = QStringLiteral("鲍勃")) {
        return std::make_unique<MeetingCardBubble>(cardMessage(content, sender), cardInputs(isMe),
                                                   notifier);
    }

    MeetingStatusNotifier notifier;
    std::shared_ptr<sync::MeetingStatusHooks> savedHook;
    MeetingJoinEnvironment savedEnv;
    QWidget window;
    // Made by the tests that need a chat page, with window as its parent; TearDown deletes it and
    // copes with null.
    chat::ChatPage* page = nullptr;
    int opens = 0;
    QMetaObject::Connection openConnection;
};

TEST_F(MeetingCardTest, RunningOrEndedFromCreationWithAStatusCheckOnlyForARunningMeeting) {
    // The running case needs a meeting the server knows, since its status check is a real request;
    // the other cases use made-up ids because they must not ask at all.
    const QJsonObject created = createAsAlice("周会");
    const QString running = created.value("id").toString();
    const QString code = created.value("meetingCode").toString();
    ASSERT_FALSE(running.isEmpty());
    notifier.markEnded("mt-gone");
    struct Case {
        const char* what;
        QJsonValue content;
        bool ended;
        bool checks;  // subscribed and asking the server
        QString title;
        QString codeLine;
        QString invite;
    };
    // A card starts as running only if its status is exactly the string "active" and the notifier
    // hasn't heard of its end; a missing status, "ended" or the number 1 all mean ended. Checking
    // also needs an id, so the active card without one runs but stays unsubscribed.
    const Case cases[] = {
        {"no status: ended, never asked",
         QJsonObject{{"meetingId", "mt-x"}, {"title", "周会"}, {"meetingCode", "123456"}}, true,
         false, "周会", "会议码: 123456", "鲍勃邀请你加入会议"},
        {"active but already ended",
         QJsonObject{{"meetingId", "mt-gone"}, {"status", "active"}, {"creatorName", "爱丽丝"}},
         true, false, "未命名会议", "", "鲍勃邀请你加入爱丽丝发起的会议"},
        {"active without an id: running, never asked",
         QJsonObject{{"status", "active"}, {"title", "无号"}, {"meetingCode", ""}}, false, false,
         "无号", "", "鲍勃邀请你加入会议"},
        {"another status", QJsonObject{{"meetingId", "mt-y"}, {"status", "ended"}}, true, false,
         "未命名会议", "", "鲍勃邀请你加入会议"},
        {"a number as status", QJsonObject{{"meetingId", "mt-z"}, {"status", 1}}, true, false,
         "未命名会议", "", "鲍勃邀请你加入会议"},
        {"not JSON", QJsonValue("会议"), true, false, "未命名会议", "", "鲍勃邀请你加入会议"},
        {"markup stays text",
         QJsonObject{{"meetingId", "mt-gone"}, {"status", "active"}, {"title", "<b>周会</b>"}},
         true, false, "<b>周会</b>", "", "鲍勃邀请你加入会议"},
        {"running",
         QJsonObject{{"meetingId", running},
                     {"status", "active"},
                     {"title", "周会"},
                     {"creatorName", "鲍勃"},
                     {"meetingCode", code}},
         false, true, "周会", "会议码: " + code, "鲍勃邀请你加入会议"},
    };
    // Keeps every card alive to the end, so their subscriptions still stand when the answer
    // arrives. The running case is last in the table, which is why cards.back() is that card.
    std::vector<std::unique_ptr<MeetingCardBubble>> cards;
    for (const Case& c : cases) {
        auto card = makeCard(c.content);
        EXPECT_EQ(card->ended(), c.ended) << c.what;
        EXPECT_EQ(card->subscribed(), c.checks) << c.what;
        // A fresh status check is recorded per meeting id, so this shows whether creating the card
        // started one.
        EXPECT_EQ(notifier.statusCheckFresh(card->meetingId()), c.checks) << c.what;
        EXPECT_EQ(card->titleText(), c.title) << c.what;
        EXPECT_EQ(card->codeLine(), c.codeLine) << c.what;
        EXPECT_EQ(card->inviteText(), c.invite) << c.what;
        EXPECT_EQ(card->statusText(), c.ended ? "会议已结束" : "会议中") << c.what;
        EXPECT_EQ(card->actionText(), c.ended ? "会议已结束" : "立即加入") << c.what;
        cards.push_back(std::move(card));
    }
    // Only the running card asked; its answer (status 0) keeps it running.
    ASSERT_TRUE(waitUntil([&] { return detailRequests() == 1; })) << detailRequests();
    // Leaves time for an unwanted second request or a late change before the state and the count
    // are checked again.
    pump(50);
    EXPECT_FALSE(cards.back()->ended());
    EXPECT_EQ(detailRequests(), 1);
}

TEST_F(MeetingCardTest, OneEndOfAMeetingEndsEveryCardOfItAfterOneStatusCheck) {
    // The socket must be up before the meeting ends, as the cards learn of the end through it.
    connectAndSettle();
    const QString id = createAsAlice("周会").value("id").toString();
    const QJsonObject content{{"meetingId", id}, {"status", "active"}, {"title", "周会"}};
    auto first = makeCard(content);
    auto second = makeCard(content, true);
    auto discarded = makeCard(content);
    // The spies start after creation, so the counts below cover just the changes that follow.
    QSignalSpy firstChanged(first.get(), &MeetingCardBubble::changed);
    QSignalSpy secondChanged(second.get(), &MeetingCardBubble::changed);
    EXPECT_TRUE(first->subscribed() && second->subscribed() && discarded->subscribed());
    // Three cards of the same meeting share one status check: the first asks and the other two
    // find it fresh.
    ASSERT_TRUE(waitUntil([&] { return detailRequests() == 1; }));
    // This card goes away while subscribed, so the notifier must cope with a card that no longer
    // exists when the end arrives.
    discarded.reset();

    // The creator ends it: the server's "meeting_ended" comes through the socket.
    await(MeetingService(*api).endMeeting(id));
    ASSERT_TRUE(waitUntil([&] { return first->ended() && second->ended(); }))
        << "the cards never heard of the end";
    EXPECT_TRUE(notifier.isEnded(id));
    // Exactly one signal per card: the end is reported once, and the earlier "still running"
    // answer caused no change.
    EXPECT_EQ(firstChanged.count(), 1);
    EXPECT_EQ(secondChanged.count(), 1);
    // An ended card drops its subscription, because nothing more can happen to its meeting.
    EXPECT_FALSE(first->subscribed());
    EXPECT_FALSE(second->subscribed());
    EXPECT_EQ(first->actionText(), "会议已结束");
    // A card made now is ended at once and asks nothing.
    auto later = makeCard(content);
    EXPECT_TRUE(later->ended());
    EXPECT_FALSE(later->subscribed());
    pump(50);
    EXPECT_EQ(detailRequests(), 1);
}

TEST_F(MeetingCardTest, TapsJoinRunningCardsAndSayWhenAMeetingEnded) {
    render::ContentContext context;
    context.widget = &window;
    // The hit expected from any point on the card: the body as a whole, with no separate target
    // for the button.
    const render::ContentHit tap{render::ContentHit::Kind::body, {}, 0};

    // Ended: the toast, and no request.
    auto ended = makeCard(QJsonObject{{"meetingId", "mt-old"}, {"status", "ended"}});
    // The card has no size until it is laid out, so the layout comes before the hit test and the
    // tap.
    ended->layout(400);
    EXPECT_EQ(ended->hitTest(QPointF(5, 5)), tap);
    ended->activate(tap, context);
    EXPECT_EQ(shownToastText(), "会议已结束");
    // Removed so that the check for an empty toast after the next tap can't see this one.
    dismissToast();
    // Running without an id: the whole card is a target, but a tap does nothing.
    auto nameless = makeCard(QJsonObject{{"status", "active"}});
    nameless->layout(400);
    EXPECT_EQ(nameless->hitTest(QPointF(5, 5)), tap);
    nameless->activate(tap, context);
    // Gives a request or a toast time to appear before their absence is checked.
    pump(50);
    EXPECT_EQ(shownToastText(), QString());
    EXPECT_EQ(joinRequests(), 0);
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);

    // Running: the join, as alice, enters bob's meeting.
    MeetingService bobs(*bobApi);
    // Bob creates the meeting, so alice joins as a guest and not as its creator. The service
    // returns the whole answer, with the meeting under "data".
    const QJsonObject answer = await(bobs.createMeeting(QStringLiteral("鲍勃的会"), 0));
    const QString id = answer.value("data").toObject().value("id").toString();
    ASSERT_FALSE(id.isEmpty());
    auto running = makeCard(QJsonObject{{"meetingId", id}, {"status", "active"}});
    running->layout(400);
    running->activate(tap, context);
    ASSERT_TRUE(waitUntil([&] { return MeetingState::instance().currentMeeting().has_value(); }))
        << "the tap never joined";
    EXPECT_EQ(MeetingState::instance().currentMeeting()->id, id);
    // One tap gives one join request and one request to open the floating window.
    EXPECT_EQ(joinRequests(), 1);
    EXPECT_EQ(opens, 1);
}

TEST_F(MeetingCardTest, TwoHundredTwentyWideAndBlueWithWhiteTextWhenOwn) {
    // The title is far too long for the card, which must not make it wider. The meeting is marked
    // ended below, so neither card asks the server.
    const QJsonObject content{{"meetingId", "mt-gone"},
                              {"status", "active"},
                              {"title", "一个名字很长很长很长很长很长很长很长很长的会议"},
                              {"meetingCode", "123456"}};
    notifier.markEnded("mt-gone");
    for (const bool own : {true, false}) {
        auto card = makeCard(content, own);
        const QSizeF wide = card->layout(1000);
        // 1000 is more than the card wants, so it takes its own width of 220 scaled and rounded
        // down; offered 150, it takes the 150.
        EXPECT_EQ(wide.width(), std::floor(scaledWidth(220))) << own;
        EXPECT_GT(wide.height(), scaledWidth(40)) << own;
        EXPECT_EQ(card->layout(150).width(), 150) << own;
        // Laid out wide again, because the layout at 150 just before would otherwise be the one
        // painted.
        const QSizeF size = card->layout(1000);
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            card->paint(p, QPointF(0, 0), {});
        }
        // Inside the right padding, away from every text.
        const QColor fill = image.pixelColor(int(size.width()) - 5, int(size.height() / 2));
        EXPECT_EQ(fill, own ? render::accentBlue() : QColor(0xF2, 0xF3, 0xF5)) << own;
        // The texts right of the (white-glyph) tile: white on the blue card only.
        bool white = false;
        // Needs an exactly white pixel and stops at the first one. The grey card's fill is F2F3F5,
        // so its background can't be taken for white text.
        for (int y = 0; y < image.height() && !white; ++y)
            for (int x = int(scaledWidth(60)); x < image.width() && !white; ++x)
                white = image.pixelColor(x, y) == QColor(Qt::white);
        EXPECT_EQ(white, own) << own;
        // One element for the keyboard and the screen reader.
        ASSERT_EQ(card->elements().size(), 1);
        EXPECT_EQ(card->elements()[0].name, "会议已结束");
        EXPECT_TRUE(card->accessibleText().contains("会议码: 123456"));
    }
}

TEST_F(MeetingCardTest, ACardInARealChatPageJoinsOnATap) {
    // Registered before the page exists, so the page's bubbles are built with the card body on
    // this fixture's notifier; TearDown unregisters it.
    registerMeetingCardBody(render::MessageContentBuilder::instance(), notifier);
    // Alice's own store is opened before the socket connects, so what arrives has a place to go.
    await(db->switchUser(alice));
    connectAndSettle();
    MeetingService bobs(*bobApi);
    const QJsonObject created = await(bobs.createMeeting(QStringLiteral("项目会"), 0));
    const QJsonObject data = created.value("data").toObject();
    const QString id = data.value("id").toString();
    ASSERT_FALSE(id.isEmpty());
    // The same fields a shared card carries, with the meeting's real id and code, so the tap can
    // lead to a real join.
    const QJsonObject content{{"meetingId", id},
                              {"title", "项目会"},
                              {"creatorName", "鲍勃"},
                              {"meetingCode", data.value("meetingCode").toString()},
                              {"status", "active"}};
    const QJsonObject stored = server->addMessage(direct, bob, compactJson(content), 16);
    const QString messageId = stored.value("id").toString();
    ASSERT_FALSE(messageId.isEmpty());

    ui::ChatRouteArgs args;
    args.conversation =
        QJsonObject{{"id", direct}, {"type", 0}, {"peerId", bob}, {"name", QStringLiteral("鲍勃")}};
    // The layout gives the page the window's full size; without it the list would have no proper
    // area to show rows in.
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    page = new chat::ChatPage(*sync, args, &window);
    column->addWidget(page);
    ASSERT_TRUE(waitUntil([&] { return !page->chatState()->isInitialLoading(); }));
    render::MessageBubble* bubble = nullptr;
    // Rows appear and get their bubbles over time, so the search is repeated until the message's
    // row has one; a row without a bubble counts as not there yet.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& row : page->listView()->area()->rows())
            if (row.messageId == messageId && row.bubble) bubble = row.bubble;
        return bubble != nullptr;
    })) << "the card's row never showed";
    EXPECT_TRUE(bubble->shownText().contains("项目会")) << bubble->shownText().toStdString();
    EXPECT_TRUE(bubble->shownText().contains("会议中")) << bubble->shownText().toStdString();
    // Asks for at least one check and not exactly one, as this test is about the tap and not about
    // how often the status is read.
    ASSERT_TRUE(waitUntil([&] { return detailRequests() >= 1; }));

    // A real mouse click in the middle of the content, so the way from the bubble's event handling
    // to the card's activate() is covered as well.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->contentRect().center());
    ASSERT_TRUE(waitUntil([&] { return MeetingState::instance().currentMeeting().has_value(); }))
        << "the tap never joined";
    EXPECT_EQ(MeetingState::instance().currentMeeting()->id, id);
    // Bob created the meeting, so alice must come in as an ordinary participant.
    EXPECT_FALSE(MeetingState::instance().currentMeeting()->isCreator);
    EXPECT_EQ(joinRequests(), 1);
    EXPECT_EQ(opens, 1);
}

TEST_F(MeetingCardTest, CardsReadBackFromTheStoreStillNameWhoSharedThem) {
    registerMeetingCardBody(render::MessageContentBuilder::instance(), notifier);
    await(db->switchUser(alice));
    connectAndSettle();
    // The user's own name, as the login keeps it.
    Preferences::instance().setValue(QStringLiteral("displayName"), QStringLiteral("爱丽丝"));
    // The preferences are process-wide, so the name is removed again even when an ASSERT leaves
    // the test early.
    const auto forgetName =
        qScopeGuard([] { Preferences::instance().remove(QStringLiteral("displayName")); });

    // bob's card of his own meeting, and alice's card of his meeting (shared
    // by her through the server): both come through alice's socket into her store.
    MeetingService bobs(*bobApi);
    const QJsonObject created = await(bobs.createMeeting(QStringLiteral("项目会"), 0));
    const QString bobsMeeting = created.value("data").toObject().value("id").toString();
    ASSERT_FALSE(bobsMeeting.isEmpty());
    const QJsonObject bobsCard{{"meetingId", bobsMeeting},
                               {"title", "项目会"},
                               {"creatorName", "鲍勃"},
                               {"status", "active"}};
    const QJsonObject fromBob = server->addMessage(direct, bob, compactJson(bobsCard), 16);
    // The server adds the sender's name to the message it hands out. This makes sure the name was
    // there at first, so a missing one later would have been lost on the way through the store.
    ASSERT_EQ(fromBob.value("senderName").toString(), "鲍勃");
    ASSERT_GT(server->pushToUser(alice, QJsonObject{{"type", "new_message"}, {"data", fromBob}}),
              0);
    const QString alicesMeeting = createAsAlice("周会").value("id").toString();
    ASSERT_FALSE(alicesMeeting.isEmpty());
    // Alice shares through the socket, so the server makes this card itself, unlike bob's, which
    // the test writes and pushes.
    ws->send(QJsonObject{
        {"type", "meeting_share"}, {"meetingId", alicesMeeting}, {"toConversationId", direct}});
    // Reads up to 20 messages straight from the store, without a chat page in between.
    const auto stored = [&] { return await(db->messages().loadMessagesPage(direct, 20)); };
    // Both cards must be stored before the restart, since the chat is read back from the store
    // afterwards.
    ASSERT_TRUE(waitUntil([&] {
        int cards = 0;
        for (const store::Message& m : stored()) cards += m.contentType == 16 ? 1 : 0;
        return cards == 2;
    })) << "the two cards never reached the store";

    // A restart: no socket, the store's file opened again, the chat read from it.
    dropSocket();
    await(db->closeForLogout());
    await(db->switchUser(alice));
    renewSocket();
    ui::ChatRouteArgs args;
    // As the chat list opens it: the peer's remark is the title, not their name.
    args.conversation = QJsonObject{{"id", direct},          {"type", 0},
                                    {"peerUserId", bob},     {"peerUserName", "鲍勃"},
                                    {"peer_remark", "小鲍"}, {"name", "小鲍"}};
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    page = new chat::ChatPage(*sync, args, &window);
    column->addWidget(page);
    struct Case {
        const char* what;
        QString meetingId;
        QString invite;
    };
    // In both cases the sharer is also the creator, so the short line is expected. A card that
    // took the chat's title for the sender would say 小鲍 and fail.
    const Case cases[] = {
        {"bob's card of his meeting", bobsMeeting, "鲍勃邀请你加入会议"},
        {"alice's own card of her meeting", alicesMeeting, "爱丽丝邀请你加入会议"},
    };
    for (const Case& c : cases) {
        QString shown;
        // The message is found by the meeting id inside its content, because the id of the card
        // shared through the socket isn't known here. The message's own id then leads to the row
        // and its bubble.
        ASSERT_TRUE(waitUntil([&] {
            for (int i = 0; i < page->chatState()->messages().size(); ++i) {
                const store::Message& m = page->chatState()->messages().at(i);
                if (m.contentType != 16 || !m.content.contains(c.meetingId)) continue;
                for (const auto& row : page->listView()->area()->rows())
                    if (row.messageId == m.id && row.bubble) shown = row.bubble->shownText();
            }
            return !shown.isEmpty();
        })) << c.what
            << ": the card's row never showed";
        EXPECT_TRUE(shown.contains(c.invite)) << c.what << ": " << shown.toStdString();
        // 有人 is what the invitation falls back to without a sender name, so finding it means the
        // name was lost.
        EXPECT_FALSE(shown.contains("有人")) << c.what << ": " << shown.toStdString();
    }
}

// The chat list's previews follow the same end: the rows whose last message
// is a card of the meeting that ended are drawn again, no other row.
TEST_F(MeetingCardTest, AnEndedMeetingRedrawsOnlyTheChatListRowsShowingItsCard) {
    // As the home shell wires the previews to the notifier.
    render::setEndedMeetingLookup([this](const QString& id) { return notifier.isEnded(id); });
    // The wiring has two halves: the lookup says whether a meeting has ended when a preview is
    // made, and this connection announces an end that happens later. Without it the list would
    // keep the old preview until something else redrew the row.
    const QMetaObject::Connection forwarding = forwardEndedMeetings(notifier);
    // The lookup captures this, so both halves are undone on every way out, a failed ASSERT
    // included. The list is declared later and so destroyed earlier, which keeps the lookup in
    // place as long as the list exists.
    const auto unwire = qScopeGuard([&] {
        QObject::disconnect(forwarding);
        render::setEndedMeetingLookup({});
    });
    await(db->switchUser(alice));
    // Alice creates this one because she is the one who ends it; bob's meeting keeps running for
    // comparison.
    const QString ending = createAsAlice("周会").value("id").toString();
    ASSERT_FALSE(ending.isEmpty());
    const QJsonObject bobs =
        await(MeetingService(*bobApi).createMeeting(QStringLiteral("鲍勃的会"), 0));
    const QString running = bobs.value("data").toObject().value("id").toString();
    ASSERT_FALSE(running.isEmpty());
    // Each card says "active" in its content, so a preview that reads 会议已结束 can only have taken it
    // from the lookup.
    const auto card = [](const QString& id, const QString& title) {
        return compactJson(QJsonObject{
            {"meetingId", id}, {"title", title}, {"creatorName", "爱丽丝"}, {"status", "active"}});
    };
    const QString dave = server->addUser("dave", "secret-pass", QStringLiteral("戴夫"));
    const QString withCarol = server->addFriendship(alice, carol);
    const QString withDave = server->addFriendship(alice, dave);
    // bob's chat ends on a card of the meeting that ends; carol's on a card
    // of another one; dave's had a card of it, but a text came after.
    ASSERT_FALSE(server->addMessage(direct, bob, card(ending, "周会"), 16).isEmpty());
    ASSERT_FALSE(server->addMessage(withCarol, carol, card(running, "鲍勃的会"), 16).isEmpty());
    ASSERT_FALSE(server->addMessage(withDave, dave, card(ending, "周会"), 16).isEmpty());
    ASSERT_FALSE(server->addMessage(withDave, dave, QStringLiteral("收到"), 0).isEmpty());
    connectAndSettle();

    // Held by a unique_ptr although window is the parent: the list is then destroyed at the end of
    // the test, before the fixture takes down the sync object it uses.
    const std::unique_ptr<conversations::ChatListPage> list(
        new conversations::ChatListPage(*sync, &window));
    list->setGeometry(0, 0, 400, 700);
    list->show();
    conversations::ConversationListModel& model = list->listModel();
    conversations::ConversationListView& view = *list->listView();
    // Asks the model for the text, which tells a wrong preview apart from a right one that wasn't
    // repainted.
    const auto shownPreview = [&](const QString& id) {
        return model.data(model.index(model.indexOfId(id)), Qt::DisplayRole).toString();
    };
    // Crops the row out of a picture of the viewport, because visualRect() gives viewport
    // coordinates. Taking the picture also paints the rows, which is why the layout counter is
    // read after the last look.
    const auto drawnRow = [&](const QString& id) {
        const QRect r = view.visualRect(model.index(model.indexOfId(id)));
        return view.viewport()->grab().toImage().copy(r);
    };
    const QStringList ids{direct, withCarol, withDave};
    // indexOfId() is negative while a chat is missing, so its rows are looked up only after all
    // three are there.
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& id : ids)
            if (model.indexOfId(id) < 0) return false;
        return shownPreview(direct).contains("[会议中]");
    })) << "the three chats never showed ("
        << model.conversationCount() << " rows)";
    EXPECT_TRUE(shownPreview(withCarol).contains("[会议中]"));
    EXPECT_TRUE(shownPreview(withDave).contains("收到"));

    // The rows drawn once they have settled (pictures and times arriving
    // late on a busy machine): two looks 300 ms apart alike, within 10 s.
    QHash<QString, QImage> before;
    // The deadline ends the loop even if the rows never come to rest, and the test then goes on
    // with the latest look.
    QDeadlineTimer settleBy(10000);
    for (bool settled = false; !settled && !settleBy.hasExpired();) {
        QHash<QString, QImage> first;
        for (const QString& id : ids) first.insert(id, drawnRow(id));
        pump(300);
        // Overwritten in each round, so "before" ends up holding the newest pictures, the ones
        // compared after the meeting has ended.
        for (const QString& id : ids) before.insert(id, drawnRow(id));
        settled = first == before;
    }
    auto* delegate = qobject_cast<conversations::ConversationItemDelegate*>(view.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // The starting value for counting how many rows are laid out again because of the end.
    const qint64 layouts = delegate->rowLayouts();
    // Both spies start after the rows have settled, so changes from loading aren't counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // alice ends her meeting: the server's "meeting_ended" comes through her socket.
    await(MeetingService(*api).endMeeting(ending));
    ASSERT_TRUE(waitUntil([&] { return notifier.isEnded(ending); }))
        << "the notifier never heard of the end";
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); })) << "the list was never told";
    // Time for a second, unwanted change to show up before the count is taken.
    pump(50);

    // The signal's arguments are the first index, the last index and the roles. The first and last
    // index must both be bob's row, so the change covers that row alone.
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex told = changed.at(0).at(0).value<QModelIndex>();
    EXPECT_EQ(told.row(), model.indexOfId(direct));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), told.row());
    EXPECT_TRUE(changed.at(0).at(2).value<QList<int>>().contains(Qt::DisplayRole));
    // A reset would also bring the new text, but by drawing every row again.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_TRUE(shownPreview(direct).contains("[会议已结束]"))
        << shownPreview(direct).toStdString();
    EXPECT_TRUE(shownPreview(withCarol).contains("[会议中]"));

    // What is on the screen: bob's row drawn anew, the others as they were.
    QHash<QString, QImage> after;
    for (const QString& id : ids) after.insert(id, drawnRow(id));
    // The new text in the model isn't enough; the picture of the row must differ as well.
    EXPECT_NE(after.value(direct), before.value(direct)) << "bob's row still shows 会议中";
    EXPECT_EQ(after.value(withCarol), before.value(withCarol));
    EXPECT_EQ(after.value(withDave), before.value(withDave));
    // Exactly one more row layout than before the end, although all three rows were just painted
    // again: the two untouched rows needed no new layout.
    EXPECT_EQ(delegate->rowLayouts() - layouts, 1);
}

}  // namespace
}  // namespace zelvora::test
