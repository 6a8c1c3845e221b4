// The gallery's pure rules: which rows give an item, month labels and groups.
#include <gtest/gtest.h>

#include <QDateTime>

#include "chat/gallery/media_gallery_item.h"
#include "store/records/message.h"

using namespace zelvora;
using namespace zelvora::chat;

namespace {

// Checks the gallery's rules without a page or a store: a row becomes an item or nothing, a time
// becomes a month label, and items are gathered under those labels. The helpers build the input;
// this one takes noon in local time, well away from midnight, so the date does not slip into a
// neighbouring month. The current year is passed in as 2026, which keeps the expected labels the
// same whenever the tests run.
qint64 localMs(int year, int month, int day) {
    return QDateTime(QDate(year, month, day), QTime(12, 0)).toMSecsSinceEpoch();
}

store::Message row(const QString& content, int type = 1, std::optional<qint64> at = 5) {
    store::Message m;
    m.id = QStringLiteral("m1");
    m.content = content;
    m.contentType = type;
    m.createdAt = at;
    return m;
}

}  // namespace

TEST(GalleryItems, RowsGiveAnAddressFromTheirJsonOrTheirText) {
    // A JSON object counts by its url, which must be a non-empty string and may be a file address.
    // Other text counts only as a bare http or https address, so the ftp text and the JSON array
    // give nothing.
    struct Case {
        QString content;
        QString url;  // empty: no item
    } cases[] = {
        {R"({"url":"http://a/1.jpg","width":3})", "http://a/1.jpg"},
        {R"({"url":"file:///local.png"})", "file:///local.png"},
        {"https://a/raw.png", "https://a/raw.png"},
        {"http://a/raw.png", "http://a/raw.png"},
        {R"({"url":""})", ""},
        {R"({"url":7})", ""},
        {R"({"thumbnail":"http://a/t.jpg"})", ""},
        {"ftp://a/x.png", ""},
        {"[\"http://a/1.jpg\"]", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        const auto item = mediaGalleryItemFromRow(row(c.content));
        if (c.url.isEmpty()) {
            EXPECT_FALSE(item.has_value());
        } else {
            ASSERT_TRUE(item.has_value());
            EXPECT_EQ(item->url, c.url);
        }
    }
    const auto video = mediaGalleryItemFromRow(row("http://a/v.mp4", 3, std::nullopt));
    ASSERT_TRUE(video.has_value());
    EXPECT_TRUE(video->isVideo());
    // A missing time becomes 0, which monthLabel turns into an empty label.
    EXPECT_EQ(video->createdAt, 0);
    EXPECT_EQ(video->messageId, QStringLiteral("m1"));
    store::Message noId = row("http://a/n.png");
    noId.id.clear();
    // A row without an id still gives an item; only its messageId is left unset.
    EXPECT_EQ(mediaGalleryItemFromRow(noId)->messageId, std::nullopt);
}

TEST(GalleryItems, MonthLabelsNameTheYearOnlyWhenItIsNotThisOne) {
    // Any other year is named, a later one too: February 2027 gives 2027年2月. Times of 0 or below
    // give no label.
    struct Case {
        qint64 at;
        QString label;
    } cases[] = {
        {localMs(2026, 7, 3), "7月"},
        {localMs(2026, 12, 31), "12月"},
        {localMs(2026, 1, 1), "1月"},
        {localMs(2023, 7, 3), "2023年7月"},
        {localMs(2025, 12, 31), "2025年12月"},
        {localMs(2027, 2, 1), "2027年2月"},
        {0, ""},
        {-5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(monthLabel(c.at, 2026), c.label);
    }
}

TEST(GalleryItems, GroupsFollowTheFirstItemOfEachMonthAndKeepTheItemOrder) {
    auto at = [](qint64 ms) {
        MediaGalleryItem item;
        item.url = QStringLiteral("http://a/%1").arg(ms);
        item.createdAt = ms;
        return item;
    };
    const QList<MediaGalleryItem> items{at(localMs(2026, 7, 20)),
                                        at(localMs(2026, 7, 2)),
                                        at(localMs(2026, 6, 9)),
                                        at(localMs(2025, 7, 9)),
                                        at(0),
                                        at(localMs(2026, 6, 1)),
                                        at(localMs(2026, 7, 1))};
    // The numbers are indexes into items. Item 6 joins the first group although June items come
    // before it, while item 3, also a July, stands apart because its label carries 2025.
    const QList<MonthGroup> expected{
        {"7月", {0, 1, 6}}, {"6月", {2, 5}}, {"2025年7月", {3}}, {"", {4}}};
    EXPECT_EQ(buildMonthGroups(items, 2026), expected);
    EXPECT_TRUE(buildMonthGroups({}, 2026).isEmpty());
}
