#pragma once

// The contacts subsystem over a real devserver on loopback, a real store in a
// temp dir and the session's socket and sync layer, with delays shrunk.

#include <QJsonDocument>
#include <QUrlQuery>

#include "contacts/friend_api.h"
#include "net_ws/ws_fixture.h"

namespace zelvora::test {

class ContactsFixture : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        await(db->switchUser(alice));
    }

    contacts::FriendApi friendApi() { return contacts::FriendApi(*api, *db); }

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
    QStringList storedFriendIds() {
        QStringList ids;
        for (const QVariant& f : await(db->auxiliary().getFriends()))
            ids.append(f.toMap().value("userId").toString());
        return ids;
    }
    // A 200 answer whose body is `body` for the next request under `path`.
    void scriptAnswer(const QString& path, const QJsonObject& body, int count = 1) {
        server->failNextRequests(count, 200, QStringLiteral("/appserver") + path,
                                 QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
};

}  // namespace zelvora::test
