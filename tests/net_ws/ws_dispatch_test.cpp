// Routing of incoming frames to the service's streams and its own reactions.
#include <QJsonArray>

#include "ws_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

using WsDispatch = WsFixture;

// Both callbacks write to one list, so a test can check single and grouped endings in the order
// they came.
class RecordingMeetings : public sync::MeetingStatusHooks {
public:
    void markEnded(const QString& id) override { ended.append(id); }
    void markEndedAll(const QStringList& ids) override { ended += ids; }
    QStringList ended;
};

// One row of the routing table: a frame type and the label of the stream on which it must appear.
struct RouteCase {
    const char* type;
    const char* stream;
};

}  // namespace

// No connection is made: frames go straight into the dispatcher, and the result is read right
// after the call because routing is synchronous.
TEST_F(WsDispatch, FramesReachTheirStreams) {
    QStringList seen;
    // Builds a slot that logs "stream:" followed by the type and the "k" of what it receives. A
    // whole frame has its type but no "k" at the top level, giving "message:profile_updated"; bare
    // data has only "k", giving "typing:!". The label is captured by value because the parameter
    // is gone once the slot runs.
    const auto record = [&](const char* stream) {
        return [&seen, stream](const QJsonObject& f) {
            seen.append(QString::fromLatin1(stream) + QLatin1Char(':') +
                        f.value("type").toString() + f.value("k").toString());
        };
    };
    sync::SyncService* s = sync;
    // All twelve streams are watched for every case, so a frame that also leaks into a second
    // stream adds an entry and fails.
    QObject::connect(s, &sync::SyncService::messageEvents, record("message"));
    QObject::connect(s, &sync::SyncService::groupEvents, record("group"));
    QObject::connect(s, &sync::SyncService::walletEvents, record("wallet"));
    QObject::connect(s, &sync::SyncService::sessionEvents, record("session"));
    QObject::connect(s, &sync::SyncService::pinEvents, record("pin"));
    QObject::connect(s, &sync::SyncService::userInfoEvents, record("userInfo"));
    QObject::connect(s, &sync::SyncService::callEvents, record("call"));
    QObject::connect(s, &sync::SyncService::generalEvents, record("general"));
    QObject::connect(s, &sync::SyncService::typingEvents, record("typing"));
    QObject::connect(s, &sync::SyncService::presenceEvents, record("presence"));
    QObject::connect(s, &sync::SyncService::newDeviceLoginEvents, record("device"));
    QObject::connect(s, &sync::SyncService::friendEvents, record("friend"));

    // Several types share a stream. "group_anything" is a made-up name that shows unknown group
    // types are still routed to the group stream.
    const QList<RouteCase> cases{
        {"read_point_updated", "message"},
        {"profile_updated", "message"},
        {"group_anything", "group"},
        {"create_group_success", "group"},
        {"join_requests_list", "group"},
        {"search_groups_response", "group"},
        {"group_apply_join_success", "group"},
        {"wallet_balance", "wallet"},
        {"session_terminated", "session"},
        {"unpin_message_success", "pin"},
        {"userInfo_response", "userInfo"},
        {"call_target_offline", "call"},
        {"incoming_call", "call"},
        {"meeting_started", "general"},
        {"typing_status", "typing"},
        {"presence_response", "presence"},
        {"new_device_login", "device"},
        {"friend_request_notification", "friend"},
    };
    for (const RouteCase& c : cases) {
        // Entries of the previous case must go, since the check below expects exactly one.
        seen.clear();
        // "k" marks the data so the data-only streams can be told apart from frames.
        ws->dispatchServerFrame(QJsonObject{{"type", c.type}, {"data", QJsonObject{{"k", "!"}}}});
        const QString type = QString::fromLatin1(c.type);
        const QString stream = QString::fromLatin1(c.stream);
        // These four streams pass on only the frame's "data" object, so the type is lost and the
        // marker is what can be checked.
        const bool dataOnly =
            QStringList{"typing", "presence", "device", "friend"}.contains(stream);
        EXPECT_EQ(seen,
                  QStringList{stream + QLatin1Char(':') + (dataOnly ? QStringLiteral("!") : type)})
            << c.type;
    }

    // Data-only streams stay silent without data.
    seen.clear();
    for (const char* t :
         {"typing_status", "presence_response", "new_device_login", "friend_request_notification"})
        ws->dispatchServerFrame(QJsonObject{{"type", t}});
    EXPECT_TRUE(seen.isEmpty()) << qPrintable(seen.join(','));
}

// Dispatches a batch directly, without the receive queue, so its members have all been handled
// when the call returns.
TEST_F(WsDispatch, BatchExpandsOneLevelInOrder) {
    clock.setDelayDivisor(1);
    connectAndSettle();
    QStringList order;
    // This slot and the next fill the same list, which makes the order across two streams visible.
    QObject::connect(sync, &sync::SyncService::generalEvents,
                     [&](const QJsonObject& f) { order.append(f.value("type").toString()); });
    QObject::connect(sync, &sync::SyncService::messageEvents,
                     [&](const QJsonObject& f) { order.append(f.value("type").toString()); });
    // Traced by member: "pong" reaches neither watched stream, the message gives "new_message",
    // the number 7 is skipped, the inner batch is not opened so "meeting_deep" never appears, and
    // "meeting_last" still comes through after them.
    ws->dispatchServerFrame(QJsonObject{
        {"type", "batch"},
        {"messages",
         QJsonArray{QJsonObject{{"type", "pong"}}, message(direct, 1), 7,
                    QJsonObject{{"type", "batch"},
                                {"messages", QJsonArray{QJsonObject{{"type", "meeting_deep"}}}}},
                    QJsonObject{{"type", "meeting_last"}}}}});
    EXPECT_EQ(order, (QStringList{"new_message", "meeting_last"}));
    // The message is acknowledged once its row is stored.
    ASSERT_TRUE(waitUntil([&] { return !sent("message_ack").isEmpty(); }));
    EXPECT_EQ(sent("message_ack")[0].value("seqId").toInteger(), 1);
    // The batch held one chat message, so one row is expected in the store.
    EXPECT_EQ(test::await(db->messages().countMessages()), 1);
    ws->dispatchServerFrame(QJsonObject{{"type", "batch"}});  // without messages: nothing
    // A "messages" value that is not a list throws to a direct caller, unlike a missing one, which
    // the line above shows to be harmless. Code that calls the dispatcher itself has to be ready
    // for this.
    EXPECT_THROW(ws->dispatchServerFrame(QJsonObject{{"type", "batch"}, {"messages", "x"}}),
                 std::exception);
}

// Checks which frames end the session, and with which kind, text and address. A default text
// stands in when the frame brings none.
TEST_F(WsDispatch, ForcedLogoutReasons) {
    using Kind = sync::LogoutReason::Kind;
    struct Case {
        QJsonObject frame;
        std::optional<sync::LogoutReason> reason;  // none: no forced logout
    };
    const QList<Case> cases{
        {QJsonObject{{"type", "force_offline"}},
         sync::LogoutReason{Kind::otherDevice, QStringLiteral("您的账号在其他设备上登录"), {}}},
        {QJsonObject{{"type", "auth_failed"}},
         sync::LogoutReason{Kind::expired, QStringLiteral("登录已过期，请重新登录"), {}}},
        {QJsonObject{{"type", "auth_failed"}, {"message", "bye"}},
         sync::LogoutReason{Kind::expired, "bye", {}}},
        {QJsonObject{{"type", "force_update"},
                     {"data", QJsonObject{{"updateUrl", "https://d/x.dmg"}}}},
         sync::LogoutReason{Kind::forceUpdate, QStringLiteral("请更新客户端"), "https://d/x.dmg"}},
        {QJsonObject{{"type", "force_update"}},
         sync::LogoutReason{Kind::forceUpdate, QStringLiteral("请更新客户端"), {}}},
        // Read as the reason text "force_update|" + URL + "|" + message is:
        // split at every "|", the address second, the text third, the rest dropped.
        {QJsonObject{{"type", "force_update"},
                     {"message", "v2|now"},
                     {"data", QJsonObject{{"updateUrl", "https://d/a"}}}},
         sync::LogoutReason{Kind::forceUpdate, "v2", "https://d/a"}},
        {QJsonObject{{"type", "force_update"},
                     {"message", ""},
                     {"data", QJsonObject{{"updateUrl", "https://d/a|b"}}}},
         sync::LogoutReason{Kind::forceUpdate, "b", "https://d/a"}},
        {QJsonObject{{"type", "error"}, {"message", "Invalid TOKEN supplied"}},
         sync::LogoutReason{Kind::serverError, "Invalid TOKEN supplied", {}}},
        {QJsonObject{{"type", "error"}, {"message", "User Not Found"}},
         sync::LogoutReason{Kind::serverError, "User Not Found", {}}},
        {QJsonObject{{"type", "error"}, {"message", "rate_limited"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A forced logout leaves the socket marked as manually closed. Without a new one, the
        // closed state of one case would carry over into the next and spoil the last case, which
        // expects an open one.
        renewSocket();
        QSignalSpy reasons(sync, &sync::SyncService::forceLogoutEvents);
        ws->dispatchServerFrame(c.frame);
        // Gives a second or late signal time to arrive before the count is checked.
        pump(20);
        if (!c.reason) {
            EXPECT_EQ(reasons.count(), 0);
            EXPECT_FALSE(ws->manuallyClosed());
        } else {
            ASSERT_EQ(reasons.count(), 1) << qPrintable(c.reason->text);
            // Compares the whole reason, so a right kind with a wrong text or address still fails.
            EXPECT_EQ(reasons.at(0).at(0).value<sync::LogoutReason>(), *c.reason);
            EXPECT_TRUE(ws->manuallyClosed());
        }
    }
}

// Covers reactions that end in a hook, a signal of their own or a rewritten frame, and not only in
// forwarding.
TEST_F(WsDispatch, MeetingsMomentsAndLocalDeletes) {
    auto meetings = std::make_shared<RecordingMeetings>();
    sync::SyncHooks hooks;
    hooks.meetingStatus = meetings;
    // The hooks are handed over in the constructor, so the test builds its own service on the
    // fixture's socket and database and feeds it frames directly.
    sync::SyncService service(*ws, *db, *api, *prefs, hooks);
    service.dispatch(
        QJsonObject{{"type", "meeting_ended"}, {"data", QJsonObject{{"meetingId", 42}}}});
    service.dispatch(QJsonObject{{"type", "ended_meetings_sync"},
                                 {"data", QJsonObject{{"meetingIds", QJsonArray{"a", "b"}}}}});
    // Without "meetingIds" no hook call may add an id.
    service.dispatch(QJsonObject{{"type", "ended_meetings_sync"}, {"data", QJsonObject{}}});
    // The numeric id 42 arrives as the text "42", so the hook gets strings whichever form the
    // frame uses.
    EXPECT_EQ(meetings->ended, (QStringList{"42", "a", "b"}));

    QSignalSpy moments(&service, &sync::SyncService::momentDeleted);
    service.dispatch(
        QJsonObject{{"type", "moment_deleted"}, {"data", QJsonObject{{"momentId", "mo1"}}}});
    // A post id that is not a text names no post: the frame is dropped.
    service.dispatch(QJsonObject{{"type", "moment_deleted"}, {"data", QJsonObject{{"momentId", 7}}}});
    service.dispatch(QJsonObject{{"type", "moment_deleted"}, {"data", QJsonObject{}}});
    // Three frames went in and one signal came out: the numeric id and the missing one were
    // dropped.
    ASSERT_EQ(moments.count(), 1);
    EXPECT_EQ(moments.at(0).at(0).toString(), "mo1");

    QSignalSpy messages(&service, &sync::SyncService::messageEvents);
    QSignalSpy general(&service, &sync::SyncService::generalEvents);
    // The incoming frame has the id at its top level; the local event built from it carries the id
    // inside "data", under a different type.
    service.dispatch(QJsonObject{{"type", "message_delete_success"}, {"messageId", "m9"}});
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toJsonObject(),
              (QJsonObject{{"type", "message_deleted_local"},
                           {"data", QJsonObject{{"messageId", "m9"}}}}));
    // The rewritten event replaces the original, which must not turn up on the general stream as
    // well.
    EXPECT_EQ(general.count(), 0);

    QSignalSpy users(&service, &sync::SyncService::userInfoEvents);
    service.dispatch(QJsonObject{{"type", "userInfo"}, {"data", QJsonObject{{"id", alice}}}});
    // The user's data is kept by the service as well as emitted, so it can be read later without
    // another frame.
    EXPECT_EQ(service.currentUser()->value("id").toString(), alice);
    EXPECT_EQ(users.count(), 1);
}

// Follows one friendship from acceptance to deletion. The signal counts run on through the whole
// test: contactsChanged stands at 2 after the acceptance, then 3 and 4 after the two deletions.
TEST_F(WsDispatch, FriendEventsRefreshTheListAndConversations) {
    connectAndSettle();
    QSignalSpy contacts(sync, &sync::SyncService::contactsChanged);
    QSignalSpy friends(sync, &sync::SyncService::friendEvents);
    // Connecting may already have asked for the list, so later requests are counted from here.
    const int listsBefore = sent("conversation_list").size();
    ws->dispatchServerFrame(QJsonObject{{"type", "friend_accept_success"}});
    EXPECT_EQ(friends.count(), 1);
    // This type is emitted even without data, as an empty object, whereas
    // "friend_request_notification" stays silent in that case.
    EXPECT_EQ(friends.at(0).at(0).toJsonObject(), QJsonObject());
    ASSERT_TRUE(waitUntil([&] { return contacts.count() == 2; }));  // now and 1500 ms later
    // Both refreshes, the immediate one and the delayed one, also ask for the conversation list.
    ASSERT_TRUE(waitUntil([&] { return sent("conversation_list").size() == listsBefore + 2; }));
    EXPECT_EQ(sent("conversation_list").last().value("limit").toInt(), 20);
    const QVariantList stored = test::await(db->auxiliary().getFriends());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toMap().value("userId").toString(), bob);

    // A deleted friend loses the friend row, the conversation and its messages.
    test::await(db->messages().upsertMessage(
        store::messageFromWire(message(direct, 1).value("data").toObject())));
    // A new spy starts at zero, leaving out the event of the acceptance above.
    QSignalSpy friendsAfter(sync, &sync::SyncService::friendEvents);
    // Neither the friend nor the conversation exists here. The contacts are still reported as
    // changed, but no friend event is emitted.
    ws->dispatchServerFrame(
        QJsonObject{{"type", "friend_deleted_notification"},
                    {"data", QJsonObject{{"friendId", "ghost"}, {"conversationId", "gone"}}}});
    ASSERT_TRUE(waitUntil([&] { return contacts.count() == 3; }));
    EXPECT_EQ(friendsAfter.count(), 0);
    // This frame names the friend under "userId", where the one before used "friendId".
    ws->dispatchServerFrame(
        QJsonObject{{"type", "friend_deleted_notification"},
                    {"data", QJsonObject{{"userId", bob}, {"conversationId", direct}}}});
    ASSERT_TRUE(waitUntil([&] { return contacts.count() == 4; }));
    // Read only after the fourth contactsChanged, by which time the messages and the conversation
    // must be gone from the store.
    EXPECT_TRUE(test::await(db->messages().loadMessagesPage(direct, 10)).isEmpty());
    EXPECT_FALSE(test::await(db->conversations().getConversation(direct)).has_value());
}
