// Card, transfer and wallet notice bodies: what they read and in which
// order, their lines, sizes, and what a tap opens.

#include "render/card_bodies.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QWidget>

#include "render/message_content_builder.h"
#include "render/page_factories.h"
#include "render/transaction_sign.h"

using namespace zelvora;
using namespace zelvora::render;

namespace {

// Records hold their content as JSON text inside a string field, so the object is serialized here.
// The tap test later compares this exact text with what the detail page receives.
QString compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The key picks the field that carries the JSON text. Cards and notices are fed through "content"
// and transfers through "text", which lets the tests below put both fields on one record and see
// which one wins.
QJsonObject record(int type, const QJsonObject& content, const char* key = "content") {
    return QJsonObject{{"contentType", type}, {key, compact(content)}};
}

// An empty content object is valid input: the name becomes "未知" and the other lines stay empty.
// The subtitle joins title and company with " · " when both are there, so T and C give "T · C",
// while a company alone gives just "C".
TEST(CardBodies, CardLines) {
    struct Case {
        const char* name;
        QJsonObject content;
        QString title, subtitle, avatar;
        bool group;
    } cases[] = {
        {"defaults", {}, "未知", "", "", false},
        {"both", {{"name", "A"}, {"title", "T"}, {"company", "C"}}, "A", "T · C", "", false},
        {"company only", {{"name", "A"}, {"company", "C"}}, "A", "C", "", false},
        {"group, user avatar",
         {{"isGroup", true}, {"avatarUrl", ""}, {"userAvatarUrl", "http://127.0.0.1/u.png"}},
         "未知",
         "",
         "http://127.0.0.1/u.png",
         true},
        {"own avatar first",
         {{"avatarUrl", "http://127.0.0.1/a.png"}, {"userAvatarUrl", "http://127.0.0.1/u.png"}},
         "未知",
         "",
         "http://127.0.0.1/a.png",
         false},
    };
    // An empty avatarUrl counts as missing: the group case then falls through to userAvatarUrl.
    // When both addresses are filled in, avatarUrl wins.
    for (const Case& c : cases) {
        const CardFields f = readCardFields(record(13, c.content));
        EXPECT_EQ(f.name, c.title) << c.name;
        EXPECT_EQ(f.subtitle, c.subtitle) << c.name;
        EXPECT_EQ(f.avatar, c.avatar) << c.name;
        EXPECT_EQ(f.isGroup, c.group) << c.name;
    }
    // "content" is read before "text"; an undecodable text gives the defaults.
    QJsonObject both = record(13, {{"name", "content"}});
    // Both fields are valid JSON with different names, so the name that comes back tells which
    // field was read.
    both.insert("text", compact({{"name", "text"}}));
    EXPECT_EQ(readCardFields(both).name, "content");
    EXPECT_EQ(readCardFields(QJsonObject{{"contentType", 13}, {"content", "not json"}}).name,
              "未知");
}

// The viewer's side decides the party line. For an own transfer it names the receiver, for someone
// else's it names the sender first and adds the receiver if there is one. A missing amount reads
// as 0, and a missing sender leaves "来自 " with its trailing space.
TEST(CardBodies, TransferLinesReadTextFirst) {
    struct Case {
        const char* name;
        QJsonObject content;
        bool isMe;
        QString amount, party;
    } cases[] = {
        {"own", {{"amount", 50}, {"receiverName", "Bob"}}, true, "50 积分", "转账给 Bob"},
        {"others to someone",
         {{"amount", "12.5"}, {"senderName", "Al"}, {"receiverName", "Bo"}},
         false,
         "12.5 积分",
         "Al 转账给 Bo"},
        {"others, no receiver", {{"senderName", "Al"}}, false, "0 积分", "来自 Al"},
        {"others, nobody", {}, false, "0 积分", "来自 "},
    };
    for (const Case& c : cases) {
        // The amount may be a JSON number or a string: 50 gives "50 积分" and "12.5" gives "12.5
        // 积分", with the string's decimals kept.
        const TransferFields f = readTransferFields(record(10, c.content, "text"), c.isMe);
        EXPECT_EQ(f.amountLine, c.amount) << c.name;
        EXPECT_EQ(f.partyLine, c.party) << c.name;
    }
    // The order is the reverse of the cards': with 1 under "text" and 2 under "content", the line
    // must read "1 积分". A reader shared between the two would break one of these tests.
    QJsonObject both = record(10, {{"amount", 1}}, "text");
    both.insert("content", compact({{"amount", 2}}));
    EXPECT_EQ(readTransferFields(both, true).amountLine, "1 积分");
}

// notifType drives the sign, the footer and whether a tap opens a page. Withdraw and deposit show
// "查看详情 >" and open the detail; the other kinds tested show the message time instead. An empty or
// missing amount gives an empty line, with no lone sign.
TEST(CardBodies, WalletNoticeLinesAndSign) {
    struct Case {
        const char* name;
        QJsonObject content;
        QString amountLine, footer;
        bool opens;
    } cases[] = {
        {"withdraw", {{"notifType", "withdraw"}, {"amount", 50}}, "-50", "查看详情 >", true},
        {"deposit", {{"notifType", "deposit"}, {"amount", "8"}}, "+8", "查看详情 >", true},
        {"transfer in", {{"notifType", "transfer_receive"}, {"amount", 3}}, "+3", "12:30", false},
        {"other kind", {{"notifType", "refund"}, {"amount", 3}}, "3", "12:30", false},
        {"empty amount", {{"notifType", "x"}, {"amount", ""}, {"detail", "d"}}, "", "12:30", false},
        {"defaults", {}, "", "12:30", false},
    };
    for (const Case& c : cases) {
        QJsonObject m = record(12, c.content);
        // The time sits on the outer record, not in the content, and becomes the footer of notices
        // that open nothing.
        m.insert("time", "12:30");
        const WalletNoticeFields f = readWalletNoticeFields(m);
        EXPECT_EQ(f.amountLine, c.amountLine) << c.name;
        EXPECT_EQ(f.footer, c.footer) << c.name;
        EXPECT_EQ(f.opensDetail, c.opens) << c.name;
    }
    EXPECT_EQ(readWalletNoticeFields(record(12, {})).title, "支付通知");

    // The sign function is also checked directly, kind by kind. A red packet refund and an empty
    // kind both give no sign, so an amount of 3 would stand as plain "3".
    const struct {
        const char* kind;
        const char* sign;
    } signs[] = {{"deposit", "+"},
                 {"transfer_receive", "+"},
                 {"red_packet_receive", "+"},
                 {"withdraw", "-"},
                 {"transfer_send", "-"},
                 {"red_packet_send", "-"},
                 {"red_packet_refund", ""},
                 {"", ""}};
    for (const auto& s : signs) EXPECT_EQ(transactionSign(s.kind), s.sign) << s.kind;
}

// The gap above the detail depends on the amount key being present, not on its text. An empty
// amount still draws no figure but keeps the gap, while a record without the key has none.
TEST(CardBodies, NoticeDetailGapFollowsTheAmountKey) {
    ContentInputs in;
    CardBody withEmpty(CardBody::Kind::notice, record(12, {{"amount", ""}, {"detail", "d"}}), in);
    CardBody without(CardBody::Kind::notice, record(12, {{"detail", "d"}}), in);
    EXPECT_GT(withEmpty.detailTopGap(), 0);
    EXPECT_EQ(without.detailTopGap(), 0);
    // The height difference has to survive rounding each height up. Heights of 80 and 72 pass with
    // 8 on both sides; 80.5 and 72 would give 8.5 against 9 and fail.
    EXPECT_EQ(
        withEmpty.layout(1000).height() - without.layout(1000).height(),
        std::ceil(withEmpty.layout(1000).height()) - std::ceil(without.layout(1000).height()));
    EXPECT_GT(withEmpty.layout(1000).height(), without.layout(1000).height());
}

// Each message goes through the real builder, then through layout, paint, hit test and activation.
// The builder and the page factories are shared state, so the test fills them first and clears its
// entries at the end.
TEST(CardBodies, SizesPaintsAndTaps) {
    auto& builder = MessageContentBuilder::instance();
    registerCardBodies(builder);
    // The starting kind of -1 matches neither of the two detail kinds, 0 and 1, so a call that
    // never happened can't pass for one that did.
    struct Opened {
        int calls = 0;
        QString content;
        int kind = -1;
        QString amount;
    };
    // The lambdas are handed on to shared state, so they hold the counters by shared pointer. A
    // reference to a local would dangle if a factory were called after the test returned.
    auto opened = std::make_shared<Opened>();
    // Starting from a copy of the current factories keeps the entries this test doesn't replace.
    auto factories = pageFactories();
    factories.transactionDetail = [opened](QWidget*, const QString& content, int kind,
                                           const QString& amount) {
        ++opened->calls;
        opened->content = content;
        opened->kind = kind;
        opened->amount = amount;
    };
    // Business cards open the profile card (from the keyboard as well).
    auto cards = std::make_shared<int>(0);
    // Counting the call is enough here; the null result means there is no page to show.
    factories.profileCard = [cards](const QJsonObject&) -> QWidget* {
        ++*cards;
        return nullptr;
    };
    setPageFactories(factories);

    ContentInputs in;
    QWidget context;
    QImage canvas(400, 400, QImage::Format_ARGB32);
    const struct {
        const char* name;
        QJsonObject message;
        int opens;  // the detail page's kind; -1: none
        bool card = false;
    } cases[] = {
        {"card", record(13, {{"name", "A"}}), -1, true},
        {"group card", record(14, {{"name", "G"}, {"isGroup", true}}), -1, true},
        {"transfer", record(10, {{"amount", 5}}, "text"), -1},
        {"withdraw", record(12, {{"notifType", "withdraw"}, {"amount", 50}, {"txHash", "h"}}), 1},
        {"deposit", record(12, {{"notifType", "deposit"}}), 0},
        {"transfer notice", record(12, {{"notifType", "transfer_receive"}, {"amount", 5}}), -1},
    };
    // The counters are reset for each case, so the call counts below are per message and not
    // running totals.
    for (const auto& c : cases) {
        *opened = {};
        *cards = 0;
        auto view = builder.build(c.message, in);
        ASSERT_TRUE(view) << c.name;
        // An offer of 1000 is far more than a card needs, so this checks the body's own upper
        // limit. The offer of 120 below checks that it also shrinks to fit.
        const QSizeF s = view->layout(1000);
        EXPECT_GT(s.width(), 100) << c.name;
        EXPECT_LE(s.width(), 221) << c.name;
        EXPECT_LE(view->layout(120).width(), 120) << c.name;
        // Layout runs again at the full width after the narrow probe, so that painting and the hit
        // test work on the wide geometry.
        view->layout(1000);
        QPainter p(&canvas);
        view->paint(p, QPointF(0, 0), {});
        p.end();
        const ContentHit hit = view->hitTest(QPointF(10, 10));
        // A deposit opens kind 0, so the test is for zero or more; treating 0 as "none" would drop
        // it.
        const bool taps = c.opens >= 0 || c.card;
        EXPECT_EQ(hit.kind != ContentHit::Kind::none, taps) << c.name;
        // A body that reacts to taps exposes one element, and one that doesn't exposes none. This
        // has to agree with the hit test above.
        EXPECT_EQ(view->elements().size(), taps ? 1 : 0) << c.name;
        // The hit is made by hand and sent to every case, including those whose hit test found
        // nothing. A plain transfer must therefore ignore activation by itself.
        view->activate(ContentHit{ContentHit::Kind::body, {}, 0}, ContentContext{&context});
        EXPECT_EQ(opened->calls, c.opens >= 0 ? 1 : 0) << c.name;
        EXPECT_EQ(*cards, c.card ? 1 : 0) << c.name;
        if (c.opens >= 0) {
            EXPECT_EQ(opened->kind, c.opens) << c.name;
            // The detail page gets the record's content text unchanged, so fields the notice
            // doesn't show, such as txHash, still reach it.
            EXPECT_EQ(opened->content, c.message.value("content").toString()) << c.name;
            // Without an amount the detail gets "0".
            EXPECT_EQ(opened->amount, c.opens == 0 ? "0" : "50") << c.name;
        }
    }

    // Later tests in the same process would otherwise find this factory and the four registered
    // bodies still in place.
    factories.transactionDetail = nullptr;
    setPageFactories(factories);
    for (int type : {10, 12, 13, 14}) builder.unregisterBody(type);
}

}  // namespace
