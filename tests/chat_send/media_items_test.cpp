#include "messaging/media_items.h"

#include <gtest/gtest.h>

using namespace zelvora;

TEST(MediaItems, PicturesAndVideosOldestFirstWithoutRecalledOrUrlLessOnes) {
    const auto record = [](QString id, int type, QString content, bool recalled = false) {
        store::Message m;
        m.id = std::move(id);
        m.contentType = type;
        m.content = std::move(content);
        m.isRecalled = recalled;
        return m;
    };
    store::Message pending = record(QString(), 1, R"({"url":"/tmp/local.png"})");
    pending.clientMessageId = QStringLiteral("c-9");
    // Newest first, as the list holds them.
    const QList<store::Message> list{
        pending,
        record("m6", 3, R"({"url":"http://v/2.mp4","thumbnail":"http://v/2.jpg"})"),
        record("m5", 0, R"({"url":"http://not/media"})"),
        record("m4", 1, R"({"url":""})"),
        record("m3", 1, R"({"url":"http://p/3.jpg"})", true),
        record("m2", 1, "not json"),
        record("m1", 1, R"({"url":"http://p/1.jpg","thumbnailUrl":"http://p/1s.jpg"})"),
    };
    const render::MediaList items = messaging::buildMediaItems(list);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], (render::MediaItem{"http://p/1.jpg", false, "m1", std::nullopt}));
    EXPECT_EQ(items[1],
              (render::MediaItem{"http://v/2.mp4", true, "m6", QString("http://v/2.jpg")}));
    EXPECT_EQ(items[2], (render::MediaItem{"/tmp/local.png", false, "c-9", std::nullopt}));
}
