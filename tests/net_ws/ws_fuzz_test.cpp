// Bounded randomized run of the fuzz entry: mutated frames, random bytes,
// deep nesting. Nothing may crash, and the service keeps working afterwards.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "../net_ws_fuzz/ws_frame_fuzz_entry.h"
#include "support/async.h"

namespace {

// Well-formed frames that serve as raw material: mutate() edits a copy of one, so most edited
// inputs still resemble real traffic and get past the first bytes of parsing. The first entry has
// a second job as the unedited frame that ends the test, so it must stay one the service
// publishes.
const char* const kSeeds[] = {
    R"({"type":"new_message","data":{"id":"m1","conversationId":"c1","seqId":3,"content":"x"}})",
    R"({"type":"batch","messages":[{"type":"pong"},{"type":"new_message","data":{"id":"m2","conversationId":"c1","seqId":9}}]})",
    R"({"type":"conversation_list_response","data":[{"id":"c1","type":1,"unreadCount":2}]})",
    R"({"type":"group_member_joined","data":{"conversationId":"g","newMembers":[{"userId":"me"}],"memberCount":2}})",
    R"({"type":"read_point_updated","userId":"u2","conversationId":"c1","readSeqId":4})",
    R"({"type":"message_pinned","data":{"conversationId":"c1","allPinned":[{"messageId":"m1"}]}})",
    R"({"type":"sync_response","conversationId":"c1","data":[{"id":"m3","conversationId":"c1","seqId":4}]})",
    R"({"type":"conversation_updated","data":{"id":"c1","unreadCount":1}})",
    R"({"type":"group_created","data":{"conversationId":"g2","members":[1,2,{"userId":"a"}]}})",
    R"({"type":"friend_deleted_notification","data":{"friendId":7,"conversationId":"c9"}})",
    R"({"type":"ended_meetings_sync","data":{"meetingIds":["a",2,null]}})",
};

// Takes the bytes by value, so the seed stays intact, and applies one to four edits. The loop
// stops once the text is empty, because there is no position left to pick.
QByteArray mutate(QByteArray s, QRandomGenerator& r) {
    const int edits = 1 + int(r.bounded(4));
    for (int i = 0; i < edits && !s.isEmpty(); ++i) {
        const int at = int(r.bounded(s.size()));
        switch (r.bounded(4)) {
        case 0: s[at] = char(r.bounded(256)); break;
        // Removes one to eight bytes without running past the end: with 10 bytes and at = 7, the
        // bound is min(8, 3) = 3, so one to three go. The bound is at least 1 because at is below
        // the size.
        case 1: s.remove(at, 1 + int(r.bounded(qMin<qsizetype>(8, s.size() - at)))); break;
        case 2: s.insert(at, "{\"type\":\"batch\",\"messages\":["); break;
        default: s.insert(at, QByteArray::number(r.bounded(1000)) + ",null,[],\"\","); break;
        }
    }
    return s;
}

}  // namespace

TEST(WsFuzz, RandomizedFramesNeverCrashTheService) {
    // The fixed seed makes each run draw the same inputs, so a crash can be reproduced.
    QRandomGenerator r(7);
    for (int i = 0; i < 3000; ++i) {
        QByteArray input(1, char(r.bounded(2)));
        // One input in five is pure noise, 600 of the 3000, with 0 to 199 bytes after the leading
        // byte.
        if (i % 5 == 0) {
            QByteArray bytes(int(r.bounded(200)), '\0');
            for (char& c : bytes) c = char(r.bounded(256));
            input += bytes;
        } else {
            input += mutate(kSeeds[r.bounded(int(std::size(kSeeds)))], r);
        }
        zelvora::fuzz::feedWebSocketMessage(reinterpret_cast<const uint8_t*>(input.constData()),
                                            size_t(input.size()));
    }
    // Deep nesting and a very large frame.
    QByteArray deep = QByteArray(1, '\0') + QByteArray(5000, '[') + QByteArray(5000, ']');
    zelvora::fuzz::feedWebSocketMessage(reinterpret_cast<const uint8_t*>(deep.constData()),
                                        size_t(deep.size()));

    // Read after the mutated input, which may itself have published frames, so only growth from
    // here on counts.
    const long long before = zelvora::fuzz::framesPublished();
    const QByteArray valid = QByteArray(1, '\0') + kSeeds[0];
    zelvora::fuzz::feedWebSocketMessage(reinterpret_cast<const uint8_t*>(valid.constData()),
                                        size_t(valid.size()));
    EXPECT_TRUE(zelvora::test::waitUntil(
        [&] { return zelvora::fuzz::framesPublished() > before; }));
}
