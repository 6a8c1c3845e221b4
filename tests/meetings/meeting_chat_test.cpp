// The in-room chat: messages read from history rows and frames, the chat
// service between two real clients over the devserver (history, relays,
// frames that are not for it, a message said while the history loads), and
// the chat panel offscreen (count, empty state, rows, input, keyboard and
// screen reader).
#include <QAccessible>
#include <QAccessibleTableCellInterface>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "meetings/meeting_chat_list.h"
#include "meetings/meeting_chat_sheet.h"
#include "room_client_fixture.h"
#include "support/accessibility_check.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// Builds a complete, valid frame with all six keys, so a test gets a malformed one by removing or
// overwriting a single key. The default name is the one the tests also expect on messages that bob
// really sends.
QJsonObject chatFrame(const QString& meetingId, const QString& senderId, const QString& content,
                      qint64 ts, const QString& name = QStringLiteral("鲍勃")) {
    return QJsonObject{{"type", "meeting_chat"}, {"meetingId", meetingId}, {"senderId", senderId},
                       {"senderName", name},     {"content", content},     {"timestamp", ts}};
}

// The order and any doubles are kept, so comparing the result with a QStringList checks the order
// and the count as well as the texts.
QStringList contentsOf(const QList<MeetingChatMessage>& list) {
    QStringList out;
    for (const MeetingChatMessage& m : list) out.append(m.content);
    return out;
}

// Pins down the reader's rule: a key that is absent or null gets its default, but a key of the
// wrong type makes the whole row unreadable.
TEST(MeetingChatMessageRead, KeysDefaultsAndWrongTypes) {
    struct Case {
        const char* what;
        QJsonObject row;
        bool kept;
        MeetingChatMessage expected;
    };
    // The timestamp is a JSON number, that is a double. 1700000000123 is far below 2^53, so it
    // comes back exactly.
    const QJsonObject full{{"meetingId", "m1"},
                           {"senderId", "u1"},
                           {"senderName", "Ann"},
                           {"content", "hi"},
                           {"timestamp", 1'700'000'000'123.0}};
    // Works on a copy of the full row, where insert replaces the old value. Each case therefore
    // differs from a good row in one key only.
    auto with = [&](const char* key, const QJsonValue& v) {
        QJsonObject o = full;
        o.insert(QLatin1String(key), v);
        return o;
    };
    const MeetingChatMessage ann{"u1", "Ann", "hi", 1'700'000'000'123};
    // Fractions are cut towards zero: 1234.99 gives 1234, and -5.5 gives -5 where rounding down
    // would give -6. The meeting id is not part of the result, yet a number there still rejects
    // the row. A row with no meeting id is accepted here, while the service ignores a live frame
    // without one.
    const Case cases[] = {
        {"all keys", full, true, ann},
        {"nothing", QJsonObject{}, true, MeetingChatMessage{"", "未知用户", "", 0}},
        {"null name", with("senderName", QJsonValue::Null), true,
         MeetingChatMessage{"u1", "未知用户", "hi", 1'700'000'000'123}},
        {"no meeting id", QJsonObject{{"senderId", "u1"}, {"content", "x"}}, true,
         MeetingChatMessage{"u1", "未知用户", "x", 0}},
        {"fraction cut", with("timestamp", 1234.99), true,
         MeetingChatMessage{"u1", "Ann", "hi", 1234}},
        {"negative cut towards zero", with("timestamp", -5.5), true,
         MeetingChatMessage{"u1", "Ann", "hi", -5}},
        {"numeric meeting id", with("meetingId", 7), false, {}},
        {"numeric sender", with("senderId", 7), false, {}},
        {"list as name", with("senderName", QJsonArray{"a"}), false, {}},
        {"object as content", with("content", QJsonObject{{"t", "x"}}), false, {}},
        {"text timestamp", with("timestamp", "1700000000000"), false, {}},
        {"boolean timestamp", with("timestamp", true), false, {}},
    };
    for (const Case& c : cases) {
        const std::optional<MeetingChatMessage> m = readMeetingChatMessage(c.row);
        // Stops the test on a mismatch, before the value is looked at. For cases that are not
        // kept, the expected message is empty and is not compared.
        ASSERT_EQ(m.has_value(), c.kept) << c.what;
        if (m) {
            EXPECT_EQ(*m, c.expected) << c.what;
        }
    }
}

TEST(MeetingChatTime, HoursAndMinutesOrNothing) {
    // The date and time are local, and the text is expected in local time too, so the check holds
    // in any time zone. The 30 seconds are dropped, not rounded up.
    const QDateTime local(QDate(2026, 3, 4), QTime(9, 5, 30));
    EXPECT_EQ(meetingChatTimeText(local.toMSecsSinceEpoch()), "09:05");
    // 0 is what the reader gives for a missing timestamp. It must show as no time at all, not as a
    // time on the first day of 1970.
    EXPECT_EQ(meetingChatTimeText(0), "");
}

class MeetingChatServiceTest : public RoomClientFixture {};

TEST_F(MeetingChatServiceTest, TwoClientsChatAndTheHistoryComesBackInOrder) {
    MeetingChatService& a = aliceRoom->chat;
    MeetingChatService& b = bobRoom->chat;
    a.start(meetingId);
    b.start(meetingId);
    // Both loads must be over before anyone speaks. A message said earlier could come in through
    // the history, and the test would no longer show that the relay works.
    ASSERT_TRUE(waitUntil([&] { return !a.historyLoading() && !b.historyLoading(); }))
        << "the history never came";
    EXPECT_TRUE(a.messages().isEmpty());

    // The service trims the ends before sending: the lists below hold the text without its spaces.
    b.sendMessage(meetingId, QStringLiteral("  你好  "));
    // Bob waits for his own message too. Waiting for both sides before alice answers also fixes
    // the order of the two messages.
    ASSERT_TRUE(waitUntil([&] { return a.messages().size() == 1 && b.messages().size() == 1; }))
        << "the relay never reached both";
    a.sendMessage(meetingId, QStringLiteral("hi\nthere"));
    ASSERT_TRUE(waitUntil([&] { return a.messages().size() == 2 && b.messages().size() == 2; }));
    // Whole messages are compared, including sender, name and timestamp, so both clients must end
    // up with the same record of each message.
    EXPECT_EQ(a.messages(), b.messages());
    EXPECT_EQ(contentsOf(a.messages()), (QStringList{"你好", "hi\nthere"}));
    EXPECT_EQ(a.messages().at(0).senderId, bob);
    EXPECT_EQ(a.messages().at(1).senderId, alice);
    EXPECT_EQ(a.messages().at(0).senderName, QStringLiteral("鲍勃"));
    EXPECT_GT(a.messages().at(0).timestamp, 0);
    // The exact comparison means the client sends just the type, the meeting and the text. Any
    // extra key, such as a sender id or a time, would fail it. The line break inside the text must
    // survive.
    const QList<QJsonObject> fromAlice = server->framesFromUser(alice, "meeting_chat");
    ASSERT_EQ(fromAlice.size(), 1);
    EXPECT_EQ(fromAlice.first(),
              (QJsonObject{
                  {"type", "meeting_chat"}, {"meetingId", meetingId}, {"content", "hi\nthere"}}));

    // The same meeting again keeps everything and asks for nothing.
    const qsizetype asked = requestsTo(historyPath()).size();
    a.start(meetingId);
    // A request that should not happen gives nothing to wait for, so a stray one gets a short time
    // to show up before the count is compared.
    pump(50);
    EXPECT_EQ(requestsTo(historyPath()).size(), asked);
    EXPECT_EQ(a.messages().size(), 2);

    // A client that comes later reads the same two from the history.
    MeetingSocket lateSocket;
    // This service has a socket of its own that is never joined to the room here, so its messages
    // can come only from the history. The socket is declared first and so outlives the service
    // that refers to it.
    MeetingChatService late(lateSocket, [this]() -> ApiClient& { return *bobGraph->api; });
    // Set up before start so that no signal is missed. The whole history must be announced with
    // one reset, not one for each row.
    QSignalSpy reset(&late, &MeetingChatService::messagesReset);
    late.start(meetingId);
    ASSERT_TRUE(waitUntil([&] { return !late.historyLoading(); }));
    EXPECT_EQ(late.messages(), a.messages());
    EXPECT_EQ(reset.count(), 1);
}

// Follows one service through three phases: not started, started and reset. Only the middle one
// may take messages, and then only well-formed chat frames that name this meeting.
TEST_F(MeetingChatServiceTest, OnlyTextsOfThisMeetingAfterStartAreTaken) {
    MeetingChatService& a = aliceRoom->chat;
    // Before start: ignored.
    int arrived = 0;
    // Counts every frame the socket hands out, whatever the service does with it. This lets the
    // test tell a frame that was ignored from one that has not come yet.
    QObject::connect(&aliceRoom->socket, &MeetingSocket::inRoomFrame, &a, [&] { ++arrived; });
    pushTo(alice, chatFrame(meetingId, bob, "early", 1));
    ASSERT_TRUE(waitUntil([&] { return arrived == 1; }));
    a.start(meetingId);
    ASSERT_TRUE(waitUntil([&] { return !a.historyLoading(); }));
    struct Case {
        const char* what;
        QJsonObject frame;
    };
    QJsonObject noMeeting = chatFrame(meetingId, bob, "no meeting", 2);
    noMeeting.remove("meetingId");
    // The key goes into the text, so if a bad frame were taken, the failure output would name the
    // key. In the content case the text itself is replaced by the list.
    auto with = [&](const char* key, const QJsonValue& v) {
        QJsonObject o = chatFrame(meetingId, bob, QStringLiteral("bad ") + key, 3);
        o.insert(QLatin1String(key), v);
        return o;
    };
    // Each frame breaks one condition: the meeting does not match or is missing, a key has the
    // wrong type, or the frame is not chat. The meeting id sent as a number has the same digits as
    // the real one and must still be refused.
    const Case ignored[] = {
        {"another meeting", chatFrame(QStringLiteral("other"), bob, "other", 4)},
        {"no meeting id", noMeeting},
        {"meeting id as number", with("meetingId", meetingId.toLongLong())},
        {"sender as number", with("senderId", 5)},
        {"name as object", with("senderName", QJsonObject{})},
        {"content as list", with("content", QJsonArray{"x"})},
        {"timestamp as text", with("timestamp", "6")},
        {"another type", QJsonObject{{"type", "raise_hand"}, {"meetingId", meetingId}}},
    };
    for (const Case& c : ignored) pushTo(alice, c.frame);
    // Absent optional keys are fine: "未知用户", no time.
    QJsonObject bare{{"type", "meeting_chat"}, {"meetingId", meetingId}, {"content", "bare"}};
    // Pushed last, so it also marks the end of the bad frames: any of those that had been taken
    // would stand in the list beside "bare".
    pushTo(alice, bare);
    ASSERT_TRUE(waitUntil([&] { return !a.messages().isEmpty(); })) << "nothing arrived";
    pump(50);
    ASSERT_EQ(contentsOf(a.messages()), QStringList{"bare"});
    EXPECT_EQ(a.messages().first().senderName, QStringLiteral("未知用户"));
    EXPECT_EQ(a.messages().first().timestamp, 0);

    // After reset: ignored, and the list is empty.
    a.reset();
    EXPECT_TRUE(a.messages().isEmpty());
    EXPECT_TRUE(a.meetingId().isEmpty());
    QSignalSpy appended(&a, &MeetingChatService::messagesAppended);
    // The counter has been running since before start and includes the ignored frames, so the next
    // wait is relative to its present value.
    const int before = arrived;
    pushTo(alice, chatFrame(meetingId, bob, "late", 7));
    // Waiting on the socket's count proves that the frame reached the client. Without it, the
    // empty list below could just mean that the frame was still on its way.
    ASSERT_TRUE(waitUntil([&] { return arrived == before + 1; }));
    EXPECT_EQ(appended.count(), 0);
    EXPECT_TRUE(a.messages().isEmpty());
}

// Whatever the history request returns, loading must end and live frames must be taken afterwards.
// Readable rows are kept even when others in the same answer are not.
TEST_F(MeetingChatServiceTest, AFailedOrOddHistoryStillListens) {
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        QStringList expected;  // after one relayed "live"
        const char* logged;    // part of the log line, or nullptr
    };
    // In the last case the first row has no name and is still good. The row with a numeric sender
    // and the bare string "text" are the two bad ones, which gives "2 of 4". Only malformed data
    // is logged by the service; an error status or a refusal leaves no line with its tag.
    const Case cases[] = {
        {"server error", 500, {}, {"live"}, nullptr},
        {"success false",
         200,
         R"({"success":false,"message":"no","data":null})",
         {"live"},
         nullptr},
        {"empty list", 200, R"({"success":true,"data":[]})", {"live"}, nullptr},
        {"data not a list",
         200,
         R"({"success":true,"data":{"a":1}})",
         {"live"},
         "[MeetingChatService] 加载聊天历史失败: "},
        {"one bad row among good ones",
         200,
         R"({"success":true,"data":[{"senderId":"u1","content":"one","timestamp":1},)"
         R"({"senderId":5,"content":"bad"},"text",)"
         R"({"senderId":"u2","senderName":"B","content":"two","timestamp":2}]})",
         {"one", "two", "live"},
         "[MeetingChatService] 加载聊天历史失败: 2 of 4 rows malformed"},
    };
    for (const Case& c : cases) {
        MeetingChatService& a = aliceRoom->chat;
        // All cases use the same meeting, and starting a meeting that is already running asks for
        // nothing. The reset makes each case load again and empties the list.
        a.reset();
        // Set before start, because it applies to the next request only. The server matches the
        // full path, hence the prefix in front of the client's path.
        server->failNextRequests(1, c.status, QStringLiteral("/appserver") + historyPath(), c.body);
        // The capture covers just the load and is closed before the live frame is pushed, so the
        // text checked below belongs to this case's history.
        testing::internal::CaptureStderr();
        a.start(meetingId);
        ASSERT_TRUE(waitUntil([&] { return !a.historyLoading(); })) << c.what;
        const std::string log = testing::internal::GetCapturedStderr();
        pushTo(alice, chatFrame(meetingId, bob, "live", 9));
        ASSERT_TRUE(waitUntil([&] { return contentsOf(a.messages()).contains("live"); }))
            << c.what << ": not listening";
        // The wait above only asks whether "live" is there. This comparison also checks that it
        // comes once and after the history rows.
        EXPECT_EQ(contentsOf(a.messages()), c.expected) << c.what;
        // Other parts may write to stderr as well, so a case without an expected text only demands
        // that this service's tag is absent.
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
        else
            EXPECT_EQ(log.find("[MeetingChatService]"), std::string::npos) << c.what << "\n" << log;
    }
}

// What bob says while alice's history is on its way is neither lost nor
// doubled: the frames that came during the load follow the history, unless
// the history has them already.
TEST_F(MeetingChatServiceTest, MessagesSaidWhileTheHistoryLoadsAreKeptOnce) {
    MeetingChatService& a = aliceRoom->chat;
    MeetingChatService& b = bobRoom->chat;
    // The chat frames that reached alice's socket, and whether her history
    // was loading when each came. Watched from the first one on: alice's
    // socket may take its relay of "before" later than bob takes his.
    QStringList arrived;
    QList<bool> loadingWhenArrived;
    // The lambda runs as the frame is handed out, so it records the loading state at that very
    // moment. Asking later could give a different answer.
    QObject::connect(&aliceRoom->socket, &MeetingSocket::inRoomFrame, &a,
                     [&](const QJsonObject& f) {
                         if (f.value("type") != "meeting_chat") return;
                         arrived.append(f.value("content").toString());
                         loadingWhenArrived.append(a.historyLoading());
                     });
    // Only bob's service is started. Alice's is not listening yet, so "before" can reach her list
    // through the history alone.
    b.start(meetingId);
    ASSERT_TRUE(waitUntil([&] { return !b.historyLoading(); }));
    b.sendMessage(meetingId, "before");
    // Both sides must have seen "before", or its relay could turn up after the lists are cleared
    // and be counted among the two frames that matter.
    ASSERT_TRUE(waitUntil([&] { return b.messages().size() == 1 && arrived.size() == 1; }))
        << "the relay of \"before\" never reached alice and bob";
    arrived.clear();
    loadingWhenArrived.clear();

    // Frames to alice travel slowly, her history answer slower still.
    const QList<int> aliceSessions = server->sessionsOf(alice);
    // The delay is set for one session, so it covers all of alice's frames only if she has exactly
    // one.
    ASSERT_EQ(aliceSessions.size(), 1);
    // With 1500 for frames against 7000 for the history, both relays should arrive well before the
    // answer, even on a slow machine.
    server->setFrameDelay(1500, aliceSessions.first());
    server->setRequestDelay(7000, QStringLiteral("/appserver") + historyPath());
    // "both" is stored before alice asks, so her history has it, and its
    // relay reaches her during the load; "during" is said after she asked.
    b.sendMessage(meetingId, "both");
    // Two frames from bob are "before" and "both". Once the server has the second, alice's request
    // cannot overtake it.
    ASSERT_TRUE(waitUntil([&] { return server->framesFromUser(bob, "meeting_chat").size() == 2; }));
    a.start(meetingId);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(historyPath()).size() == 1; }));
    b.sendMessage(meetingId, "during");
    // Both relays may come in one batch: the wait looks for "at least".
    ASSERT_TRUE(waitUntil([&] { return arrived.size() >= 2; }, 60'000))
        << "the relays never reached alice: " << arrived.join(", ").toStdString();
    EXPECT_EQ(arrived, (QStringList{"both", "during"}));
    // Checks that the race really took place. Had a relay come after the load, the final list
    // could be right without the service ever holding a frame back.
    EXPECT_EQ(loadingWhenArrived, (QList<bool>{true, true}))
        << "a relay came after the history: the machine was too slow to show the race";
    // Frames that come during the load are held back, not shown early, because the history has to
    // stand in front of them.
    EXPECT_TRUE(a.messages().isEmpty()) << "nothing is shown before the history";
    ASSERT_TRUE(waitUntil([&] { return !a.historyLoading(); }, 60'000));
    // The history brings "before" and "both". The held frame for "both" is recognised as the same
    // message and dropped, and "during" follows at the end.
    EXPECT_EQ(contentsOf(a.messages()), (QStringList{"before", "both", "during"}));
    server->clearFaults();
    server->setFrameDelay(0);
    // Later frames are appended as usual.
    b.sendMessage(meetingId, "after");
    ASSERT_TRUE(waitUntil([&] { return a.messages().size() == 4; }));
    // Alice has "before" from the history and bob has it from the relay. Equal lists mean that
    // both routes yield the same message, timestamp included.
    EXPECT_EQ(a.messages(), b.messages());
}

// Switches meetings while the first one's history is still open. An answer must count only for the
// meeting it was asked for, even if it comes after the switch.
TEST_F(MeetingChatServiceTest, AnotherMeetingStartsFromScratchAndALateHistoryIsDropped) {
    MeetingChatService& a = aliceRoom->chat;
    a.start(meetingId);
    ASSERT_TRUE(waitUntil([&] { return !a.historyLoading(); }));
    pushTo(alice, chatFrame(meetingId, bob, "first meeting", 1));
    ASSERT_TRUE(waitUntil([&] { return a.messages().size() == 1; }));
    // The history of the first meeting is still on its way when the second starts.
    a.reset();
    server->setRequestDelay(1500, QStringLiteral("/appserver") + historyPath());
    a.start(meetingId);
    const QJsonObject second = createAsAlice(QStringLiteral("第二个会"));
    const QString secondId = second.value("id").toString();
    ASSERT_FALSE(secondId.isEmpty());
    // Called without a reset in between: start itself has to leave the old meeting and clear its
    // state.
    a.start(secondId);
    EXPECT_TRUE(a.messages().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !a.historyLoading(); }));
    // The first meeting's late answer arrives and is dropped.
    ASSERT_TRUE(waitUntil(
        [&] { return server->openRequests(QStringLiteral("/appserver") + historyPath()) == 0; }));
    // No open request means that the server is done with the answer, not that the client has
    // handled it. The extra time lets the client process it before the list is checked.
    pump(200);
    EXPECT_EQ(a.meetingId(), secondId);
    EXPECT_TRUE(a.messages().isEmpty());
    pushTo(alice, chatFrame(meetingId, bob, "old room", 2));
    // Pushed after the frame for the old room, so once "new room" is listed, the old one has had
    // its chance to be taken by mistake.
    pushTo(alice, chatFrame(secondId, bob, "new room", 3));
    ASSERT_TRUE(waitUntil([&] { return !a.messages().isEmpty(); }));
    pump(50);
    EXPECT_EQ(contentsOf(a.messages()), QStringList{"new room"});
}

// The panel over a chat service whose room is fed directly.
class MeetingChatPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Outgoing frames are collected in a list, so a test can read exactly what the panel sent
        // without any server.
        socket.setSender([this](const QJsonObject& f) { sent.append(f); });
        window.resize(480, 700);
    }
    void startChat() {
        // No REST client answers here: the history load fails at once.
        chat.start(QStringLiteral("m1"));
        // The service holds frames back while it loads, so a test that spoke before this point
        // would see no rows.
        ASSERT_TRUE(waitUntil([&] { return !chat.historyLoading(); }, 30'000));
    }
    // Emits the socket's signal by hand, so the message is in the service and the panel when this
    // returns, and tests can check it at once. Passing a null name still sends the key, with an
    // empty string.
    void say(const QString& sender, const QString& content, qint64 ts = 1'700'000'000'000,
             const QString& name = QStringLiteral("鲍勃")) {
        Q_EMIT socket.inRoomFrame(chatFrame("m1", sender, content, ts, name));
    }
    // The window owns the panel, but a test may delete the panel earlier, since a deleted child
    // leaves its parent. The geometry is set by hand because the window has no layout. The window
    // is made active because the focus checks depend on it.
    MeetingChatPanel* makePanel() {
        panel = new MeetingChatPanel(chat, "m1", "me", &window);
        panel->setGeometry(window.rect());
        window.show();
        QApplication::setActiveWindow(&window);
        return panel;
    }

    // The order of these members matters. The chat refers to the socket and the api, so both come
    // before it. Members are destroyed in reverse, so the window and its panel go before the chat
    // that the panel uses.
    ApiClient api{QStringLiteral("http://127.0.0.1:1/appserver")};
    MeetingSocket socket;
    MeetingChatService chat{socket, [this]() -> ApiClient& { return api; }};
    QList<QJsonObject> sent;
    QWidget window;
    MeetingChatPanel* panel = nullptr;
};

TEST_F(MeetingChatPanelTest, CountEmptyStateRowsAndMessagesFromWhileItWasClosed) {
    startChat();
    makePanel();
    EXPECT_EQ(panel->countLabel()->text(), "0 条消息");
    EXPECT_TRUE(panel->emptyLabel()->isVisible());
    EXPECT_EQ(panel->emptyLabel()->text(), "暂无消息");
    EXPECT_FALSE(panel->listView()->isVisible());
    // Names and texts come from other people. Plain text format keeps a label from reading them as
    // markup.
    for (QLabel* label : panel->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    say("bob", "<b>bold?</b>");
    say("me", "mine", 0);
    // The name is present but empty, and it stays empty. Only an absent or null name is replaced
    // by "未知用户", as the last check of this test shows.
    say("carol", "no name", 1'700'000'000'000, QString());
    EXPECT_EQ(panel->countLabel()->text(), "3 条消息");
    EXPECT_TRUE(panel->listView()->isVisible());
    MeetingChatModel* model = panel->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0).data().toString(), "<b>bold?</b>");
    EXPECT_FALSE(model->index(0).data(MeetingChatModel::IsMineRole).toBool());
    EXPECT_TRUE(model->index(1).data(MeetingChatModel::IsMineRole).toBool());
    EXPECT_EQ(model->index(1).data(MeetingChatModel::TimeTextRole).toString(), "");
    EXPECT_EQ(model->index(2).data(MeetingChatModel::SenderNameRole).toString(), "");
    // The messages belong to the service, so they outlive the panel. The next panel must start
    // with the three old ones plus the one said in between.
    delete panel;

    // Messages keep coming while no panel is open; a new panel shows them all.
    say("bob", "while closed");
    makePanel();
    EXPECT_EQ(panel->model()->rowCount(), 4);
    EXPECT_EQ(panel->countLabel()->text(), "4 条消息");
    // A frame without a name shows "未知用户".
    Q_EMIT socket.inRoomFrame(
        QJsonObject{{"type", "meeting_chat"}, {"meetingId", "m1"}, {"content", "anon"}});
    EXPECT_EQ(panel->model()->index(4).data(MeetingChatModel::SenderNameRole).toString(),
              "未知用户");
}

TEST_F(MeetingChatPanelTest, OwnRowsRightInBlueOthersLeftWithinThreeQuartersAndNoWidgetPerRow) {
    startChat();
    makePanel();
    // A text of 300 letters without a space has no natural place to break, so the bubble must
    // reach its greatest width and break inside the word.
    say("bob", QString(300, QLatin1Char('x')));
    say("me", "ok");
    QListView* list = panel->listView();
    // A row has a valid rectangle only once the list has laid it out.
    ASSERT_TRUE(waitUntil([&] { return list->visualRect(panel->model()->index(1)).isValid(); }));
    const QImage shot = list->viewport()->grab().toImage();
    const QRect other = list->visualRect(panel->model()->index(0));
    const QRect mine = list->visualRect(panel->model()->index(1));
    const QColor blue = AppPalette::primaryBlue();
    // Returns the leftmost and rightmost columns of a row that hold exactly this colour, or -1 for
    // both if there are none. Blended edge and text pixels do not match, but the plain inside of a
    // bubble does. The row rectangle and the image both use the viewport's coordinates.
    auto columnsOf = [&](const QRect& row, const QColor& colour) {
        int first = -1, last = -1;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == colour) {
                    first = first < 0 ? x : std::min(first, x);
                    last = std::max(last, x);
                }
        return std::make_pair(first, last);
    };
    const auto [mineLeft, mineRight] = columnsOf(mine, blue);
    ASSERT_GE(mineLeft, 0) << "no blue bubble on the own row";
    EXPECT_GT(mineLeft, shot.width() / 2) << "own bubble not on the right";
    const auto [otherLeft, otherRight] = columnsOf(other, QColor(0x2C, 0x2C, 0x2E));
    ASSERT_GE(otherLeft, 0) << "no dark bubble on the other row";
    EXPECT_LT(otherLeft, shot.width() / 4);
    // Allows one pixel for rounding: a viewport 480 wide would give a limit of 360 + 1 = 361.
    EXPECT_LE(otherRight - otherLeft + 1, int(shot.width() * 0.75) + 1) << "wider than 3/4";
    EXPECT_TRUE(columnsOf(other, blue).first < 0) << "another's row painted blue";
    // The rows are painted by the view, so a long chat does not create labels for its messages.
    EXPECT_TRUE(panel->listView()->findChildren<QLabel*>().isEmpty());
}

TEST_F(MeetingChatPanelTest, InputTrimsSendsClearsAndKeepsSpacesOnly) {
    startChat();
    makePanel();
    MeetingChatInput* input = panel->input();
    input->setFocus();
    QTest::keyClicks(input, "   ");
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty());
    // A text of spaces only is neither sent nor cleared, unlike a real message, which empties the
    // field.
    EXPECT_EQ(input->toPlainText(), "   ");
    input->clear();
    QTest::keyClicks(input, "  hello ");
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(input, "world  ");
    EXPECT_TRUE(sent.isEmpty()) << "Shift+Enter sent";
    QTest::keyClick(input, Qt::Key_Enter);
    ASSERT_EQ(sent.size(), 1);
    // Only the ends are trimmed. "  hello ", a line break and "world  " become "hello \nworld",
    // with the space before the break kept.
    EXPECT_EQ(
        sent.first(),
        (QJsonObject{{"type", "meeting_chat"}, {"meetingId", "m1"}, {"content", "hello \nworld"}}));
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_TRUE(input->hasFocus());
    // The button sends too.
    QTest::keyClicks(input, "by button");
    QTest::mouseClick(panel->sendButton(), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last().value("content"), "by button");
}

TEST_F(MeetingChatPanelTest, InputHoldsTwoHundredCharactersAndGrowsToThreeLines) {
    startChat();
    makePanel();
    MeetingChatInput* input = panel->input();
    input->setFocus();
    const int oneLine = input->height();
    QTest::keyClicks(input, QString(250, QLatin1Char('a')));
    EXPECT_EQ(input->toPlainText().size(), MeetingChatInput::kMaxLength);
    // Pasted text is cut to what fits, whole characters only.
    input->clear();
    QTest::keyClicks(input, QString(199, QLatin1Char('b')));
    // The limit counts whole characters, not UTF-16 units. After 199 letters one emoji makes 200
    // characters and fits, although it takes two units and brings the string's size to 201. The
    // other two are cut off.
    input->insertPlainText(QStringLiteral("😂😂😂"));
    EXPECT_EQ(input->toPlainText(), QString(199, QLatin1Char('b')) + QStringLiteral("😂"));
    // Typing in the middle of a full field changes nothing.
    QTextCursor c = input->textCursor();
    // In a full field, typing in the middle must not push characters out at the end, so the cursor
    // is moved away from it.
    c.setPosition(10);
    input->setTextCursor(c);
    QTest::keyClicks(input, "zz");
    EXPECT_EQ(input->toPlainText(), QString(199, QLatin1Char('b')) + QStringLiteral("😂"));

    input->clear();
    // Gives the field a chance to adjust its height before it is measured.
    QApplication::processEvents();
    EXPECT_EQ(input->shownLines(), 1);
    EXPECT_EQ(input->height(), oneLine);
    QTest::keyClicks(input, "1");
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(input, "2");
    QApplication::processEvents();
    EXPECT_EQ(input->shownLines(), 2);
    const int twoLines = input->height();
    EXPECT_GT(twoLines, oneLine);
    // Brings the text to six lines, so the checks below show that the field stops at three and
    // does not just follow the text.
    for (int i = 3; i <= 6; ++i) {
        QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(input, QString::number(i));
    }
    QApplication::processEvents();
    EXPECT_EQ(input->shownLines(), 3);
    // Going from two lines to the full height must add as much as going from one to two. With a
    // step of 20, for example, heights of 40 and 60 would call for 80.
    EXPECT_EQ(input->height() - twoLines, twoLines - oneLine) << "not three lines high";
}

TEST_F(MeetingChatPanelTest, ScreenReaderWalksTheRowsAndTheKeyboardReachesEverything) {
    startChat();
    makePanel();
    say("bob", "早上好", QDateTime(QDate(2026, 1, 2), QTime(9, 5)).toMSecsSinceEpoch());
    say("me", "hi", 0);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel->listView());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), "聊天消息");
    QStringList rows;
    // The view may have children other than rows, such as scroll bars, so only those with the list
    // item role are collected.
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* cell = list->child(i);
        if (cell && cell->role() == QAccessible::ListItem)
            rows.append(cell->text(QAccessible::Name));
    }
    // A row reads as sender, text and time. The own row says "我" although its frame carries
    // another name, and with timestamp 0 the time and its comma are left out.
    EXPECT_EQ(rows, (QStringList{"鲍勃：早上好，09:05", "我：hi"}));
    QAccessibleInterface* input = QAccessible::queryAccessibleInterface(panel->input());
    EXPECT_EQ(input->text(QAccessible::Name), "发送消息");
    QAccessibleInterface* send = QAccessible::queryAccessibleInterface(panel->sendButton());
    EXPECT_EQ(send->text(QAccessible::Name), "发送");

    // Tab: input, send, the list; Enter on the button sends.
    panel->input()->setFocus();
    QTest::keyClicks(panel->input(), "via keys");
    // A text field could take Tab as a character. Here it must move the focus, or keyboard users
    // could not leave the input.
    QTest::keyClick(panel->input(), Qt::Key_Tab);
    EXPECT_TRUE(panel->sendButton()->hasFocus());
    QTest::keyClick(panel->sendButton(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("content"), "via keys");
    panel->sendButton()->setFocus();
    panel->sendButton()->setFocus();
    QTest::keyClick(panel->sendButton(), Qt::Key_Tab);
    EXPECT_TRUE(panel->listView()->hasFocus())
        << describeWidget(QApplication::focusWidget()).toStdString();
    // Home makes the first row current whatever was current before, so Down must land on row 1,
    // the last of the two.
    QTest::keyClick(panel->listView(), Qt::Key_Home);
    QTest::keyClick(panel->listView(), Qt::Key_Down);
    EXPECT_EQ(panel->listView()->currentIndex().row(), 1);
}

TEST_F(MeetingChatPanelTest, TheListFollowsNewMessagesToItsEnd) {
    startChat();
    makePanel();
    for (int i = 0; i < 60; ++i) say("bob", QStringLiteral("message %1").arg(i));
    QScrollBar* bar = panel->listView()->verticalScrollBar();
    // The maximum must be above 0 as well. Before the rows are laid out, value and maximum can
    // both be 0, and the wait would end at once without any scrolling.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
        << "never reached the end: " << bar->value() << " of " << bar->maximum();
    say("me", "one more");
    // Being at the maximum is not enough, since the bar may still stand at the old end just after
    // the message came. The panel must also report that its scrolling is over.
    ASSERT_TRUE(
        waitUntil([&] { return !panel->scrollingToEnd() && bar->value() == bar->maximum(); }));
    // The 60 messages from bob fill rows 0 to 59, so the own message is row 60. Its rectangle must
    // overlap the visible area.
    const QRect last = panel->listView()->visualRect(panel->model()->index(60));
    EXPECT_TRUE(panel->listView()->viewport()->rect().intersects(last));
}

}  // namespace
}  // namespace zelvora::test
