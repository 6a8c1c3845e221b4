// The devserver's wallet: state kept in its database, payment password guessing,
// amounts and who may claim which red packet.

#include <QTemporaryDir>

#include "server_fixture.h"

namespace zelvora::test {
namespace {

// Each test starts with alice holding 1000.00, in a direct chat with bob and in a group with bob
// and carol. The helpers act for alice and return the raw HTTP answer.
class WalletServerTest : public DevServerTest {
protected:
    // The base setup has to run first, since the rest works on its `server`. Carol gets no direct
    // chat with alice. If the ASSERT fails, GoogleTest skips the test body.
    void SetUp() override {
        DevServerTest::SetUp();
        server.setAdminEnabled(true);
        alice = makeUser("alice");
        bob = makeUser("bob");
        carol = makeUser("carol");
        direct = server.addFriendship(alice.id, bob.id);
        group = server.addGroup("trio", alice.id, {bob.id, carol.id});
        ASSERT_TRUE(server.setWalletBalance(alice.id, "1000.00"));
    }
    // An empty `old` leaves `oldPassword` out of the body altogether, which is the form for
    // setting the first password; a change sends both.
    HttpAnswer setPassword(const QString& password, const QString& old = {}) {
        QJsonObject body{{"password", password}};
        if (!old.isEmpty()) body.insert("oldPassword", old);
        return http.postJson(api("/api/wallet/set-payment-password"), body, alice.token);
    }
    HttpAnswer verify(const QString& password) {
        return http.postJson(api("/api/wallet/verify-payment-password"), {{"password", password}},
                             alice.token);
    }
    // `order` is laid over the defaults: inserting an existing key in a QJsonObject replaces its
    // value, so a count of 3 wins over the 1 here. There is no default `totalAmount`, so callers
    // supply it.
    HttpAnswer redPacket(const QJsonObject& order) {
        QJsonObject body{{"from", "alice"}, {"conversationId", group}, {"count", 1}};
        for (auto it = order.begin(); it != order.end(); ++it) body.insert(it.key(), it.value());
        return http.postJson(QUrl(server.origin() + "/dev/red-packet"), body);
    }

    Account alice, bob, carol;
    QString direct, group;
};

// Timeline on the server's clock: the tenth miss at 0:00 starts a fifteen-minute lock, at 5:00 ten
// minutes are left, and at 15:01 the right password works again. The tries refused at 0:00 and
// 5:00 must not have extended the lock, or the later check would still answer 429.
TEST_F(WalletServerTest, TenWrongPaymentPasswordsLockEvenTheRightOneUntilTheLockEnds) {
    ASSERT_EQ(setPassword("123456").status, 200);
    for (int i = 1; i < 10; ++i) {
        const HttpAnswer wrong = verify("000000");
        ASSERT_EQ(wrong.status, 400) << i;
        EXPECT_EQ(wrong.json.value("message").toString(), QStringLiteral("旧密码错误"));
    }
    // The tenth wrong guess locks; from then on the right one is refused too.
    const HttpAnswer tenth = verify("000000");
    EXPECT_EQ(tenth.status, 429);
    // Asked twice, so that a refusal which quietly lifted the lock would show on the second round.
    for (int i = 0; i < 2; ++i) {
        const HttpAnswer right = verify("123456");
        EXPECT_EQ(right.status, 429);
        EXPECT_EQ(right.json.value("message").toString(),
                  QStringLiteral("支付密码错误次数过多，请15分钟后再试"));
    }
    // Changing it with the old password is verification too.
    EXPECT_EQ(setPassword("654321", "123456").status, 429);
    server.advanceClock(5 * 60 * 1000);
    EXPECT_EQ(verify("123456").json.value("message").toString(),
              QStringLiteral("支付密码错误次数过多，请10分钟后再试"));
    server.advanceClock(10 * 60 * 1000 + 1000);
    EXPECT_EQ(verify("123456").status, 200);
    // The right password clears the count: nine more wrong ones do not lock.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(verify("000000").status, 400);
    // Succeeds only if the nine misses were counted from zero; with even one older miss kept, the
    // ninth would have been the tenth.
    EXPECT_EQ(verify("123456").status, 200);
}

// Eighteen misses in total, yet none locks: after the 16-minute jump the first nine no longer
// count. If they did, the first miss of the second loop would be the tenth and answer 429.
TEST_F(WalletServerTest, WrongGuessesOutsideTheWindowStartAFreshCount) {
    ASSERT_EQ(setPassword("123456").status, 200);
    for (int i = 0; i < 9; ++i) ASSERT_EQ(verify("000000").status, 400);
    server.advanceClock(16 * 60 * 1000);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(verify("000000").status, 400) << i;
    EXPECT_EQ(verify("123456").status, 200);
}

// Sends 24 guesses without waiting for answers. If checking and counting could interleave, several
// guesses would see the same old count and more than nine could come back as plain misses.
TEST_F(WalletServerTest, ParallelGuessersGetNoMoreThanTenAnswers) {
    ASSERT_EQ(setPassword("123456").status, 200);
    QNetworkAccessManager nam;
    QList<QNetworkReply*> replies;
    for (int i = 0; i < 24; ++i) {
        QNetworkRequest request(api("/api/wallet/verify-payment-password"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + alice.token.toLatin1());
        // Gives six digits, from 000010 for i = 0 to 000033 for i = 23, none of them the right
        // password.
        replies.append(nam.post(
            request, QByteArray(R"({"password":"0000)") + QByteArray::number(10 + i) + "\"}"));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(replies.begin(), replies.end(),
                               [](QNetworkReply* r) { return r->isFinished(); });
        },
        kWaitMs))
        << "the guesses were not all answered";
    int wrong = 0, locked = 0;
    for (QNetworkReply* r : replies) {
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        wrong += status == 400;
        locked += status == 429;
        r->deleteLater();
    }
    // At most nine may be answered as wrong, since the tenth miss is itself answered 429. The sum
    // of 24 rules out other outcomes, such as a failed request with status 0.
    EXPECT_LE(wrong, 9);
    EXPECT_EQ(wrong + locked, 24);
    EXPECT_EQ(verify("123456").status, 429);
}

// Strings and JSON numbers follow the same rules. The upper bound is inclusive: 100000000.00 is
// accepted and one cent more is refused. Notations a number parser might let through, such as 1e3
// and 0x10, are refused as text.
TEST_F(WalletServerTest, AmountsAreRefusedWithAReasonNeverRounded) {
    const struct {
        QJsonValue amount;
        const char* message;  // empty: accepted
    } cases[] = {
        {"1.005", "金额最多两位小数"},
        {1.005, "金额最多两位小数"},
        {0.001, "金额最多两位小数"},
        {"-1", "金额不能为负数"},
        {-0.5, "金额不能为负数"},
        {"abc", "金额必须是数字"},
        {"", "金额必须是数字"},
        {"1e3", "金额必须是数字"},
        {"0x10", "金额必须是数字"},
        {true, "金额必须是数字"},
        {QJsonArray{1}, "金额必须是数字"},
        {1e20, "金额超出上限"},
        {"99999999999999999999", "金额超出上限"},
        {"100000000.01", "金额超出上限"},
        {"100000000.00", ""},
        {"12.50", ""},
        {12.5, ""},
        {"0.10", ""},
    };
    ASSERT_TRUE(server.setWalletBalance(alice.id, "100000000.00"));
    for (const auto& c : cases) {
        const HttpAnswer answer = redPacket({{"totalAmount", c.amount}});
        const QString label = QString::fromUtf8(QJsonDocument(QJsonArray{c.amount}).toJson());
        if (*c.message) {
            EXPECT_EQ(answer.status, 400) << label.toStdString();
            EXPECT_EQ(answer.json.value("message").toString(), QString::fromUtf8(c.message))
                << label.toStdString();
        } else {
            EXPECT_EQ(answer.status, 200) << label.toStdString() << answer.body.toStdString();
            // Tops alice up again, since an accepted packet is taken from her balance; after the
            // 100000000.00 row nothing would be left for 12.50.
            ASSERT_TRUE(server.setWalletBalance(alice.id, "100000000.00"));
        }
    }
    EXPECT_FALSE(server.setWalletBalance(alice.id, "1.005"));
    EXPECT_FALSE(server.setWalletBalance(alice.id, "-3"));
    // Counts and types that are not whole numbers, or out of range.
    EXPECT_EQ(redPacket({{"totalAmount", "1"}, {"count", "x"}}).status, 400);
    EXPECT_EQ(redPacket({{"totalAmount", "1"}, {"count", 1.5}}).status, 400);
    // 100.00 over 1001 shares still gives each about nine cents, so it is the count that is
    // refused, not the amount.
    EXPECT_EQ(redPacket({{"totalAmount", "100"}, {"count", 1001}}).status, 400);
    for (int type : {-1, 4, 7})
        EXPECT_EQ(redPacket({{"totalAmount", "1"}, {"type", type}}).json.value("message"),
                  QStringLiteral("红包类型无效"));
}

// Three shares for at most three claimers, so nobody is refused because the packet ran out; a
// refusal has to come from who is asking. Type 0 goes to the direct chat, where the sender can't
// take it; type 3 admits only the target, though all three are in the group.
TEST_F(WalletServerTest, WhoMayClaimWhichType) {
    auto ws = [&](const Account& a) { return connect(a, "claim-" + a.id); };
    std::unique_ptr<WsClient> asAlice = ws(alice), asBob = ws(bob), asCarol = ws(carol);
    const struct {
        int type;
        bool inGroup;
        bool sender, bob, carol;  // who may claim; bob is the target of type 3
    } cases[] = {
        {0, false, false, true, false},
        {1, true, true, true, true},
        {2, true, true, true, true},
        {3, true, false, true, false},
    };
    for (const auto& c : cases) {
        // `target` goes along with every type, but only in type 3 does it narrow who may claim:
        // types 1 and 2 let carol through all the same.
        const HttpAnswer sent = redPacket({{"totalAmount", "3.00"},
                                           {"count", 3},
                                           {"type", c.type},
                                           {"conversationId", c.inGroup ? group : direct},
                                           {"target", "bob"}});
        ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
        const QString id = sent.json.value("data").toObject().value("redPacketId").toString();
        const std::pair<WsClient*, bool> claimers[] = {
            {asAlice.get(), c.sender}, {asBob.get(), c.bob}, {asCarol.get(), c.carol}};
        for (const auto& [socket, may] : claimers) {
            if (!c.inGroup && socket == asCarol.get()) continue;  // not in the chat
            socket->send({{"type", "wallet_claim_red_packet"}, {"redPacketId", id}});
            const std::optional<QJsonObject> answer = socket->take("wallet_red_packet_claimed");
            ASSERT_TRUE(answer) << "no claim answer, type " << c.type;
            EXPECT_EQ(answer->value("success").toBool(), may) << "type " << c.type;
        }
    }
}

// Runs two servers one after the other on the same database file. The temporary directory is
// declared first so that it outlives both.
TEST_F(WalletServerTest, BalancesLedgerPacketsAndPasswordSurviveARestart) {
    QTemporaryDir dir;
    const QString db = dir.filePath("wallet.db");
    QString packet, alice2, bob2;
    {
        DevServer first;
        ASSERT_TRUE(first.start(0, db));
        first.setAdminEnabled(true);
        alice2 = first.addUser("ann", "pw-1");
        bob2 = first.addUser("ben", "pw-2");
        const QString chat = first.addFriendship(alice2, bob2);
        ASSERT_TRUE(first.setWalletBalance(alice2, "100.00", "5.00"));
        ASSERT_TRUE(first.addTransaction(alice2, {{"type", 0}, {"amount", "7.00"}}));
        // Two shares, of which ben takes one. The share left over matters after the restart: it
        // makes the refusal of his second claim mean that he already claimed, not that the packet
        // is empty.
        packet = first.sendRedPacket(alice2, chat, 1, 2, "10.00");
        ASSERT_FALSE(packet.isEmpty());
        const QString token = first.issueToken(alice2);
        Http h;
        ASSERT_EQ(h.postJson(QUrl(first.baseUrl() + "/api/wallet/set-payment-password"),
                             {{"password", "135790"}}, token)
                      .status,
                  200);
        WsClient claimer(first.wsUrl());
        ASSERT_TRUE(claimer.auth(first.issueToken(bob2), "b"));
        claimer.send({{"type", "wallet_claim_red_packet"}, {"redPacketId", packet}});
        const auto claimed = claimer.take("wallet_red_packet_claimed");
        ASSERT_TRUE(claimed && claimed->value("success").toBool());
    }
    DevServer second;
    ASSERT_TRUE(second.start(0, db));
    const QString token = second.issueToken(alice2);
    Http h;
    const QJsonObject balance =
        h.get(QUrl(second.baseUrl() + "/api/wallet/balance"), token).json.value("data").toObject();
    // 100.00 less the 10.00 packet. The 7.00 entry put in with `addTransaction` shows up in the
    // ledger but leaves the balance alone.
    EXPECT_EQ(balance.value("balance").toString(), "90.00");
    EXPECT_EQ(balance.value("frozenBalance").toString(), "5.00");
    // The field has to be the string "true": `toString()` on a JSON boolean gives an empty string.
    EXPECT_EQ(balance.value("hasPaymentPassword").toString(), "true");
    EXPECT_EQ(h.postJson(QUrl(second.baseUrl() + "/api/wallet/verify-payment-password"),
                         {{"password", "135790"}}, token)
                  .status,
              200);
    const QJsonArray items = h.get(QUrl(second.baseUrl() + "/api/wallet/transactions"), token)
                                 .json.value("data")
                                 .toObject()
                                 .value("items")
                                 .toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).toObject().value("type").toInt(), 4);  // the packet sent, newest
    EXPECT_EQ(items.at(1).toObject().value("amount").toString(), "7.00");

    WsClient bob(second.wsUrl());
    ASSERT_TRUE(bob.auth(second.issueToken(bob2), "b"));
    bob.send({{"type", "wallet_get_red_packet_info"}, {"redPacketId", packet}});
    const auto info = bob.take("wallet_red_packet_info");
    ASSERT_TRUE(info);
    const QJsonObject data = info->value("data").toObject();
    EXPECT_EQ(data.value("remainingCount").toInt(), 1);
    EXPECT_TRUE(data.value("hasClaimed").toBool());
    EXPECT_EQ(data.value("claimedBy").toArray().size(), 1);
    bob.send({{"type", "wallet_claim_red_packet"}, {"redPacketId", packet}});
    const auto again = bob.take("wallet_red_packet_claimed");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->value("success").toBool());
}

}  // namespace
}  // namespace zelvora::test
