#pragma once

// A devserver on a loopback port, a signed-in user and plain http allowed.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

#include "dev_server.h"
#include "net/net_settings.h"
#include "platform/clock.h"

namespace zelvora::test {

// A bare TCP listener on loopback for peers the devserver cannot play (one
// that stops reading, reads slowly or never ends its answer): `onAccept`
// takes each new connection, which the peer owns.
class RawPeer : public QObject {
public:
    explicit RawPeer(std::function<void(QTcpSocket*)> onAccept) : onAccept_(std::move(onAccept)) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                ++accepted;
                onAccept_(s);
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) + path;
    }
    int accepted = 0;

private:
    QTcpServer server_;
    std::function<void(QTcpSocket*)> onAccept_;
};

class RestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NetSettings::setAllowInsecure(true);
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->start(0)) << server->lastError().toStdString();
        userId = server->addUser(QStringLiteral("alice"), QStringLiteral("pw-alice"),
                                 QStringLiteral("爱丽丝"));
        token = server->issueToken(userId);
        ASSERT_FALSE(token.isEmpty());
    }
    void TearDown() override {
        Clock::setCurrent(nullptr);
        server.reset();
        NetSettings::resetAllowInsecure();
        NetSettings::setConfigUrl({});
    }

    // Requests the server recorded whose path starts with `prefix`.
    QList<RecordedRequest> requestsTo(const QString& prefix) const {
        QList<RecordedRequest> out;
        for (const auto& r : server->requests())
            if (r.path.startsWith(prefix)) out.append(r);
        return out;
    }

    // Milliseconds since the test began at which matching requests arrived.
    void recordArrivals(const QString& prefix) {
        arrivals.clear();
        clockStart.start();
        QObject::connect(server.get(), &DevServer::requestReceived, server.get(),
                         [this, prefix](const QString&, const QString& path) {
                             if (path.startsWith(prefix)) arrivals.append(clockStart.elapsed());
                         });
    }

    std::unique_ptr<DevServer> server;
    QString userId;
    QString token;
    QList<qint64> arrivals;
    QElapsedTimer clockStart;
};

}  // namespace zelvora::test
