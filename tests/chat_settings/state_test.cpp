// Reading the settings page's state from the chat's conversation map: the
// first key carrying a non-null value wins, an empty text included.
#include <gtest/gtest.h>

#include "chat/settings/remark_dialog.h"
#include "chat/settings/settings_state.h"

using namespace zelvora::chat;

namespace {

const QVariant kStateTestNull = QVariant::fromValue(nullptr);

struct StateCase {
    const char* name;
    QVariantMap map;
    std::optional<QString> id;
    bool pinned;
    bool muted;
    QString remark;
    QString peerId;
    QString avatar;
    QString displayName;
};

TEST(ChatSettingsState, FirstNonNullKeyWinsEvenWhenEmpty) {
    const QList<StateCase> cases = {
        {"nothing", {}, std::nullopt, false, false, "", "", "", ""},
        {"conversationId wins over id",
         {{"id", "c1"}, {"conversationId", "c2"}},
         QStringLiteral("c2"),
         false,
         false,
         "",
         "",
         "",
         ""},
        {"a null conversationId falls through to id",
         {{"id", "c1"}, {"conversationId", kStateTestNull}},
         QStringLiteral("c1"),
         false,
         false,
         "",
         "",
         "",
         ""},
        {"a numeric id as text",
         {{"id", 42.0}},
         QStringLiteral("42"),
         false,
         false,
         "",
         "",
         "",
         ""},
        {"flags: true and 1",
         {{"pinned", true}, {"muted", 1.0}},
         std::nullopt,
         true,
         true,
         "",
         "",
         "",
         ""},
        {"flags: 2, text and null are off",
         {{"pinned", 2.0}, {"muted", "1"}},
         std::nullopt,
         false,
         false,
         "",
         "",
         "",
         ""},
        {"an empty remark wins over the name",
         {{"peer_remark", ""}, {"peerRemark", "旧"}, {"name", "鲍勃"}, {"peerId", "u-b"}},
         std::nullopt,
         false,
         false,
         "",
         "u-b",
         "",
         ""},
        {"a null remark lets the camelCase one and then the name through",
         {{"peer_remark", kStateTestNull}, {"name", "鲍勃"}, {"peerUserName", "bob"}},
         std::nullopt,
         false,
         false,
         "",
         "",
         "",
         "鲍勃"},
        {"the remark names the peer",
         {{"peerRemark", "老鲍"}, {"name", "鲍勃"}},
         std::nullopt,
         false,
         false,
         "老鲍",
         "",
         "",
         "老鲍"},
        {"peer id and avatar by their later keys",
         {{"peerId", kStateTestNull}, {"peer_user_id", "u-9"}, {"peerUserAvatar", "http://x/a.png"}},
         std::nullopt,
         false,
         false,
         "",
         "u-9",
         "http://x/a.png",
         ""},
        {"the snake_case name last",
         {{"peer_user_name", "bob"}},
         std::nullopt,
         false,
         false,
         "",
         "",
         "",
         "bob"},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatSettingsState s = chatSettingsStateFrom(c.map);
        EXPECT_EQ(s.conversationId, c.id);
        EXPECT_EQ(s.pinned, c.pinned);
        EXPECT_EQ(s.muted, c.muted);
        EXPECT_EQ(s.remark, c.remark);
        EXPECT_EQ(s.peerId, c.peerId);
        EXPECT_EQ(s.avatar, c.avatar);
        EXPECT_EQ(s.displayName, c.displayName);
    }
}

TEST(ChatSettingsState, NameWithoutRemarkFallsBackToThePeerId) {
    EXPECT_EQ(nameWithoutRemark({{"name", "鲍勃"}, {"peerUserName", "bob"}}, "u-b"), "鲍勃");
    EXPECT_EQ(nameWithoutRemark({{"name", kStateTestNull}, {"peer_user_name", "bob"}}, "u-b"), "bob");
    EXPECT_EQ(nameWithoutRemark({{"name", ""}}, "u-b"), "");
    EXPECT_EQ(nameWithoutRemark({}, "u-b"), "u-b");
}

TEST(RemarkCounter, CountsUtf16UnitsAndWarnsFromEighteen) {
    const QString emoji = QString::fromUtf8("😀");
    struct Case {
        QString text;
        QString counter;
        bool warns;
        int codePoints;
    };
    const QList<Case> cases = {
        {"", "0/20", false, 0},
        {QString(17, QLatin1Char('a')), "17/20", false, 17},
        {QString(18, QLatin1Char('a')), "18/20", true, 18},
        {emoji.repeated(9), "18/20", true, 9},
        {emoji.repeated(20), "40/20", true, 20},
        {QStringLiteral("备注") + emoji, "4/20", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(remarkCounterText(c.text), c.counter);
        EXPECT_EQ(remarkCounterWarns(c.text), c.warns);
        EXPECT_EQ(codePointCount(c.text), c.codePoints);
    }
}

}  // namespace
