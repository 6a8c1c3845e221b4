// A thousand texts sent in one go, with and without the socket dropped
// twice on the way: each stored once, in send order, every record confirmed
// and nothing left waiting.
#include <QTimer>

#include "send_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {

class Burst : public SendFixture, public ::testing::WithParamInterface<bool> {};

constexpr int kCount = 1000;

QString text(int i) {
    return QStringLiteral("burst %1").arg(i, 4, 10, QLatin1Char('0'));
}

TEST_P(Burst, AThousandTextsAreStoredOnceInSendOrderAndAllConfirmed) {
    const bool drops = GetParam();
    ChatMessageState* chat = openDirect();
    QMetaObject::Connection dropper;
    if (drops) {
        // The server drops the socket twice while it reads the burst.
        auto seen = std::make_shared<int>(0);
        dropper = QObject::connect(
            server.get(), &DevServer::frameReceived, server.get(),
            [this, seen](int, const QJsonObject& frame) {
                if (frame.value("type").toString() != "chat_message") return;
                ++*seen;
                if (*seen == 300 || *seen == 650)
                    QTimer::singleShot(0, server.get(), [this] { server->dropUserSockets(alice); });
            });
    }
    QStringList ids;
    for (int i = 0; i < kCount; ++i) {
        type(*chat, text(i));
        ids.append(chat->messages().first().id);
    }
    EXPECT_EQ(chat->messages().size(), kCount);

    // The client's own state first: reading the server's thousand rows on
    // every check would starve the work being waited for.
    const auto settled = [&] {
        if (!ws->pendingSends().isEmpty()) return false;
        for (const store::Message& m : chat->messages())
            if (isPending(m)) return false;
        return server->messages(direct).size() >= kCount;
    };
    ASSERT_TRUE(waitUntil(settled, 120'000)) << server->messages(direct).size() << " stored, "
                                             << ws->pendingSends().size() << " waiting";
    QObject::disconnect(dropper);

    // Stored once each, with sequence numbers in send order.
    const QJsonArray stored = server->messages(direct);
    ASSERT_EQ(stored.size(), kCount);
    for (int i = 0; i < kCount; ++i) {
        const QJsonObject m = stored.at(i).toObject();
        ASSERT_EQ(m.value("content").toString(), text(i)) << i;
        ASSERT_EQ(m.value("clientMessageId").toString(), ids.at(i)) << i;
        ASSERT_EQ(m.value("seqId").toInteger(), i + 1) << i;
    }
    // Every record confirmed, newest first in the same order, none failed.
    ASSERT_EQ(chat->messages().size(), kCount);
    for (int i = 0; i < kCount; ++i) {
        const store::Message& r = chat->messages().at(kCount - 1 - i);
        ASSERT_EQ(r.clientMessageId, ids.at(i)) << i;
        ASSERT_EQ(r.seqId, i + 1) << i;
        ASSERT_FALSE(r.sendFailed.value_or(false)) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return await(db->auxiliary().getPendingMessages()).isEmpty(); }));
    if (!drops) {
        // One acknowledgement per client message id.
        QHash<QString, int> acks;
        for (const RecordedFrame& f : server->frames())
            if (!f.incoming && f.frame.value("type").toString() == "message_sent_ack")
                ++acks[f.frame.value("data").toObject().value("clientMessageId").toString()];
        EXPECT_EQ(acks.size(), kCount);
        for (auto it = acks.begin(); it != acks.end(); ++it)
            ASSERT_EQ(it.value(), 1) << it.key().toStdString();
    } else {
        int auths = 0;  // the socket came back twice
        for (const RecordedFrame& f : server->frames())
            auths += f.incoming && f.frame.value("type").toString() == "auth" ? 1 : 0;
        EXPECT_GE(auths, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(SteadyOrDroppedTwice, Burst, ::testing::Bool());

}  // namespace
