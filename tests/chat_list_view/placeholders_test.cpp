// The skeleton and the empty state the message list shows in its place.
#include <gtest/gtest.h>

#include "chat/list/message_list_empty_state.h"
#include "chat/list/message_list_skeleton.h"
#include "ui/tokens.h"

using namespace zelvora;
using namespace zelvora::chat;

// Builds each placeholder widget alone, without a page, and reads back its geometry, running state
// and texts. The skeleton is sized and shown before its rows are read, because every expected
// position follows from its width and height. Row 0 is the lowest one.
TEST(Placeholders, SkeletonRowsFromTheBottomUpEveryThirdOwn) {
    MessageListSkeleton skeleton;
    skeleton.resize(480, 700);
    skeleton.show();
    const double side = scaledWidth(16);
    // Indexed by row from the bottom up, so a larger kRows needs more entries here or the loop
    // reads past the array.
    const int widths[] = {140, 200, 100, 180, 120, 160};
    // Starts at the widget's bottom edge, so row 0 is held to the same strict test as the rows
    // over it: merely touching fails.
    double below = skeleton.height();
    for (int i = 0; i < MessageListSkeleton::kRows; ++i) {
        SCOPED_TRACE(i);
        const auto s = skeleton.rowShape(i);
        const bool own = i == 0 || i == 3;
        EXPECT_EQ(s.own, own);
        EXPECT_EQ(s.avatar.has_value(), !own);
        EXPECT_DOUBLE_EQ(s.bubble.width(), scaledWidth(widths[i]));
        EXPECT_DOUBLE_EQ(s.bubble.height(), scaledHeight(40));
        if (own) {
            EXPECT_DOUBLE_EQ(s.bubble.right(), skeleton.width() - side);
        } else {
            EXPECT_DOUBLE_EQ(s.avatar->left(), side);
            EXPECT_DOUBLE_EQ(s.avatar->width(), scaledWidth(40));
            EXPECT_DOUBLE_EQ(s.bubble.left(), s.avatar->right() + scaledWidth(8));
        }
        EXPECT_LT(s.bubble.bottom(), below);  // each row above the one before
        below = s.bubble.top();
    }
    EXPECT_TRUE(skeleton.running());
    skeleton.hide();
    EXPECT_FALSE(skeleton.running());  // no frames while nothing shows it
}

TEST(Placeholders, EmptyStateTexts) {
    MessageListEmptyState empty;
    EXPECT_EQ(empty.title(), QStringLiteral("暂无消息"));
    EXPECT_EQ(empty.hint(), QStringLiteral("发送一条消息开始聊天吧"));
}
