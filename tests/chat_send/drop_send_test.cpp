// Files dropped on a chat go up as picks do: three at a time.
#include "send_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {

class DropSend : public SendFixture {};

// Even numbers make pictures and odd ones PDFs, so seven drops give four records of content type 1
// (0, 2, 4, 6) and three of type 4 (1, 3, 5).
TEST_F(DropSend, SevenDroppedFilesUploadThreeAtATime) {
    ChatMessageState* chat = openDirect();
    QStringList paths;
    for (int i = 0; i < 7; ++i)
        paths.append(i % 2 == 0 ? makePicture(QStringLiteral("d%1.png").arg(i), 8 + i, 8)
                                : makeFile(QStringLiteral("d%1.pdf").arg(i), 100 + i));
    // Holding each object request for 150 ms keeps uploads alive across several checks of the loop
    // below, which samples how many run at once and keeps the peak.
    server->setRequestDelay(150, QStringLiteral("/objects/"));
    int most = 0;
    auto task = chat->attachDroppedFiles(paths);
    ASSERT_TRUE(waitUntil([&] {
        most = std::max(most, int(chat->uploadIds().size()));
        return fromAlice("chat_message").size() == 7;
    }));
    await(std::move(task));
    EXPECT_EQ(most, 3);
    QList<int> types;
    for (const QJsonObject& f : fromAlice("chat_message"))
        types.append(f.value("contentType").toInt());
    // Sorted because uploads that overlap may finish in any order.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (QList<int>{1, 1, 1, 1, 4, 4, 4}));
    EXPECT_TRUE(waitUntil([&] {
        for (const store::Message& m : chat->messages())
            if (isPending(m)) return false;
        return chat->messages().size() == 7;
    }));
}

}  // namespace
