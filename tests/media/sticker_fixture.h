/*
 * Gives sticker tests a signed-in user with a real store and a sticker service that talks to the
 * devserver. SetUp builds the chain from the bottom up: user, database, API client, uploads, then
 * the service over all of these and the base's image cache. rows() shows what the store holds and
 * listRequests() how often the server was asked for the list, while post() and addOnServer()
 * change the server's side behind the service's back.
 */
#pragma once

// alice's store, API client and uploads against the devserver, and a sticker
// service over them with the test's own image cache.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>

#include "media_support.h"
#include "net/api_client.h"
#include "net/upload_service.h"
#include "render/sticker_service.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"

namespace zelvora::test {

class StickerFixture : public ::testing::Test, public MediaServerFixture {
protected:
    void SetUp() override {
        alice = server.addUser("alice", "pw");
        db = std::make_unique<DatabaseService>(dir.path() + QStringLiteral("/db"));
        await(db->switchUser(alice));
        api = std::make_unique<ApiClient>(server.baseUrl());
        api->setToken(server.issueToken(alice));
        uploads = std::make_unique<UploadService>(*api);
        // The database is passed as a function, so the service asks for it when needed instead of
        // holding a pointer from the start.
        service = std::make_unique<render::StickerService>(*api, *uploads, *cache,
                                                           [this] { return db.get(); });
    }
    void TearDown() override {
        // Reverse order of SetUp: the service was given the client and the uploads by reference
        // and must go before them.
        service.reset();
        uploads.reset();
        api.reset();
        await(db->closeForLogout());
        db.reset();
    }

    QList<QVariantMap> rows() { return await(db->auxiliary().getFavoriteStickers()); }
    int listRequests() const {
        int n = 0;
        for (const RecordedRequest& r : server.requests())
            if (r.method == QLatin1String("GET") && r.path == "/appserver/api/v1/stickers") ++n;
        return n;
    }
    // A sticker on the server as another device of alice's added it.
    QString addOnServer(const QString& url) {
        Answer a = post(url);
        return a.id;
    }
    struct Answer {
        QString id;
    };
    Answer post(const QString& url) {
        // A client of its own with a fresh token, so the fixture's client and service have no part
        // in the change.
        ApiClient other(server.baseUrl());
        other.setToken(server.issueToken(alice));
        const ApiResult r = await(other.post("/api/v1/stickers", QJsonObject{{"url", url}}));
        EXPECT_TRUE(r.success) << r.message.toStdString();
        return Answer{r.data.toObject().value("id").toString()};
    }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString alice;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<UploadService> uploads;
    std::unique_ptr<render::StickerService> service;
};

}  // namespace zelvora::test
