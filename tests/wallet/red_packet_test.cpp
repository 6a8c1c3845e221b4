/*
 * Checks how a red packet is shown and claimed: the card in the message list, its caption, and the
 * dialog that opens the packet. Most tests build a bubble or dialog and push hand-made server
 * frames in through sync->dispatch, then read back the status, texts and action. Those that call
 * connectAndSettle talk to the fixture's server instead, and count the frames it got. Packet ids
 * tie it all together: a frame changes a view whose id it carries, and the one answer accepted
 * without an id needs a running claim.
 */
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>

#include "render/content_view.h"
#include "render/message_content_builder.h"
#include "ui/font_scale_settings.h"
#include "ui/tokens.h"
#include "wallet/red_packet_bubble.h"
#include "wallet/red_packet_detail.h"
#include "wallet/red_packet_status.h"
#include "wallet/wallet_widgets.h"
#include "wallet_fixture.h"

namespace zelvora::test {
namespace {

using wallet::RedPacketBubble;
using wallet::RedPacketDetail;
using Action = wallet::RedPacketDetail::Action;

// The packet's fields travel as a JSON string inside the message's text, not as a nested object,
// so the code under test has to parse them a second time.
QJsonObject packetMessage(const QJsonObject& content) {
    return QJsonObject{
        {"contentType", 11},
        {"text", QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))}};
}

// Passing data without a redPacketId gives a frame that belongs to no packet, so callers must put
// the id in themselves.
QJsonObject infoFrame(const QJsonObject& data) {
    return QJsonObject{{"type", "wallet_red_packet_info"}, {"data", data}};
}

render::ContentInputs inputs(bool isMe) {
    render::ContentInputs in;
    in.isMe = isMe;
    return in;
}

// Helpers read the dialog through object names such as redPacketAction, so renaming a widget
// breaks these tests even when the screen looks the same.
class RedPacketTest : public WalletFixture {
protected:
    // Labels of the dialog's action area that are shown, top to bottom.
    static QStringList actionTexts(const RedPacketDetail& d) {
        pump(0);  // widgets added to a shown layout show on the next turn
        QStringList out;
        // findChildren searches all levels, so the parent check below keeps only labels placed
        // directly in the area and leaves out those nested in another widget. isHidden is used
        // because it reports the label's own state, even when an ancestor is not on screen.
        const QWidget* area = d.findChild<QWidget*>("redPacketAction");
        for (const QLabel* l : area->findChildren<QLabel*>())
            if (!l->isHidden() && l->parentWidget() == area) out.append(l->text());
        return out;
    }
    // Counts requests for one id only, so that several bubbles and dialogs can be alive at once
    // without disturbing each other's numbers.
    qsizetype infoRequests(const QString& id) const {
        qsizetype n = 0;
        for (const QJsonObject& f : sent("wallet_get_red_packet_info"))
            if (f.value("redPacketId").toString() == id) ++n;
        return n;
    }
    // Gives null when the dialog has no open button. Callers look the button up again after each
    // frame instead of keeping the pointer, since a new record may replace the action area.
    static wallet::RoundCharButton* openButton(const RedPacketDetail& d) {
        return d.findChild<wallet::RoundCharButton*>("redPacketOpen");
    }
};

TEST_F(RedPacketTest, AContentWithoutAnIdAsksNothingAndCannotBeTapped) {
    connectAndSettle();
    // Four ways to end up without an id: an object that lacks it, text that does not parse, an
    // array in place of an object, and an id that is an empty string.
    const QJsonObject messages[] = {
        packetMessage({{"greeting", "新年快乐"}}),
        QJsonObject{{"contentType", 11}, {"text", "not json"}},
        QJsonObject{{"contentType", 11}, {"content", "[1,2]"}},
        packetMessage({{"redPacketId", ""}}),
    };
    for (const QJsonObject& m : messages) {
        RedPacketBubble bubble(m, inputs(false), sync);
        // Layout comes before the element and hit checks, so an empty result means there is
        // nothing to tap and not that the card was not yet measured.
        bubble.layout(400);
        EXPECT_TRUE(bubble.elements().isEmpty());
        EXPECT_EQ(bubble.hitTest(QPointF(10, 10)).kind, render::ContentHit::Kind::none);
        EXPECT_FALSE(bubble.finished());
    }
    // A real one asks at once, so an empty id would have been seen by now.
    RedPacketBubble real(packetMessage({{"redPacketId", "rp-x"}}), inputs(false), sync);
    ASSERT_TRUE(waitUntil([&] { return !sent("wallet_get_red_packet_info").isEmpty(); }));
    // The exact count matters here: a request from one of the four bubbles above would make it two
    // or more.
    EXPECT_EQ(sent("wallet_get_red_packet_info").size(), 1);
    EXPECT_EQ(sent("wallet_get_red_packet_info")[0].value("redPacketId").toString(), "rp-x");
}

// One bubble goes through all the steps in order, so each row depends on the rows before it.
// Claimed wins over expired, and expired wins over an empty packet.
TEST_F(RedPacketTest, TheBubbleTakesItsStatusFromRecordsOfItsOwnPacket) {
    RedPacketBubble bubble(packetMessage({{"redPacketId", "rp-1"}, {"senderName", "鲍勃"}}),
                           inputs(false), sync);
    QSignalSpy changed(&bubble, &RedPacketBubble::changed);
    struct Step {
        QJsonObject frame;
        bool finished;
        const char* status;
        // Grows only when the status really differs. The repeated "已领完" record leaves it at 1, and
        // the move to "已过期" makes it 2.
        int changes;  // total so far
    };
    // Each record is judged alone and not merged with the last one. The final row leaves out
    // expired and has hasClaimed as a string, so with one share left the bubble goes back to
    // unfinished although the packet was claimed and expired before.
    const Step steps[] = {
        {infoFrame({{"redPacketId", "rp-1"}, {"remainingCount", 2}}), false, "", 0},
        // A missing count counts as one left.
        {infoFrame({{"redPacketId", "rp-1"}}), false, "", 0},
        {infoFrame({{"redPacketId", "rp-1"}, {"remainingCount", 0}}), true, "已领完", 1},
        {infoFrame({{"redPacketId", "rp-1"}, {"remainingCount", 0}}), true, "已领完", 1},
        {infoFrame({{"redPacketId", "rp-1"}, {"expired", true}, {"remainingCount", 0}}), true,
         "已过期", 2},
        {infoFrame({{"redPacketId", "rp-1"}, {"hasClaimed", true}, {"expired", true}}), true,
         "已领取", 3},
        // Another packet, no data, a flag that is not exactly true: no change.
        {infoFrame({{"redPacketId", "rp-2"}, {"remainingCount", 5}}), true, "已领取", 3},
        {QJsonObject{{"type", "wallet_red_packet_info"}}, true, "已领取", 3},
        {infoFrame({{"redPacketId", "rp-1"}, {"hasClaimed", "true"}, {"remainingCount", 1}}), false,
         "", 4},
    };
    for (const Step& s : steps) {
        sync->dispatch(s.frame);
        EXPECT_EQ(bubble.finished(), s.finished) << QJsonDocument(s.frame).toJson().toStdString();
        EXPECT_EQ(bubble.statusText(), QString::fromUtf8(s.status));
        EXPECT_EQ(changed.size(), s.changes);
    }
    EXPECT_EQ(bubble.caption(), QStringLiteral("来自 鲍勃 的红包"));
    // The caption is put together from the current status, so the same bubble gains the " · 已领完"
    // ending as soon as the record arrives.
    sync->dispatch(infoFrame({{"redPacketId", "rp-1"}, {"remainingCount", 0}}));
    EXPECT_EQ(bubble.caption(), QStringLiteral("来自 鲍勃 的红包 · 已领完"));
}

// Needs no fixture, because both the parsing and the caption are plain functions of their
// arguments.
TEST(RedPacketCaption, NamesSenderTargetAndStatus) {
    using wallet::RedPacketContent;
    struct Case {
        QJsonObject content;
        bool isMe;
        const char* status;
        const char* caption;
    };
    // The sender's own packets drop the name and say "你". A type of 3.7 is read as 3, so the
    // fraction is cut off and not rounded up to 4, and the packet still counts as targeted.
    const Case cases[] = {
        {{{"senderName", "鲍勃"}, {"type", 1}}, false, "", "来自 鲍勃 的红包"},
        {{{"senderName", "鲍勃"}, {"type", 1}}, true, "已领取", "你发出的红包 · 已领取"},
        {{{"senderName", "鲍勃"}, {"type", 3}, {"targetUserName", "爱丽丝"}},
         false,
         "",
         "鲍勃 给 爱丽丝 的指定红包"},
        {{{"senderName", "鲍勃"}, {"type", 3.7}, {"targetUserName", "爱丽丝"}},
         true,
         "",
         "你给 爱丽丝 的指定红包"},
        // Type 3 without a named user is not a targeted packet.
        {{{"senderName", "鲍勃"}, {"type", 3}}, false, "", "来自 鲍勃 的红包"},
    };
    for (const Case& c : cases) {
        const RedPacketContent content = RedPacketContent::of(packetMessage(c.content));
        EXPECT_EQ(wallet::redPacketCaption(content, c.isMe, QString::fromUtf8(c.status)),
                  QString::fromUtf8(c.caption));
    }
    // Text that is not JSON still gives a usable content: the standard greeting, an empty id and
    // type 0. The empty id is what keeps such a card from asking the server.
    const RedPacketContent fallback = RedPacketContent::of(QJsonObject{{"text", "}{"}});
    EXPECT_EQ(fallback.greeting, QStringLiteral("恭喜发财，大吉大利"));
    EXPECT_TRUE(fallback.redPacketId.isEmpty());
    EXPECT_EQ(fallback.type, 0);
}

// When the line is too narrow, the name gives way and the status stays whole. The long names force
// that cut, at the standard step and at the largest one.
TEST_F(RedPacketTest, TheCaptionKeepsItsStatusAtEveryFontStep) {
    struct Case {
        double step;
        const char* sender;
    };
    const Case cases[] = {{0.85, "鲍勃"},
                          {1.0, "鲍勃"},
                          {1.5, "鲍勃"},
                          {1.5, "王大伟"},
                          // A name too long for any card is cut, never the status.
                          {1.0, "一个非常非常非常非常非常非常长的名字"},
                          {1.5, "一个非常非常非常非常非常非常长的名字"}};
    // Measured before the loop touches the font step, as the base for the width check below. A
    // step of 0.85 must give this same width, while 1.5 must give one and a half times as much.
    const double standardWidth = [&] {
        RedPacketBubble bubble(packetMessage({{"redPacketId", "rp-w"}}), inputs(false), sync);
        return bubble.layout(600).width();
    }();
    for (const Case& c : cases) {
        // The step is one value shared by the whole process, and it is set before the bubble is
        // built so that its fonts and sizes are worked out at that step.
        FontScaleSettings::instance().setValue(c.step);
        RedPacketBubble bubble(packetMessage({{"redPacketId", "rp-f"}, {"senderName", c.sender}}),
                               inputs(false), sync);
        sync->dispatch(infoFrame({{"redPacketId", "rp-f"}, {"hasClaimed", true}}));
        ASSERT_EQ(bubble.statusText(), QStringLiteral("已领取"));
        const QSizeF size = bubble.layout(600);
        // Takes the card's side padding of 14, scaled like the card itself, off both edges. What
        // remains is the room the caption has on its line.
        const double captionWidth = size.width() - 2 * scaledWidth(14);
        const QString shown = bubble.shownCaption(captionWidth);
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" · 已领取")))
            << c.step << " " << shown.toStdString();
        // The caption as drawn fits the card's caption line.
        const QFont captionFont = TextStyle{11, 400}.font();
        // Measures with the caption's own font at the current step. The extra 0.5 allows for
        // fractions of a pixel in the text width.
        EXPECT_LE(QFontMetricsF(captionFont).horizontalAdvance(shown), captionWidth + 0.5)
            << c.step << " " << shown.toStdString();
        // A two-character name must fit uncut at each step, so here the shown text has to equal
        // the full caption.
        if (QString::fromUtf8(c.sender) == QStringLiteral("鲍勃")) {
            EXPECT_EQ(shown, bubble.caption()) << c.step;
        }
        // The card grows with larger text; "标准" and smaller keep today's width.
        EXPECT_DOUBLE_EQ(size.width(), standardWidth * std::max(1.0, c.step)) << c.step;
        // Saves pictures for a look by eye and checks nothing. The file name holds the step and
        // the length of the sender's name, so at 1.5 the names of two and three characters end in
        // 1.5_2 and 1.5_3 and do not overwrite each other.
        if (qEnvironmentVariableIsSet("ZELVORA_FONT_SHOTS")) {
            QImage shot(size.toSize(), QImage::Format_ARGB32);
            // A new QImage holds undefined pixels, so it is filled before the bubble paints over
            // it.
            shot.fill(Qt::white);
            QPainter p(&shot);
            bubble.paint(p, QPointF(), render::ContentPaintState{});
            p.end();
            shot.save(QStringLiteral("/tmp/font_red_packet_%1_%2.png")
                          .arg(c.step)
                          .arg(QString::fromUtf8(c.sender).size()));
        }
    }
    // Puts the shared step back, or later tests in the same process would measure at 1.5.
    FontScaleSettings::instance().setValue(1.0);
}

// Each case opens a fresh dialog and sends at most one record, so no state carries over from the
// row before.
TEST_F(RedPacketTest, TheDialogShowsTheFirstMatchingRowOfItsRecord) {
    struct Case {
        const char* name;
        bool isMe;
        QJsonObject record;  // empty: no record yet
        Action action;
        QStringList texts;
    };
    const QJsonObject open{{"remainingCount", 1}, {"count", 2}};
    // Takes the base by value, so open itself stays unchanged from case to case. A key found in
    // both takes the value from more.
    auto with = [](QJsonObject o, const QJsonObject& more) {
        for (auto it = more.begin(); it != more.end(); ++it) o.insert(it.key(), it.value());
        return o;
    };
    // A missing remainingCount means nothing is left here, the opposite of the bubble, which reads
    // it as one left. isTargetUser must be a real true: the number 1 gives notForMe. Own packets
    // of type 1 and 2 can be opened by their sender, those of type 0 and 3 cannot.
    const Case cases[] = {
        {"no record", false, {}, Action::loading, {}},
        {"claimed without amount",
         false,
         with(open, {{"hasClaimed", true}}),
         Action::alreadyClaimed,
         {"已领取"}},
        {"claimed with a number",
         false,
         with(open, {{"hasClaimed", true}, {"myClaimedAmount", 3.5}}),
         Action::alreadyClaimed,
         {"3.5 积分", "已领取"}},
        {"expired", false, with(open, {{"expired", true}}), Action::expired, {"红包已过期"}},
        {"count missing", false, QJsonObject{{"count", 2}}, Action::allClaimed, {"红包已领完"}},
        {"own one-to-one",
         true,
         with(open, {{"type", 0}}),
         Action::waitingForOther,
         {"等待对方领取"}},
        {"own group type 1", true, with(open, {{"type", 1}}), Action::open, {}},
        {"own group type 2", true, with(open, {{"type", 2}}), Action::open, {}},
        {"own exclusive",
         true,
         with(open, {{"type", 3}, {"targetUserName", "鲍勃"}}),
         Action::targetedByMe,
         {"指定给 鲍勃 的红包"}},
        {"exclusive for me",
         false,
         with(open, {{"type", 3}, {"isTargetUser", true}}),
         Action::open,
         {}},
        {"exclusive for another",
         false,
         with(open, {{"type", 3}, {"isTargetUser", 1}}),
         Action::notForMe,
         {"该红包仅指定用户可领取"}},
        {"others one-to-one", false, with(open, {{"type", 0}}), Action::open, {}},
    };
    for (const Case& c : cases) {
        // The dialog is a stack object with the fixture's window as parent. It is destroyed first
        // at the end of each round and takes itself off the window, so it is not deleted twice.
        RedPacketDetail dialog("rp-d", c.isMe, *sync, &window);
        dialog.show();
        if (!c.record.isEmpty())
            sync->dispatch(infoFrame(with(c.record, {{"redPacketId", "rp-d"}})));
        pump(10);
        EXPECT_EQ(dialog.action(), c.action) << c.name;
        EXPECT_EQ(actionTexts(dialog), c.texts) << c.name;
        // The button exists for the open action and for no other; it is absent in those cases, not
        // just disabled.
        EXPECT_EQ(openButton(dialog) != nullptr, c.action == Action::open) << c.name;
        // None of the records carries a senderName, so the placeholder has to stay even after a
        // record has arrived.
        EXPECT_EQ(dialog.findChild<QLabel*>("redPacketSender")->text(), QStringLiteral("..."))
            << c.name;
    }
}

// Two records are sent to the same dialog, the first with an empty claim list and the second with
// claims. The details link may appear only with the second.
TEST_F(RedPacketTest, ProgressDetailsLinkAndClaimList) {
    RedPacketDetail dialog("rp-l", false, *sync, &window);
    dialog.show();
    auto* progress = dialog.findChild<QLabel*>("redPacketProgress");
    EXPECT_TRUE(progress->isHidden());
    sync->dispatch(infoFrame({{"redPacketId", "rp-l"},
                              {"senderName", "<b>鲍勃</b>"},
                              {"greeting", "大吉"},
                              {"count", 5},
                              {"remainingCount", 2},
                              {"totalAmount", "10.00"},
                              {"claimedBy", QJsonArray{}}}));
    // The claimed number is count less remainingCount, here 5 - 2 = 3. The total is shown as the
    // server wrote it, with both decimals.
    EXPECT_EQ(progress->text(), QStringLiteral("3/5 已领取，共 10.00 积分"));
    EXPECT_EQ(dialog.findChild<QLabel*>("redPacketSender")->text(), QStringLiteral("<b>鲍勃</b>"));
    // Names come from other users, so the label must show tags as typed and not turn them into
    // bold text.
    EXPECT_EQ(dialog.findChild<QLabel*>("redPacketSender")->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.findChild<QLabel*>("redPacketGreeting")->text(), QStringLiteral("大吉"));
    EXPECT_EQ(dialog.findChild<QWidget*>("redPacketDetailsLink"), nullptr);

    // The bare 7 is not an object and gets no row. An empty userName stays empty, while a missing
    // one becomes "未知用户", so the four entries give three rows.
    const QJsonArray claims{
        QJsonObject{{"userName", ""}, {"amount", "1.20"}},
        QJsonObject{{"userName", "👩‍👩‍👧小队"}, {"amount", "2.30"}}, QJsonValue(7),
        QJsonObject{{"amount", "0.50"}}};
    sync->dispatch(infoFrame({{"redPacketId", "rp-l"}, {"count", 4}, {"claimedBy", claims}}));
    // The second record has no remainingCount, so all 4 count as claimed. It has no totalAmount
    // either, and the 10.00 of the first record is not carried over.
    EXPECT_EQ(progress->text(), QStringLiteral("4/4 已领取，共 0 积分"));
    auto* link = dialog.findChild<QAbstractButton*>("redPacketDetailsLink");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("查看领取详情"));
    EXPECT_TRUE(dialog.findChild<QWidget*>("redPacketClaims")->isHidden());
    link->click();
    ASSERT_TRUE(waitUntil([&] { return dialog.expanded(); }));
    // Finds the link by name again, so the check also holds if expanding the list replaces the
    // button.
    EXPECT_EQ(dialog.findChild<QAbstractButton*>("redPacketDetailsLink")->text(),
              QStringLiteral("收起详情"));
    QStringList rows;
    // Rows are read through accessibleName, which joins name and amount into the one string a
    // screen reader gets.
    for (QWidget* row : dialog.findChildren<QWidget*>("redPacketClaimRow"))
        if (!row->isHidden()) rows.append(row->accessibleName());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("，1.20 积分"),
                                 QStringLiteral("👩‍👩‍👧小队，2.30 积分"),
                                 QStringLiteral("未知用户，0.50 积分")}));
    EXPECT_LE(dialog.findChild<QWidget*>("redPacketClaims")->maximumHeight(),
              int(zelvora::scaledHeight(RedPacketDetail::kMaxListHeight)));
}

// Goes through the builder as the message list does. Without the register call, the builder has
// not been told of the red packet card.
TEST_F(RedPacketTest, TheMessageListBuildsTheRedPacketCard) {
    render::MessageContentBuilder builder;
    wallet::registerRedPacketBody(builder);
    const std::unique_ptr<render::ContentView> view =
        builder.build(packetMessage({{"redPacketId", "rp-b"}, {"greeting", "好运"}}), inputs(true));
    // Only a borrowed pointer: view owns the card. The cast gives null if the builder made some
    // other kind of view.
    auto* card = dynamic_cast<RedPacketBubble*>(view.get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->content().greeting, QStringLiteral("好运"));
    EXPECT_EQ(card->caption(), QStringLiteral("你发出的红包"));
    EXPECT_GT(card->layout(600).height(), 0);
    EXPECT_LE(card->size().width(), 600);
    // No record has arrived yet, so a card with an id can be tapped before its status is known.
    EXPECT_EQ(card->elements().size(), 1);
    EXPECT_EQ(card->elements()[0].name, QStringLiteral("打开红包"));
}

TEST(RedPacketNames, TheAvatarTakesTheFirstWholeCharacter) {
    // What a reader sees as one character can be several QChars: the family is three emoji held
    // together by joiners, 😀 is a surrogate pair, and the accent is a separate mark after the e.
    // Taking only the first QChar would break all three.
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {QStringLiteral("鲍勃"), QStringLiteral("鲍")},
        {QStringLiteral("👩‍👩‍👧小队"), QStringLiteral("👩‍👩‍👧")},
        {QStringLiteral("😀x"), QStringLiteral("😀")},
        {QStringLiteral("e\u0301cole"), QStringLiteral("e\u0301")},
    };
    for (const auto& [name, first] : cases)
        EXPECT_EQ(wallet::firstGrapheme(name), first) << name.toStdString();
}

// Follows one dialog through an answer that comes too early, one for another packet, a refusal and
// a success. The order matters, because whether an answer without an id counts depends on a claim
// running at that moment.
TEST_F(RedPacketTest, ClaimAnswersCountOnlyForTheirOwnPacket) {
    RedPacketDetail dialog("rp-c", false, *sync, &window);
    dialog.show();
    sync->dispatch(infoFrame({{"redPacketId", "rp-c"}, {"remainingCount", 1}, {"count", 1}}));
    ASSERT_EQ(dialog.action(), Action::open);
    // Not claiming: an answer without an id is someone else's.
    sync->dispatch({{"type", "wallet_red_packet_claimed"},
                    {"success", true},
                    {"data", QJsonObject{{"amount", "9.99"}}}});
    EXPECT_EQ(dialog.action(), Action::open);

    openButton(dialog)->click();
    EXPECT_TRUE(dialog.claiming());
    EXPECT_TRUE(openButton(dialog)->busy());
    openButton(dialog)->click();  // a second press sends nothing more
    // Another packet's answer leaves the claim running.
    sync->dispatch({{"type", "wallet_red_packet_claimed"},
                    {"success", true},
                    {"data", QJsonObject{{"redPacketId", "rp-other"}, {"amount", "5.00"}}}});
    EXPECT_TRUE(dialog.claiming());
    EXPECT_EQ(dialog.action(), Action::open);
    // A refusal of its own: the toast, and the button works again.
    sync->dispatch({{"type", "wallet_red_packet_claimed"},
                    {"success", false},
                    {"data", QJsonObject{{"redPacketId", "rp-c"}}}});
    EXPECT_FALSE(dialog.claiming());
    // The refusal carries no message, so the toast falls back to its general text.
    // AFailedClaimShowsTheServersReason covers the case where the server gives one.
    EXPECT_EQ(toastText(), QStringLiteral("领取失败"));
    ASSERT_NE(openButton(dialog), nullptr);
    EXPECT_FALSE(openButton(dialog)->busy());
    // Without an id, the answer counts while this dialog claims.
    openButton(dialog)->click();
    sync->dispatch({{"type", "wallet_red_packet_claimed"},
                    {"success", true},
                    {"message", "ok"},
                    {"data", QJsonObject{{"amount", "4.56"}}}});
    EXPECT_FALSE(dialog.claiming());
    EXPECT_EQ(dialog.action(), Action::claimedNow);
    EXPECT_EQ(actionTexts(dialog), (QStringList{"4.56 积分", "已领取"}));
    // The record that follows does not move it off the claimed amount.
    sync->dispatch(
        infoFrame({{"redPacketId", "rp-c"}, {"hasClaimed", true}, {"remainingCount", 0}}));
    // In a dialog that made no claim itself, a record with hasClaimed leads to alreadyClaimed.
    // Here that would lose the 4.56, as this record has no amount.
    EXPECT_EQ(dialog.action(), Action::claimedNow);
}

TEST_F(RedPacketTest, ClaimingThroughTheServer) {
    connectAndSettle();
    const QString first = server->sendRedPacket(bob, direct, 1, 2, "10.00", "周末快乐");
    const QString second = server->sendRedPacket(bob, direct, 1, 1, "1.00");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    const QJsonArray stored = server->messages(direct);
    ASSERT_GE(stored.size(), 2);
    // The second packet was sent last, so the first one is the message before it.
    const QJsonObject firstMessage = stored[stored.size() - 2].toObject();
    EXPECT_EQ(firstMessage.value("contentType").toInt(), 11);
    const QJsonObject content =
        QJsonDocument::fromJson(firstMessage.value("content").toString().toUtf8()).object();
    EXPECT_EQ(content.value("redPacketId").toString(), first);
    EXPECT_EQ(content.value("greeting").toString(), QStringLiteral("周末快乐"));
    EXPECT_EQ(content.value("senderName").toString(), QStringLiteral("鲍勃"));

    QJsonObject asMessage = firstMessage;
    // The stored message keeps the packet's JSON under content; it is copied to text, where
    // packetMessage also puts it.
    asMessage.insert("text", firstMessage.value("content"));
    RedPacketBubble a(asMessage, inputs(false), sync);
    RedPacketBubble b(packetMessage({{"redPacketId", second}}), inputs(false), sync);
    // A bubble laid out again for the same packet takes the known status and asks nothing.
    ASSERT_TRUE(waitUntil([&] { return infoRequests(first) == 1 && infoRequests(second) == 1; }));

    RedPacketDetail dialog(first, false, *sync, &window);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return dialog.action() == Action::open; }));
    EXPECT_EQ(dialog.findChild<QLabel*>("redPacketSender")->text(), QStringLiteral("鲍勃"));
    EXPECT_EQ(dialog.findChild<QLabel*>("redPacketProgress")->text(),
              QStringLiteral("0/2 已领取，共 10.00 积分"));
    // Both counts are taken just before the click, so any rise after it comes from the claim and
    // not from the bubbles' first requests.
    const qsizetype firstBefore = infoRequests(first);
    const qsizetype secondBefore = infoRequests(second);
    openButton(dialog)->click();
    ASSERT_TRUE(waitUntil([&] { return dialog.action() == Action::claimedNow; }));
    const QStringList shown = actionTexts(dialog);
    // One label for the amount and one for the status. The packet has two shares of an unfixed
    // size, so only the unit at the end of the amount is checked.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral(" 积分")));
    // Every packet shown asks again, and the claimed one turns grey.
    ASSERT_TRUE(waitUntil([&] { return infoRequests(second) > secondBefore; }));
    ASSERT_TRUE(waitUntil([&] { return a.finished(); }));
    EXPECT_EQ(a.statusText(), QStringLiteral("已领取"));
    EXPECT_GT(infoRequests(first), firstBefore);
    EXPECT_FALSE(b.finished());
    // A bubble laid out again for the same packet takes the known status and asks nothing.
    const qsizetype asked = infoRequests(first);
    // Finished straight after construction, with no wait, so the status must be kept outside the
    // bubbles. The pump below gives an unwanted request time to show up before the count is
    // compared.
    RedPacketBubble again(asMessage, inputs(false), sync);
    EXPECT_TRUE(again.finished());
    pump(50);
    EXPECT_EQ(infoRequests(first), asked);
    ASSERT_TRUE(waitUntil([&] {
        return dialog.findChild<QLabel*>("redPacketProgress")->text() ==
               QStringLiteral("1/2 已领取，共 10.00 积分");
    }));
    // The credit shows in the balance and the ledger.
    bool credited = false;
    for (const RecordedFrame& f : server->frames())
        if (!f.incoming && f.frame.value("type").toString() == "wallet_balance_updated")
            credited = true;
    EXPECT_TRUE(credited);

    // The packet gone stale: the server refuses and says why.
    ASSERT_TRUE(server->expireRedPacket(second));
    RedPacketDetail late(second, false, *sync, &window);
    late.show();
    // Waits only for loading to end and not for expired itself, so a wrong result shows up at once
    // as the action it really was.
    ASSERT_TRUE(waitUntil([&] { return late.action() != Action::loading; }));
    EXPECT_EQ(late.action(), Action::expired);
}

TEST_F(RedPacketTest, AFailedClaimShowsTheServersReason) {
    connectAndSettle();
    const QString id = server->sendRedPacket(bob, direct, 0, 1, "2.00");
    RedPacketDetail dialog(id, false, *sync, &window);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return dialog.action() == Action::open; }));
    // The packet expires after the dialog has shown it as open. Done earlier, there would be no
    // button to press and no refusal to see.
    ASSERT_TRUE(server->expireRedPacket(id));
    openButton(dialog)->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog.claiming(); }));
    EXPECT_EQ(toastText(), QStringLiteral("红包已过期"));
    ASSERT_NE(openButton(dialog), nullptr);
    // After the refusal the button is kept and works again, so the dialog does not go to expired
    // by itself. The last check is separate: 0.02 over three shares is less than 0.01 each, and
    // the server answers with an empty id.
    EXPECT_FALSE(openButton(dialog)->busy());
    // Bob's own one-to-one packet is not his to claim.
    EXPECT_TRUE(server->sendRedPacket(bob, direct, 1, 3, "0.02").isEmpty());
}

}  // namespace
}  // namespace zelvora::test
