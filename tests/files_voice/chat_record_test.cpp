// Merged-forward bubble and the chat record page: what the bubble shows,
// the item readers, the media list, and what rows open.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QListView>

#include "render/chat_record_page.h"
#include "render/file_detail_page.h"
#include "render/page_factories.h"
#include "support/async.h"
#include "ui/navigator.h"

using namespace zelvora;
using namespace zelvora::render;
using namespace zelvora::test;

namespace {

// Chat record items carry their content as text, so test objects are serialized before they go
// into a record.
QString json(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Content is passed as a string, not an object, so that a case can also hand over text that is no
// valid JSON, such as "oops" or "{{".
QJsonObject item(int type, const QString& content, const QString& sender = "Ann") {
    return QJsonObject{{"senderName", sender}, {"contentType", type}, {"content", content}};
}

// A missing title falls back to "聊天记录". The summary may hold more lines than the bubble has room
// for, and the lines column counts at most three of them.
TEST(ChatRecord, BubbleTitleAndSummary) {
    const struct {
        const char* name;
        QJsonObject content;
        QString title;
        int lines;
    } cases[] = {
        {"no title", {}, "聊天记录", 0},
        {"five lines",
         {{"title", "群聊的聊天记录"}, {"summary", QJsonArray{"a", "b", "c", "d", "e"}}},
         "群聊的聊天记录",
         3},
    };
    for (const auto& c : cases) {
        MergedForwardBubble b(QJsonObject{{"contentType", 15}, {"text", json(c.content)}}, false,
                              false);
        EXPECT_EQ(b.title(), c.title) << c.name;
        // The accessor may return all five lines, so the count is capped here before it is
        // compared: min(3, 5) is 3 and min(3, 0) is 0.
        EXPECT_EQ(std::min<qsizetype>(3, b.summary().size()), c.lines) << c.name;
        EXPECT_LE(b.layout(1000).width(), 221) << c.name;
    }
    MergedForwardBubble few(QJsonObject{{"text", json({{"summary", QJsonArray{"a"}}})}}, false,
                            false);
    MergedForwardBubble none(QJsonObject{{"text", "{}"}}, false, false);
    // The summary has to add to the height: one line makes the bubble taller than an empty content
    // object does.
    EXPECT_GT(few.layout(1000).height(), none.layout(1000).height());
}

TEST(ChatRecord, SizesTimesAndItems) {
    // Steps are powers of 1024 with one decimal above bytes: 1536 / 1024 gives "1.5 KB", and
    // 1610612736 / 1073741824 gives "1.5 GB".
    const struct {
        qint64 bytes;
        const char* text;
    } sizes[] = {{512, "512 B"},
                 {1536, "1.5 KB"},
                 {1048576, "1.0 MB"},
                 {1073741824, "1.0 GB"},
                 {1610612736, "1.5 GB"}};
    for (const auto& s : sizes) EXPECT_EQ(formatRecordFileSize(s.bytes), s.text);

    // The time is built as local time and turned into milliseconds, so the expected text holds in
    // any time zone. Month and day are not padded, hour and minute are.
    const QDateTime local(QDate(2026, 1, 1), QTime(8, 5));
    EXPECT_EQ(recordTimeText({{"createdAt", double(local.toMSecsSinceEpoch())}}), "1/1 08:05");
    // A missing createdAt must give an empty text, not the date that a time of zero stands for.
    EXPECT_EQ(recordTimeText({}), "");

    using K = RecordItemView::Kind;
    // The content type alone doesn't settle the kind. An image without an address and a file
    // without a name fall back to a chip with a label. Unreadable content also gives the bare
    // label, as "oops" does for a group card, while a nested forward shows its raw text.
    const struct {
        const char* name;
        QJsonObject item;
        K kind;
        QString text;
    } items[] = {
        {"label text", item(0, "[图片]"), K::text, "[图片]"},
        {"image no url", item(1, json({})), K::chip, "[图片]"},
        {"image", item(1, json({{"url", "http://h/a.jpg"}})), K::image, ""},
        {"voice", item(2, json({{"url", "http://h/v"}})), K::chip, "[语音消息]"},
        {"file no name", item(4, json({{"url", "http://h/f"}})), K::chip, "[文件]"},
        {"file", item(4, json({{"name", "a.pdf"}, {"size", 1536}})), K::file, "a.pdf"},
        {"transfer", item(10, json({{"amount", 5}, {"receiverName", "Bo"}})), K::chip,
         "[转账] 5 积分 → Bo"},
        {"transfer empty", item(10, json({})), K::chip, "[转账]"},
        {"red packet", item(11, json({{"greeting", "大吉"}})), K::chip, "[红包] 大吉"},
        {"notice", item(12, json({{"title", "T"}, {"detail", "D"}})), K::chip, "[通知] T: D"},
        {"card", item(13, json({{"name", "Zed"}})), K::chip, "[个人名片] Zed"},
        {"group card", item(14, "oops"), K::chip, "[群聊名片]"},
        {"meeting ended", item(16, json({{"status", "ended"}, {"title", "周会"}})), K::chip,
         "[会议已结束] 周会"},
        {"meeting unreadable", item(16, "{{"), K::chip, "[会议中]"},
        {"nested forward", item(15, "{\"title\":\"x\"}"), K::text, "{\"title\":\"x\"}"},
    };
    for (const auto& c : items) {
        const RecordItemView v = recordItemView(c.item);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        // An empty expected text means the case makes no claim about it; the image row checks the
        // kind alone.
        if (!c.text.isEmpty()) {
            EXPECT_EQ(v.text, c.text) << c.name;
        }
    }
}

TEST(ChatRecord, MediaListAndViewerTargets) {
    // Five messages give two media entries. The third is left out for its height that is no
    // number, the fourth for its empty address and the last because it is text.
    const QJsonArray messages{
        item(1, json({{"url", "http://h/1.jpg"}})),
        item(3, json({{"url", "http://h/v.mp4"}, {"thumbnail", "http://h/t.jpg"}})),
        item(1, json({{"url", "http://h/odd.jpg"}, {"height", "tall"}})),
        item(1, json({{"url", ""}})),
        item(0, "text"),
    };
    const MediaList media = collectRecordMedia(messages);
    ASSERT_EQ(media.size(), 2);
    // The address doubles as the message id, since these items carry no id of their own.
    EXPECT_EQ(media.at(0).messageId, "http://h/1.jpg");
    EXPECT_TRUE(media.at(1).isVideo);
    EXPECT_EQ(media.at(1).thumbnail, QString("http://h/t.jpg"));

    // The viewer gets the whole list with the position of the tapped item, so the user can move on
    // to its neighbours. The video is second in the list, hence index 1.
    const auto [list, index] = recordViewerTarget(media, recordItemView(messages.at(1).toObject()));
    EXPECT_EQ(list, media);
    EXPECT_EQ(index, 1);
    // The item left out of the list opens on its own.
    const auto [own, at] = recordViewerTarget(media, recordItemView(messages.at(2).toObject()));
    // An item missing from the list must not open some other picture, so it gets a list of one
    // with index 0.
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own.at(0).url, "http://h/odd.jpg");
    EXPECT_EQ(at, 0);
}

TEST(ChatRecord, PageRowsOpenTheirPages) {
    // With animations off, a push or pop shows in top() at once and needs no waiting. The switch
    // is global, so it is turned back on at the end.
    Navigator::setAnimationsEnabled(false);
    QWidget window;
    window.resize(420, 760);
    auto* nav = new Navigator(&window);
    nav->resize(window.size());
    // An empty base route lies under the chat record page, so the stack has a page of its own at
    // the bottom.
    nav->push(Route{new QWidget, RouteTransition::none});
    window.show();

    MediaList viewed;
    int viewedAt = -1;
    QJsonObject cardShown;
    auto factories = pageFactories();
    // The factories below capture locals of this test by reference. The saved set must be put back
    // before the test returns, or a later call would reach variables that no longer exist.
    const auto saved = factories;
    factories.imageViewer = [&](const MediaList& items, int index) -> QWidget* {
        viewed = items;
        viewedAt = index;
        return new QWidget;
    };
    factories.profileCard = [&](const QJsonObject& card) -> QWidget* {
        cardShown = card;
        return new QWidget;
    };
    setPageFactories(factories);

    // The four rows cover an image the media list leaves out, a web file, a file with a local
    // path, and a card.
    QJsonArray messages{
        item(1, json({{"url", "http://h/odd.jpg"}, {"height", "tall"}})),
        item(4, json({{"name", "a.pdf"}, {"url", "http://127.0.0.1:9/a.pdf"}, {"size", 3}})),
        item(4, json({{"name", "local.txt"}, {"url", "/etc/passwd"}})),
        item(13, json({{"name", "Zed"}})),
    };
    auto* page = new ChatRecordPage(messages);
    nav->push(Route{page, RouteTransition::none});
    EXPECT_EQ(page->model()->rowCount(), 4);
    // Every kind of row paints.
    EXPECT_FALSE(page->grab().isNull());
    // A row height above zero shows that the list laid out the second row, since an empty
    // rectangle would mean it takes no space.
    EXPECT_GT(page->list()->visualRect(page->model()->index(1, 0)).height(), 0);

    // The odd-sized image is tapped through the page this time and must reach the viewer as a list
    // of one at index 0.
    page->activateRow(0);
    ASSERT_EQ(viewed.size(), 1);
    EXPECT_EQ(viewedAt, 0);
    EXPECT_EQ(viewed.at(0).url, "http://h/odd.jpg");
    nav->pop();

    page->activateRow(1);
    // The page opens before anything is downloaded, so the address needs no server behind it.
    EXPECT_TRUE(qobject_cast<FileDetailPage*>(nav->top()));
    nav->pop();
    page->activateRow(2);  // a path from the sender's computer opens nothing
    EXPECT_EQ(nav->top(), page);

    setPageFactories(saved);
    Navigator::setAnimationsEnabled(true);
}

}  // namespace
