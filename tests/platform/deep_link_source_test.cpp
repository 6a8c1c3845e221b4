#include "platform/deep_link_source.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrent>

#include "support/async.h"

using namespace zelvora;
using zelvora::test::waitUntil;

namespace {
// forwardToRunningInstance blocks, as it does before the event loop exists;
// here the listening side needs the loop, so the forward runs on a worker.
bool forward(const QString& link, const QString& name) {
    QFuture<bool> f = QtConcurrent::run(
        [=] { return DeepLinkSource::forwardToRunningInstance(link, name, 3000); });
    waitUntil([&] { return f.isFinished(); }, 10000);
    return f.result();
}
}  // namespace

TEST(DeepLinkSource, WhatParsesAsALink) {
    struct Case {
        QStringList args;
        std::optional<QString> link;
    };
    const Case cases[] = {
        {{"zelvora"}, std::nullopt},
        {{"zelvora", "zelvora://invite?=42"}, QString("zelvora://invite?=42")},
        {{"zelvora", "--flag", "https://x.example/invitegroup?=7"},
         QString("https://x.example/invitegroup?=7")},
        {{"zelvora", "notalink", "ftp://x/y", "zelvora:", "http://a/b"}, QString("http://a/b")},
        // The program name itself is never the link.
        {{"zelvora://invite?=1"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeepLinkSource::linkFromArguments(c.args), c.link)
            << c.args.join(' ').toStdString();
    }
    EXPECT_FALSE(DeepLinkSource::parsesAsLink(QString(5000, 'a').prepend("zelvora://x/")));
}

TEST(DeepLinkSource, TheFirstInstanceTakesLinksFromLaterProcesses) {
    QTemporaryDir dir;
    const QString name = dir.filePath("links");
    DeepLinkSource first(QString("zelvora://invite?=1"));
    ASSERT_TRUE(first.listen(name));
    EXPECT_EQ(first.initialLink(), QString("zelvora://invite?=1"));
    // Only the owner may connect.
    EXPECT_EQ(QFile::permissions(name) & (QFile::ReadOther | QFile::WriteOther), 0);

    QSignalSpy received(&first, &DeepLinkSource::linkReceived);
    EXPECT_TRUE(forward("zelvora://invite?=2", name));
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toString(), "zelvora://invite?=2");

    // A second instance does not take the socket from a live one.
    DeepLinkSource second;
    EXPECT_FALSE(second.listen(name));
    EXPECT_TRUE(forward("zelvora://invitegroup?=3", name));
    ASSERT_TRUE(waitUntil([&] { return received.count() == 2; }));

    // Text that is no link, and a line past 4 KiB, are refused unconfirmed.
    EXPECT_FALSE(forward("rm -rf /", name));
    QLocalSocket raw;
    raw.connectToServer(name);
    ASSERT_TRUE(raw.waitForConnected(2000));
    raw.write(QByteArray(DeepLinkSource::kMaxLineBytes + 10, 'a'));
    ASSERT_TRUE(waitUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 10000));
    EXPECT_EQ(received.count(), 2);
}

TEST(DeepLinkSource, AStaleSocketFileIsReplaced) {
    QTemporaryDir dir;
    const QString name = dir.filePath("links");
    {
        // A crashed instance leaves its socket file behind.
        QLocalServer dead;
        dead.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(dead.listen(name));
        dead.close();
        QFile marker(name);
        if (!marker.exists()) {
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
            marker.close();
        }
    }
    EXPECT_FALSE(DeepLinkSource::forwardToRunningInstance("zelvora://invite?=1", name, 300));
    DeepLinkSource source;
    ASSERT_TRUE(source.listen(name));
    QSignalSpy received(&source, &DeepLinkSource::linkReceived);
    EXPECT_TRUE(forward("zelvora://invite?=9", name));
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }));
}
