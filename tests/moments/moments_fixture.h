#pragma once

// A real devserver on loopback with alice, bob and carol (alice is friends
// with both), and the REST client signed in as alice.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <memory>

#include "dev_server.h"
#include "moments/moment_service.h"
#include "net/api_client.h"
#include "support/async.h"

namespace zelvora::test {

class MomentsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->start(0));
        alice = server->addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
        bob = server->addUser("bob", "secret-pass", QStringLiteral("鲍勃"));
        carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗"));
        server->addFriendship(alice, bob);
        server->addFriendship(alice, carol);
        api = std::make_unique<ApiClient>(server->baseUrl());
        api->setToken(server->issueToken(alice, "dev-a"));
        service = std::make_unique<moments::MomentService>(*api);
    }
    void TearDown() override {
        service.reset();
        api.reset();
        server.reset();
    }

    // Requests under "/appserver" + path prefix, in arrival order.
    QList<RecordedRequest> requestsTo(const QString& prefix) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requests())
            if (r.path.startsWith(QStringLiteral("/appserver") + prefix)) out.append(r);
        return out;
    }
    static QJsonObject bodyOf(const RecordedRequest& r) {
        return QJsonDocument::fromJson(r.body).object();
    }
    // Scripts the next answer of a path with status and body.
    void answerNext(const QString& path, int status, const QByteArray& body) {
        server->failNextRequests(1, status, QStringLiteral("/appserver") + path, body);
    }

    QTemporaryDir dir;
    std::unique_ptr<DevServer> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<moments::MomentService> service;
    QString alice, bob, carol;
};

}  // namespace zelvora::test
