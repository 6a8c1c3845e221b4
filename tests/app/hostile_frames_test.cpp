// Every frame kind the client handles, pushed through the devserver in
// hostile shapes to a signed-in home screen: after each kind the client is
// still signed in and showing its home, a peer's message is stored within a
// second, and no UI-thread event of the client took over 100 ms of the
// thread's own time.
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "account/session.h"
#include "home_fixture.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "support/event_timing.h"
#include "sync/frame_table.h"
#include "sync/sync_service.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Kinds that end the session by design (their own tests cover them).
const QStringList kSessionEnders{"force_offline", "auth_failed", "force_update"};

// Every key some handler reads, at the top of the frame and in its "data".
const QStringList kKeys{"conversationId",
                        "userId",
                        "id",
                        "messageId",
                        "clientMessageId",
                        "senderId",
                        "senderName",
                        "senderAvatar",
                        "content",
                        "contentType",
                        "seqId",
                        "createdAt",
                        "mentions",
                        "replyToMessageId",
                        "isRecalled",
                        "groupName",
                        "groupAvatar",
                        "name",
                        "avatarUrl",
                        "displayName",
                        "username",
                        "userName",
                        "announcement",
                        "memberCount",
                        "ownerId",
                        "newOwnerId",
                        "newMembers",
                        "members",
                        "myNickname",
                        "muteAll",
                        "mute_all",
                        "blockLinks",
                        "block_links",
                        "mutedMembers",
                        "joinMode",
                        "addFriendMode",
                        "role",
                        "isMuted",
                        "readMap",
                        "readSeqId",
                        "allPinned",
                        "pendingCount",
                        "requestId",
                        "roomId",
                        "callerId",
                        "callerName",
                        "callType",
                        "userSig",
                        "sdkAppId",
                        "acceptedDeviceId",
                        "meetingId",
                        "status",
                        "action",
                        "amount",
                        "redPacketId",
                        "greeting",
                        "remainingCount",
                        "hasClaimed",
                        "expired",
                        "count",
                        "txHash",
                        "momentId",
                        "text",
                        "url",
                        "thumbnail",
                        "original_url",
                        "items",
                        "messages",
                        "hasMore",
                        "unreadCount",
                        "peerUserId",
                        "peerUserAvatar",
                        "message",
                        "code",
                        "success",
                        "timestamp",
                        "lastActiveAt",
                        "bio",
                        "gender",
                        "isFriend",
                        "hasPaymentPassword",
                        "targetUserName",
                        "address",
                        "updateUrl",
                        "deviceId"};

// Markup of at least `bytes` UTF-8 bytes.
QString markup(int bytes) {
    // The piece mixes what a text view has to survive: bold and image tags, a script handler, a
    // script link, three-byte characters, a right-to-left override and a zero-width space. The
    // image points at port 1 of this machine, so even a client that loaded it would not leave the
    // host.
    const QString piece = QStringLiteral(
        "<b>粗</b><img src=\"http://127.0.0.1:1/x.png\" onerror=\"alert(1)\">"
        "<a href=\"javascript:alert(1)\">点我</a>\u202e\u200b");
    // Measured in UTF-8 because QString's own length counts UTF-16 units, and a character such as
    // 粗 is one unit but three bytes.
    const qsizetype pieceBytes = piece.toUtf8().size();
    QString out;
    // Whole pieces only, so no tag is cut and the result overshoots by less than one piece. With a
    // piece of 100 bytes and `bytes` at 250, n runs 0, 100, 200 and the text has 300 bytes; zero
    // gives an empty string.
    for (qsizetype n = 0; n < bytes; n += pieceBytes) out += piece;
    return out;
}

// Wraps from the inside out in a loop, so building needs no recursion however deep it goes.
// nested(0) is {"x":1} and nested(2) is {"a":{"a":{"x":1}}}, which makes depth + 1 objects in all.
QJsonObject nested(int depth) {
    QJsonObject inner{{"x", 1}};
    for (int i = 0; i < depth; ++i) inner = QJsonObject{{"a", inner}};
    return inner;
}

// The observer raises `longest` while events run, and the tests set it back to empty before each
// part they measure, so a reading covers what ran since that reset. The sentinel pair tells when
// pushed frames are through; `drained` works only after the test has connected userInfoEvents to a
// slot that raises `sentinelSeen`.
class HostileFrames : public HomeFixture {
protected:
    // A fatal assertion in the base SetUp leaves only that function, hence the check before
    // `server` is used. The admin switch is needed because peerMessageStored posts to a /dev
    // route.
    void SetUp() override {
        HomeFixture::SetUp();
        if (HasFatalFailure()) return;
        server->setAdminEnabled(true);
        // Keeps the whole event, not just its time, so that a failure can name the receiver's
        // class and the event type. An event with an equal time does not replace the earlier one.
        setEventObserver([this](const TimedEvent& e) {
            if (e.cpuNs > longest.cpuNs) longest = e;
        });
        // The devserver shares this thread here only; it writes each multi-MB
        // frame in one event of its own, which is no work of the client's.
        setUntimedReceivers([this](const QObject* o) { return server->ownsObject(o); });
    }
    // Both callbacks capture this fixture, and the second one reads `server`, so they are removed
    // before the base class starts taking things down.
    void TearDown() override {
        setUntimedReceivers(nullptr);
        setEventObserver(nullptr);
        HomeFixture::TearDown();
    }

    // Lets the sign-in's own work finish (first reads, warm-ups): done once
    // half a second passes without an event of over 20 ms.
    void settleAfterSignIn() {
        QElapsedTimer clock;
        clock.start();
        do {
            // Each round is judged by its own events. If the slowest took 35 ms of thread time the
            // loop runs again, and if the next round's slowest took 12 ms it ends. The 15 s limit
            // is checked only after a round and ends the wait without failing the test.
            longest = {};
            pump(500);
        } while (longest.cpuNs > 20'000'000 && clock.elapsed() < 15'000);
    }

    // A frame that only publishes, with a number: once it is seen, every
    // frame pushed before it has been handled.
    bool drained() {
        // Numbers rise for the whole test and the wait is for at least the newest one, so a late
        // answer to an earlier call cannot end this wait: with 3 just sent, seeing 2 is not
        // enough. The result is false when nothing arrives within 30 s.
        const int n = ++sentinels;
        server->pushToUser(alice, {{"type", "userInfo_response"}, {"sentinel", n}});
        return waitUntil([&] { return sentinelSeen >= n; }, 30'000);
    }

    // bob's text to alice through the admin route, as his other device would
    // send it; true once alice's store has it, within `ms`.
    bool peerMessageStored(const QString& text, int ms, qint64* took) {
        QNetworkRequest request(QUrl(server->origin() + "/dev/send"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QByteArray body =
            QJsonDocument(QJsonObject{{"from", "bob"}, {"to", "alice"}, {"content", text}})
                .toJson(QJsonDocument::Compact);
        // Started before the post, so `took` also includes the wait for the route's answer, while
        // `ms` limits only the wait for the store. If the post fails, `took` keeps the value the
        // caller gave it.
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = admin.post(request, body);
        const bool answered = waitUntil([&] { return reply->isFinished(); }, 10'000);
        // This only schedules the deletion, so the error can still be read on the next line. The
        // reply must not be touched after the later waitUntil, which may run that deletion.
        reply->deleteLater();
        if (!answered || reply->error() != QNetworkReply::NoError) return false;
        DatabaseService& db = session()->db();
        const bool stored = waitUntil(
            [&] {
                // The match is on the exact text, so each call needs one that is not in the
                // conversation yet; the callers build the kind or the round number into it.
                for (const store::Message& m : await(db.messages().loadMessagesPage(aliceBob, 5)))
                    if (m.content == text) return true;
                return false;
            },
            ms);
        *took = clock.elapsed();
        return stored;
    }

    QNetworkAccessManager admin;
    TimedEvent longest;
    int sentinels = 0;
    // The highest number seen, never the latest, so a frame that carries a lower number or none
    // cannot move it back.
    int sentinelSeen = 0;
};

}  // namespace

TEST_F(HostileFrames, NoKindFreezesOrEndsTheClient) {
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    // The shell is the context object, so the connection ends with it. If a frame destroyed the
    // home screen, no later sentinel would be counted and `drained` would time out.
    QObject::connect(&session()->sync(), &sync::SyncService::userInfoEvents, shell(),
                     [this](const QJsonObject& frame) {
                         // A frame without a whole number under "sentinel" reads as 0 and changes
                         // nothing. The hostile frames never set that key, so they cannot pass for
                         // a sentinel.
                         sentinelSeen = std::max(sentinelSeen, frame.value("sentinel").toInt());
                     });
    // Shows that the sentinel's way through server, client and slot works before anything depends
    // on it.
    ASSERT_TRUE(drained());
    settleAfterSignIn();

    // The kinds come from the client's own frame table, so a type registered there later is tested
    // without a change here. Prefix entries match no complete name, so each gets a made-up ending
    // to reach its handler.
    const sync::FrameTable table = sync::FrameTables::build();
    QStringList kinds = table.types();
    for (const QString& prefix : table.prefixes()) kinds << prefix + "unheard_of";
    kinds << "batch"
          << "pong"
          << "auth_success"
          << "no_such_kind";
    // Done after all the lists are joined, so it also takes out a session ender that came from the
    // table.
    for (const QString& k : kSessionEnders) kinds.removeAll(k);
    // An empty or nearly empty table would let the loop below pass without testing much.
    ASSERT_GT(kinds.size(), 40) << kinds.join(',').toStdString();

    const QString huge = markup(900 * 1024);
    // The length is given because the first unit is a NUL, where a search for the terminator would
    // stop and yield an empty string.
    const QString unkeepable = QString::fromUtf16(u"\u0000\ud7ff\uffff", 3);
    // Covers each JSON type, since a handler may expect any of them under a key: a negative
    // number, one far beyond 64-bit integers, a string that is no number, and empty containers
    // among them.
    const QJsonValue values[] = {QJsonValue::Null, true,          -1,        1e308, "x",
                                 QJsonArray{},     QJsonObject{}, unkeepable};
    const QJsonObject deep = nested(400);

    // The frame is taken by value, so `bare` can be reused. "type" is not among the keys, which
    // keeps the kind intact whatever value is inserted.
    const auto everyKey = [](QJsonObject frame, const QJsonValue& v) {
        QJsonObject data;
        for (const QString& key : kKeys) {
            data.insert(key, v);
            frame.insert(key, v);
        }
        frame.insert("data", data);
        // Must come after the loop, which has already put the plain value under "messages". The
        // array then holds one object with all the keys and one bare value, so a handler that
        // walks it meets both.
        frame.insert("messages", QJsonArray{data, v});
        return frame;
    };

    int index = 0;
    for (const QString& kind : std::as_const(kinds)) {
        SCOPED_TRACE(kind.toStdString());
        const QJsonObject bare{{"type", kind}};
        QList<QJsonObject> frames;
        frames << bare;
        // Here only "data" is of the wrong shape and everything else is absent. With the bare
        // frame, the eight values and the big frame this makes 15 frames for each kind.
        for (const QJsonValue& data : {QJsonValue(QJsonValue::Null), QJsonValue(QJsonArray{}),
                                       QJsonValue("str"), QJsonValue(7), QJsonValue(deep)}) {
            QJsonObject f = bare;
            f.insert("data", data);
            frames << f;
        }
        for (const QJsonValue& v : values) frames << everyKey(bare, v);
        // The 900 KB text in "content" and one more key, a different one each kind.
        QJsonObject big = everyKey(bare, "x");
        // toObject returns a copy, so the changed object has to be inserted into `big` again. The
        // top-level keys and "messages" keep the short "x".
        QJsonObject bigData = big.value("data").toObject();
        bigData.insert("content", huge);
        // The remainder wraps around when there are more kinds than keys. Index 0 picks
        // "conversationId"; index 8 picks "content" itself, so that frame carries the text once
        // instead of twice.
        bigData.insert(kKeys[index % kKeys.size()], huge);
        big.insert("data", bigData);
        frames << big;
        ++index;

        // Reset after the frames are built, so the reading covers this kind's frames and the peer
        // message sent after them, not the building.
        longest = {};
        // One frame a turn: the server would send a turn's frames as one batch.
        for (const QJsonObject& f : std::as_const(frames)) {
            server->pushToUser(alice, f);
            QCoreApplication::processEvents();
        }
        // Fatal, because the checks that follow mean nothing while frames are still waiting to be
        // handled.
        ASSERT_TRUE(drained()) << "the frames were not all handled";
        EXPECT_TRUE(authenticated()) << "signed out";
        EXPECT_NE(shell(), nullptr) << "the home screen went";
        qint64 took = 0;
        EXPECT_TRUE(peerMessageStored("在吗 " + kind, 1'000, &took))
            << "a peer's message was not stored within 1 s (" << took << " ms)";
        // Times are in nanoseconds, so the limit is 100 ms. The message divides whole numbers:
        // 137'900'000 is shown as 137 ms.
        EXPECT_LE(longest.cpuNs, 100'000'000)
            << "an event took " << longest.cpuNs / 1'000'000 << " ms of the UI thread ("
            << longest.receiverClass << ", event " << longest.type << ")";
        // Once the client is signed out, every later kind would fail too and hide the one that
        // caused it.
        if (HasFatalFailure() || !authenticated()) return;
    }
}

// Covers what single frames cannot: a handler that meets state left by the frame before it. The
// event loop does not run between the pushes of one sequence, so creation and removal can reach
// the client together.
TEST_F(HostileFrames, CreatedThenChangedOrRemovedLeavesTheClientWorking) {
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    QObject::connect(&session()->sync(), &sync::SyncService::userInfoEvents, shell(),
                     [this](const QJsonObject& frame) {
                         sentinelSeen = std::max(sentinelSeen, frame.value("sentinel").toInt());
                     });
    ASSERT_TRUE(drained());
    settleAfterSignIn();
    const QString unkeepable = QString::fromUtf16(u"\u0000\ud7ff\uffff", 3);
    struct Step {
        const char* type;
        QJsonObject data;
    };
    // Each list creates something and then changes or removes it under the same id. Several put a
    // number, an array or an object where a name belongs, and one uses an id made of unkeepable
    // characters.
    const QList<QList<Step>> sequences{
        {{"group_created", {{"conversationId", "g-h1"}, {"name", "群"}, {"memberCount", 2}}},
         {"group_disbanded", {{"conversationId", "g-h1"}}}},
        {{"group_created", {{"conversationId", "x"}, {"groupName", 7}, {"name", 7}}},
         {"group_disbanded", {{"conversationId", "x"}}}},
        {{"group_created", {{"conversationId", unkeepable}, {"groupName", QJsonArray{}}}},
         {"group_member_left", {{"conversationId", unkeepable}, {"userId", alice}}}},
        {{"group_member_joined",
          {{"conversationId", "g-h2"},
           {"newMembers", QJsonArray{QJsonObject{{"userId", alice}}}},
           {"groupName", "群二"}}},
         {"group_info_updated", {{"conversationId", "g-h2"}, {"name", QJsonObject{}}}},
         {"group_member_left", {{"conversationId", "g-h2"}, {"userId", alice}}}},
        {{"meeting_started", {{"meetingId", "m-h1"}, {"hostId", bob}, {"title", "会"}}},
         {"meeting_ended", {{"meetingId", "m-h1"}}}},
        {{"incoming_call",
          {{"roomId", 901}, {"callerId", bob}, {"callType", 1}, {"callerName", 7}}},
         {"call_cancelled", {{"roomId", 901}, {"callerId", bob}}}},
    };
    int round = 0;
    for (const QList<Step>& sequence : sequences) {
        SCOPED_TRACE(round);
        longest = {};
        for (const Step& s : sequence)
            server->pushToUser(alice, {{"type", s.type}, {"data", s.data}});
        ASSERT_TRUE(drained());
        EXPECT_TRUE(authenticated());
        qint64 took = 0;
        // The increment sits in the argument, so the trace of a failure counts from 0 and the
        // message text from 1: trace 0 belongs to 第 1 轮.
        EXPECT_TRUE(peerMessageStored(QStringLiteral("第 %1 轮").arg(++round), 1'000, &took))
            << took << " ms";
        EXPECT_LE(longest.cpuNs, 100'000'000)
            << "an event took " << longest.cpuNs / 1'000'000 << " ms of the UI thread ("
            << longest.receiverClass << ", event " << longest.type << ")";
    }
}
