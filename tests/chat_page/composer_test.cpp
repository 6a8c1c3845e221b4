// The composer around the input: the resize strip, the toolbar, the typing
// frames and the reply preview.

#include "chat/composer/composer_texts.h"
#include "chat/composer/reply_preview.h"
#include "chat/composer/resize_strip.h"
#include "page_fixture.h"
#include "ui/widgets/glyph_button.h"

namespace zelvora::test {
namespace {

// Drives the composer inside an opened page with mouse events, typed text and reply targets, then
// reads its height, labels, preview and the typing frames that reached the server. Frame timing
// runs on the fixture's clock, which the test moves by hand. The last tests need no page: they
// call the text helpers directly with messages, members and conversation maps. These helpers
// supply summaries and sender names, and decide who may mention everyone.
class ComposerTest : public PageFixture {};

TEST_F(ComposerTest, TheStripResizesTheInputBetween80And400) {
    connectQuietly();
    openPage(directMap());
    EXPECT_EQ(composer().inputHeight(), 120);
    chat::ResizeStrip* strip = composer().strip();
    const QPoint mid(strip->width() / 2, strip->height() / 2);
    QTest::mousePress(strip, Qt::LeftButton, {}, mid);
    // Built by hand so that it reports the left button as held and a global position matching the
    // local one. It lies 50 pixels above the press, and upward travel adds to the height: 120 + 50
    // = 170.
    QMouseEvent up(QEvent::MouseMove, QPointF(mid.x(), mid.y() - 50),
                   strip->mapToGlobal(QPointF(mid.x(), mid.y() - 50)), Qt::NoButton, Qt::LeftButton,
                   {});
    QApplication::sendEvent(strip, &up);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(mid.x(), mid.y() - 50));
    EXPECT_EQ(composer().inputHeight(), 170);
    composer().dragStrip(-1000);
    EXPECT_EQ(composer().inputHeight(), 400);
    // The way back starts from the limited 400, not from the overshoot. Had 170 + 1000 = 1170 been
    // kept, this drag would end at 170 instead of 80.
    composer().dragStrip(1000);
    EXPECT_EQ(composer().inputHeight(), 80);
}

TEST_F(ComposerTest, TheToolbarOffersACallOnlyOneToOne) {
    connectQuietly();
    const QString group = server->addGroup(QStringLiteral("周末爬山群"), bob, {alice});
    struct Case {
        QVariantMap map;
        QStringList labels;
    };
    const QList<Case> cases{
        {directMap(),
         {QStringLiteral("表情"), QStringLiteral("文件"), QStringLiteral("图片/视频"),
          QStringLiteral("语音通话")}},
        {groupMap(group),
         {QStringLiteral("表情"), QStringLiteral("文件"), QStringLiteral("图片/视频")}},
    };
    for (const Case& c : cases) {
        openPage(c.map);
        QStringList labels;
        for (ui::GlyphButton* b : composer().toolbarButtons()) {
            labels.append(b->label());
            EXPECT_EQ(b->accessibleName(), b->label());
        }
        // Comparing whole lists checks the order of the buttons as well as the absence of the call
        // button in a group.
        EXPECT_EQ(labels, c.labels);
    }
}

TEST_F(ComposerTest, TheLabelShowsAfterThePointerRests) {
    connectQuietly();
    openPage(directMap());
    ui::GlyphButton* emoji = composer().emojiButton();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), emoji->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(emoji, &enter);
    // Only the pending wait is checked, not the label on screen; leaving before the wait ends has
    // to cancel it.
    EXPECT_TRUE(emoji->tooltipPending());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(emoji, &leave);
    EXPECT_FALSE(emoji->tooltipPending());
}

TEST_F(ComposerTest, ContinuousTypingSendsATypingFrameAtMostEveryThreeSeconds) {
    connectQuietly();
    openPage(directMap());
    // Drops whatever was recorded while the page opened, so the counts below cover only the
    // typing.
    server->clearRecords();
    type(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return typingFrames().size() == 1; }));
    EXPECT_EQ(typingFrames().first().value("conversationId").toString(), direct);
    type(QStringLiteral("bc"));
    // Stops one millisecond short of the interval, so the next letter must stay silent. The single
    // millisecond added later reaches 3000, and the letter after it sends the second frame.
    clock.advance(2999);
    type(QStringLiteral("d"));
    // A frame that must not come can't be waited for, so the event loop runs for a while to let a
    // wrong one arrive before counting.
    pump(100);
    EXPECT_EQ(typingFrames().size(), 1);
    clock.advance(1);
    type(QStringLiteral("e"));
    ASSERT_TRUE(waitUntil([&] { return typingFrames().size() == 2; }));
    // An emptied input says nothing.
    clock.advance(5000);
    // The clock has just moved 5000 ms, well past the interval, so the silence is due to the empty
    // text and not to the limit.
    input().setWholeValue(QString(), 0);
    pump(100);
    EXPECT_EQ(typingFrames().size(), 2);
}

TEST_F(ComposerTest, TheReplyPreviewNamesTheSenderAndSummarisesTheMessage) {
    connectQuietly();
    openPage(directMap());
    store::Message picture;
    picture.id = QStringLiteral("m-pic");
    picture.senderId = bob;
    picture.senderName = QStringLiteral("鲍勃");
    // The type alone picks the summary here; the JSON in the content must not show up in the
    // preview.
    picture.contentType = 1;
    picture.content = QStringLiteral("{\"url\":\"http://x/y.png\"}");
    page->chatState()->setReplyTarget(picture);
    ASSERT_TRUE(waitUntil([&] { return composer().replyPreview()->isVisible(); }));
    EXPECT_EQ(composer().replyPreview()->senderName(), QStringLiteral("鲍勃"));
    EXPECT_EQ(composer().replyPreview()->summary(), QStringLiteral("[图片]"));

    // No sender name is set, so the preview has to recognise the signed-in user by the sender id.
    store::Message mine;
    mine.id = QStringLiteral("m-mine");
    mine.senderId = alice;
    mine.content = QStringLiteral("我说过的话");
    page->chatState()->setReplyTarget(mine);
    // The preview is already visible from the first quote, so the wait is for the name to change.
    ASSERT_TRUE(waitUntil([&] { return composer().replyPreview()->senderName() == "你"; }));
    EXPECT_EQ(composer().replyPreview()->summary(), QStringLiteral("我说过的话"));

    // The close glyph drops the quote and gives the input the keyboard.
    QTest::mouseClick(composer().replyPreview()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(page->chatState()->replyTarget().has_value());
    EXPECT_TRUE(waitUntil([&] { return composer().replyPreview()->isHidden(); }));
}

TEST(ComposerTextsTest, SummaryAndSenderNameFollowTheirTables) {
    struct Summary {
        int type;
        QString content;
        QString text;
    };
    // Most types map to a fixed label whatever their content, and 13 and 14 share one. Types 0, 6
    // and 17 show the content itself, with the Markdown marks left in.
    const QList<Summary> summaries{
        {1, "{}", "[图片]"},      {2, "{}", "[语音]"},  {3, "{}", "[视频]"},
        {4, "{}", "[文件]"},      {5, "{}", "[通话]"},  {8, "{}", "[表情]"},
        {10, "{}", "[转账]"},     {11, "{}", "[红包]"}, {12, "{}", "[钱包通知]"},
        {13, "{}", "[名片]"},     {14, "{}", "[名片]"}, {15, "{}", "[合并转发]"},
        {16, "{}", "[会议]"},     {0, "文字", "文字"},  {6, "系统通知", "系统通知"},
        {17, "**md**", "**md**"},
    };
    for (const Summary& s : summaries) {
        store::Message m;
        m.contentType = s.type;
        m.content = s.content;
        EXPECT_EQ(chat::messageSummary(m), s.text) << s.type;
    }
    // A message of any size is summarised by a short first line.
    store::Message big;
    big.content = QStringLiteral("第一行\n") + QString(15 * 1024 * 1024, QLatin1Char('x'));
    EXPECT_EQ(chat::messageSummary(big), QStringLiteral("第一行"));
    // With no line break to end the first line, the length limit applies and 300 characters
    // remain.
    big.content = QString(15 * 1024 * 1024, QLatin1Char('y'));
    EXPECT_EQ(chat::messageSummary(big), QString(300, QLatin1Char('y')));

    messaging::MemberCache members;
    messaging::ChatMember carol;
    carol.userId = QStringLiteral("u-carol");
    carol.displayName = QStringLiteral("卡罗尔");
    // Only carol is cached, so the rows for u-bob and u-me can't be answered from the members and
    // must reach the later sources.
    members.insert(carol.userId, carol);
    const QVariantMap remarked{{"peer_remark", QStringLiteral("老鲍")}};
    struct Name {
        const char* name;
        QString senderId;
        std::optional<QString> senderName;
        QVariantMap conversation;
        QString expected;
    };
    // A sender name that is empty or merely repeats the id counts as missing. In the row with the
    // empty remark, the sender name and the remark both drop out, so the conversation's name is
    // used; when no source is left, the id itself is returned.
    const QList<Name> names{
        {"sender name", "u-bob", QStringLiteral("Bob"), {}, "Bob"},
        {"name equal to id falls through", "u-carol", QStringLiteral("u-carol"), {}, "卡罗尔"},
        {"member", "u-carol", std::nullopt, {}, "卡罗尔"},
        {"own message", "u-me", std::nullopt, {}, "你"},
        {"peer remark", "u-bob", std::nullopt, remarked, "老鲍"},
        {"empty remark is no remark", "u-bob", QStringLiteral(""),
         QVariantMap{{"peer_remark", QStringLiteral("")}, {"name", QStringLiteral("鲍勃")}},
         "鲍勃"},
        {"sender id last", "u-bob", std::nullopt, {}, "u-bob"},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        store::Message m;
        m.senderId = n.senderId;
        m.senderName = n.senderName;
        EXPECT_EQ(chat::replySenderName(m, members, QStringLiteral("u-me"), n.conversation),
                  n.expected);
    }
}

TEST(ComposerTextsTest, MentionAllFollowsTheMapsOwnerAndAdmins) {
    const QString me = QStringLiteral("u-me");
    EXPECT_TRUE(chat::canMentionAll(true, {{"ownerId", me}}, me));
    EXPECT_TRUE(chat::canMentionAll(true, {{"owner_id", me}}, me));
    // The admin list is accepted both as a QVariantList and as a QStringList, and under either
    // spelling of its key.
    EXPECT_TRUE(chat::canMentionAll(true, {{"adminIds", QVariantList{"x", me}}}, me));
    EXPECT_TRUE(chat::canMentionAll(true, {{"admin_ids", QStringList{me}}}, me));
    // The first argument comes before the map: when it is false, even the owner is refused. An
    // empty map grants nothing either.
    EXPECT_FALSE(chat::canMentionAll(false, {{"ownerId", me}}, me));
    EXPECT_FALSE(chat::canMentionAll(true, {{"ownerId", "other"}}, me));
    EXPECT_FALSE(chat::canMentionAll(true, {}, me));
}

}  // namespace
}  // namespace zelvora::test
