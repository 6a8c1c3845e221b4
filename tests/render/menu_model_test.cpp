#include "render/menu_model.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace zelvora::render;

namespace {

struct VisibilityCase {
    const char* message;
    bool isMe;
    bool canPin;
    bool pinned;
    bool transcript;
    const char* labels;  // "|"-joined, disabled items marked with "~"
};

void PrintTo(const VisibilityCase& c, std::ostream* os) {
    *os << c.message << " me=" << c.isMe << " pin=" << c.canPin << "/" << c.pinned;
}

class MenuVisibility : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(MenuVisibility, Items) {
    const VisibilityCase& c = GetParam();
    MenuFacts f;
    f.message = QJsonDocument::fromJson(QByteArray(c.message)).object();
    f.isMe = c.isMe;
    f.canPin = c.canPin;
    f.messageId = QStringLiteral("m1");
    if (c.pinned) f.pinnedMessageIds = {QStringLiteral("m1")};
    f.hasTranscript = c.transcript;
    QStringList shown;
    for (const MenuItem& i : messageMenuItems(f))
        shown << (i.enabled ? QString() : QStringLiteral("~")) + i.label;
    EXPECT_EQ(shown.join(QLatin1Char('|')), QString::fromUtf8(c.labels));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenuVisibility,
    ::testing::Values(
        // A plain text of one's own: everything but report.
        VisibilityCase{R"({"contentType":0,"seqId":5})", true, true, false, false,
                       "撤回|复制|引用|转发|多选|置顶|删除"},
        // Someone else's, pinned: unpin and report.
        VisibilityCase{R"({"contentType":0,"seqId":5})", false, true, true, false,
                       "复制|引用|转发|多选|取消置顶|举报|删除"},
        // Recalled: multi-select, report for others', delete.
        VisibilityCase{R"({"contentType":0,"isRecalled":true,"seqId":5})", false, true, false,
                       false, "多选|举报|删除"},
        VisibilityCase{R"({"contentType":0,"isRecalled":true,"seqId":5})", true, true, false, false,
                       "多选|删除"},
        // A reply is not forwarded; a missing type counts as text for
        // forward and pin, but copy wants it said.
        VisibilityCase{R"({"contentType":0,"replyTo":{"messageId":"x"},"seqId":5})", true, false,
                       false, false, "撤回|复制|引用|多选|删除"},
        VisibilityCase{R"({"seqId":5})", false, true, false, false,
                       "引用|转发|多选|置顶|举报|删除"},
        // Voice: speech-to-text unless transcribed already.
        VisibilityCase{R"({"contentType":2,"seqId":5})", false, false, false, false,
                       "转文字|引用|多选|举报|删除"},
        VisibilityCase{R"({"contentType":2,"seqId":5})", false, false, false, true,
                       "引用|多选|举报|删除"},
        // Images and stickers can be collected; images forwarded.
        VisibilityCase{R"({"contentType":1,"seqId":5})", true, false, false, false,
                       "撤回|收藏表情|引用|转发|多选|删除"},
        VisibilityCase{R"({"contentType":8,"seqId":5})", false, false, false, false,
                       "收藏表情|引用|多选|举报|删除"},
        // Own call records and red packets cannot be recalled; call records
        // and notices cannot be pinned.
        VisibilityCase{R"({"contentType":5,"seqId":5})", true, true, false, false,
                       "引用|多选|删除"},
        VisibilityCase{R"({"contentType":11,"seqId":5})", true, true, false, false,
                       "引用|多选|置顶|删除"},
        VisibilityCase{R"({"contentType":10,"seqId":5})", true, false, false, false,
                       "撤回|引用|多选|删除"},
        VisibilityCase{R"({"contentType":6,"seqId":5})", false, true, false, false,
                       "引用|多选|举报|删除"},
        VisibilityCase{R"({"contentType":16,"seqId":5})", true, false, false, false,
                       "撤回|引用|转发|多选|删除"},
        // Delete: a pending message that has not failed cannot be removed.
        // Forward: a message the server has not confirmed has no id to forward.
        VisibilityCase{R"({"contentType":0,"seqId":9007199254740991})", true, false, false, false,
                       "撤回|复制|引用|多选|~删除"},
        VisibilityCase{R"({"contentType":0})", true, false, false, false,
                       "撤回|复制|引用|多选|~删除"},
        VisibilityCase{R"({"contentType":0,"seqId":9007199254740991,"sendFailed":true})", true,
                       false, false, false, "撤回|复制|引用|多选|删除"}));

TEST(MenuDelete, WhichDialog) {
    auto kind = [](const char* json) {
        return deleteKindOf(QJsonDocument::fromJson(QByteArray(json)).object());
    };
    EXPECT_EQ(kind(R"({"seqId":3})"), DeleteKind::forMe);
    EXPECT_EQ(kind(R"({"seqId":3,"sendFailed":true})"), DeleteKind::removeLocal);
    EXPECT_EQ(kind(R"({"seqId":9007199254740991,"sendFailed":true})"), DeleteKind::removeLocal);
    EXPECT_EQ(kind(R"({"seqId":9007199254740991})"), DeleteKind::unavailable);
    EXPECT_EQ(kind(R"({})"), DeleteKind::unavailable);
}

TEST(MenuPlacement, WideWithAPointer) {
    PlacementInput in;
    in.window = QSizeF(1200, 800);
    in.wide = true;
    in.bubble = QRectF(100, 700, 300, 60);
    // 50 pixels above the bottom: above the pointer.
    in.pointer = QPointF(300, 750);
    CardPlacement p = placeMessageMenu(in);
    EXPECT_TRUE(p.above);
    EXPECT_EQ(p.maxHeight, 400);
    EXPECT_EQ(p.top, 750 - 400 - 4);
    EXPECT_EQ(p.left, 300);
    // Plenty of room below: under the pointer.
    in.pointer = QPointF(300, 100);
    p = placeMessageMenu(in);
    EXPECT_FALSE(p.above);
    EXPECT_EQ(p.top, 104);
    EXPECT_EQ(p.maxHeight, 400);  // 692 clamped
    // Near the right edge the card moves in; near the left it stays 8 in.
    in.pointer = QPointF(1150, 100);
    EXPECT_EQ(placeMessageMenu(in).left, 1200 - 208);
    in.pointer = QPointF(2, 100);
    EXPECT_EQ(placeMessageMenu(in).left, 16);  // 8, then the final clamp to 16
    // Little room either way: the height is never under 100.
    in.window = QSizeF(1200, 150);
    in.pointer = QPointF(300, 70);
    p = placeMessageMenu(in);
    EXPECT_EQ(p.maxHeight, 100);
    EXPECT_GE(p.top, 8);
}

TEST(MenuPlacement, NarrowOrLongPress) {
    PlacementInput in;
    in.window = QSizeF(500, 800);
    in.bubble = QRectF(60, 100, 200, 50);
    CardPlacement p = placeMessageMenu(in);
    EXPECT_FALSE(p.above);
    EXPECT_EQ(p.top, 158);
    EXPECT_EQ(p.maxHeight, 400);
    EXPECT_EQ(p.left, 104);  // others': 44 in from the bubble's left
    EXPECT_FALSE(p.right.has_value());
    // Own message low on the screen: above, right edge 44 inside the bubble.
    in.isMe = true;
    in.bubble = QRectF(200, 700, 250, 60);
    p = placeMessageMenu(in);
    EXPECT_TRUE(p.above);
    EXPECT_EQ(p.right, 450 - 44);
    EXPECT_FALSE(p.left.has_value());
    EXPECT_EQ(p.maxHeight, 400);
    EXPECT_EQ(p.top, 700 - 400 - 8);
    // A left that would run off is clamped into the window.
    in.isMe = false;
    in.bubble = QRectF(400, 100, 90, 40);
    EXPECT_EQ(placeMessageMenu(in).left, 500 - 200);
    // A long press on a wide window places by the bubble too.
    in.wide = true;
    EXPECT_EQ(placeMessageMenu(in).left, 500 - 200);
}

TEST(MenuPlacement, ACardThatFitsTheWindowIsNeverCut) {
    // A card of seven wide items (259 high) at pointers near the bottom edge,
    // in the middle of a short window and for a long press on the last row.
    struct Case {
        const char* name;
        QSizeF window;
        bool wide;
        std::optional<QPointF> pointer;
        QRectF bubble;
    };
    const Case cases[] = {
        {"205 above the bottom", {1200, 800}, true, QPointF(300, 595), {100, 560, 300, 60}},
        {"250 above the bottom", {1200, 800}, true, QPointF(300, 550), {100, 520, 300, 60}},
        {"10 above the bottom", {1200, 800}, true, QPointF(300, 790), {100, 740, 300, 60}},
        {"near the top", {1200, 800}, true, QPointF(300, 20), {100, 0, 300, 60}},
        {"a short window", {1200, 300}, true, QPointF(300, 150), {100, 120, 300, 60}},
        {"long press, last row", {500, 420}, false, std::nullopt, {60, 300, 200, 100}},
    };
    for (const Case& c : cases) {
        PlacementInput in;
        in.window = c.window;
        in.wide = c.wide;
        in.pointer = c.pointer;
        in.bubble = c.bubble;
        in.cardHeight = 259;
        const CardPlacement p = placeMessageMenu(in);
        // The card as the menu draws it: an upward card ends where the full
        // height would.
        const double h = std::min(in.cardHeight, p.maxHeight);
        const double top = p.above ? p.top + p.maxHeight - h : p.top;
        EXPECT_DOUBLE_EQ(h, 259) << c.name;
        EXPECT_GE(top, 0) << c.name;
        EXPECT_LE(top + h, c.window.height()) << c.name;
    }
    // With room below for the whole card it still opens below the pointer.
    PlacementInput in;
    in.window = QSizeF(1200, 800);
    in.wide = true;
    in.pointer = QPointF(300, 400);
    in.cardHeight = 259;
    const CardPlacement p = placeMessageMenu(in);
    EXPECT_FALSE(p.above);
    EXPECT_EQ(p.top, 404);
}

}  // namespace
