/*
 * Turns a chat's records, newest first, into the list of pictures and videos to page through,
 * oldest first, and checks which records are kept and what each item carries.
 */
#include "messaging/media_items.h"

#include <gtest/gtest.h>

using namespace zelvora;

TEST(MediaItems, PicturesAndVideosOldestFirstWithoutRecalledUrlLessOrMistypedOnes) {
    const auto record = [](QString id, int type, QString content, bool recalled = false) {
        store::Message m;
        m.id = std::move(id);
        m.contentType = type;
        m.content = std::move(content);
        m.isRecalled = recalled;
        return m;
    };
    // An unsent record has no server id yet, so its item is expected under the client id "c-9".
    store::Message pending = record(QString(), 1, R"({"url":"/tmp/local.png"})");
    pending.clientMessageId = QStringLiteral("c-9");
    pending.isMe = true;
    pending.seqId = 9007199254740991LL;
    // A peer's record naming a local file is kept, but never as a local file.
    store::Message peerLocal = record("m7", 1, R"({"url":"/etc/passwd"})");
    // Newest first, as the list holds them.
    const QList<store::Message> list{
        pending,
        peerLocal,
        record("m9", 3, R"({"url":"http://v/9.mp4","thumbnail":7})"),
        record("m8", 1, R"({"url":"http://p/8.jpg","width":"800"})"),
        record("m6", 3, R"({"url":"http://v/2.mp4","thumbnail":"http://v/2.jpg"})"),
        record("m5", 0, R"({"url":"http://not/media"})"),
        record("m4", 1, R"({"url":""})"),
        record("m3", 1, R"({"url":"http://p/3.jpg"})", true),
        record("m2", 1, "not json"),
        record("m1", 1, R"({"url":"http://p/1.jpg","thumbnailUrl":"http://p/1s.jpg"})"),
    };
    const render::MediaList items = messaging::buildConversationMediaItems(list);
    // Of ten records four remain. Dropped are m9 (thumbnail is a number), m8 (width is a string),
    // m5 (a text), m4 (empty address), m3 (recalled) and m2 (not JSON).
    ASSERT_EQ(items.size(), 4);
    // The picture's thumbnailUrl is not carried over; only the video below has a thumbnail.
    EXPECT_EQ(items[0], (render::MediaItem{"http://p/1.jpg", false, "m1", std::nullopt}));
    EXPECT_EQ(items[1],
              (render::MediaItem{"http://v/2.mp4", true, "m6", QString("http://v/2.jpg")}));
    EXPECT_EQ(items[2], (render::MediaItem{"/etc/passwd", false, "m7", std::nullopt, false}));
    EXPECT_EQ(items[3], (render::MediaItem{"/tmp/local.png", false, "c-9", std::nullopt, true}));
}
