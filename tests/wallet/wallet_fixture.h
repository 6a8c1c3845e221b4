#pragma once

// The wallet over a real devserver on loopback: alice signed in on the
// session's socket, bob and carol beside her, balances set, and a shown
// window for pages, dialogs and toasts.

#include <QJsonDocument>
#include <QWidget>

#include "net_ws/ws_fixture.h"
#include "ui/toast.h"
#include "ui/toast_view.h"
#include "wallet/wallet_install.h"

namespace zelvora::test {

class WalletFixture : public WsFixture {
protected:
    void SetUp() override {
        // Requests keep their real limits: the server derives payment password
        // hashes (one to check, two for a change, 60 ms or more each on a busy
        // machine), and a limit shrunk a hundredfold ends such a request as
        // timed out after the server has acted on it.
        clock.setDelayDivisor(1);
        WsFixture::SetUp();
        wallet::setWalletSessionSource([this]() -> sync::SyncService* { return sync; });
        ASSERT_TRUE(server->setWalletBalance(alice, "1000.00", "0"));
        ASSERT_TRUE(server->setWalletBalance(bob, "1000.00", "0"));
        window.resize(900, 700);
        window.show();
    }
    void TearDown() override {
        dismissToast();
        wallet::setWalletSessionSource(nullptr);
        WsFixture::TearDown();
    }

    // Requests the server answered under "/appserver" + `path` (exact), in order.
    QList<RecordedRequest> requestsTo(const QString& path) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requests())
            if (r.path == QStringLiteral("/appserver") + path) out.append(r);
        return out;
    }
    static QJsonObject bodyOf(const RecordedRequest& r) {
        return QJsonDocument::fromJson(r.body).object();
    }
    // The next request under `path` is answered 200 with exactly `body`.
    void scriptAnswer(const QString& path, const QByteArray& body, int count = 1) {
        server->failNextRequests(count, 200, QStringLiteral("/appserver") + path, body);
    }
    QString toastText() const {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }
    // Pushes a frame to alice's sockets.
    void push(const QJsonObject& frame) { ASSERT_GT(server->pushToUser(alice, frame), 0); }

    QWidget window;
};

}  // namespace zelvora::test
