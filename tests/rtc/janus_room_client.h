#pragma once

// A plain janus participant for the room server's tests: session, videoroom
// handle, a publisher join with its token, and the events it hears.

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

#include "platform/rtc/janus_client.h"
#include "support/async.h"

namespace zelvora::test {

// One janus participant: session, videoroom handle and its events.
struct RoomClient {
    rtc::JanusClient client;
    qint64 session = 0;
    qint64 handle = 0;
    QList<QJsonObject> events;
    int closes = 0;

    RoomClient() {
        QObject::connect(&client, &rtc::JanusClient::event,
                         [this](const QJsonObject& e) { events.append(e); });
        QObject::connect(&client, &rtc::JanusClient::closed, [this] { ++closes; });
    }
    // 0 when the session and handle exist, else the failing code.
    QString token;
    int connect(const QString& url, const QString& withToken) {
        token = withToken;
        client.setToken(token);
        if (!await(client.open(QUrl(url), 5000))) return rtc::JanusClient::kClosed;
        const QJsonObject created = await(client.request({{"janus", "create"}}));
        if (const int code = rtc::JanusClient::errorCode(created)) return code;
        session = created.value("data").toObject().value("id").toInteger();
        const QJsonObject attached = await(client.request(
            {{"janus", "attach"}, {"session_id", session}, {"plugin", "janus.plugin.videoroom"}}));
        if (const int code = rtc::JanusClient::errorCode(attached)) return code;
        handle = attached.value("data").toObject().value("id").toInteger();
        return 0;
    }
    int join(quint32 room, const QString& userId) {
        const QJsonObject display{{"u", userId}, {"v", 1}, {"a", 1}, {"s", 0}};
        const QJsonObject answer = await(client.request(
            {{"janus", "message"},
             {"session_id", session},
             {"handle_id", handle},
             {"body", QJsonObject{{"request", "join"},
                                  {"ptype", "publisher"},
                                  {"room", qint64(room)},
                                  {"token", token},
                                  {"display", QString::fromUtf8(QJsonDocument(display).toJson(
                                                  QJsonDocument::Compact))}}}}));
        return rtc::JanusClient::errorCode(answer);
    }
    // connect() and join() in one; 0 once in the room, else the failing code.
    int enter(const QString& url, const QString& withToken, quint32 room, const QString& userId) {
        if (const int code = connect(url, withToken)) return code;
        return join(room, userId);
    }
    bool sawEvent(const std::function<bool(const QJsonObject&)>& match) const {
        for (const QJsonObject& e : events)
            if (match(e)) return true;
        return false;
    }
    // An event of the videoroom with `key` (and, when given, that text value).
    bool heard(const QString& key, const QString& value = {}) const {
        return sawEvent([&](const QJsonObject& e) {
            const QJsonObject data = rtc::JanusClient::pluginData(e);
            return data.contains(key) && (value.isEmpty() || data.value(key).toString() == value);
        });
    }
};

}  // namespace zelvora::test
