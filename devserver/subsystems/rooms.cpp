// The room server's switches for local tools and scripted tests (the
// executable's --admin switch): remove a user from a room, end a room, end a
// user's room sessions as a time-out would, and hold the room server still.

#include "dev_server_p.h"

namespace zelvora {
namespace {

// The room number of a body, 0 when missing or not a positive whole number.
quint32 rtcRoomNumberOf(const QJsonObject& body) {
    const QJsonValue room = body.value("room");
    if (!isInteger(room) || room.toInteger() <= 0 || room.toInteger() > 0xffffffffLL) return 0;
    return quint32(room.toInteger());
}

QCoro::Task<HttpReply> rtcKickFromRoom(RoomServer& rooms, quint32 room, QString user) {
    const bool kicked = co_await rooms.kickUser(room, user);
    co_return kicked ? apiOk(QJsonObject{{"kicked", true}})
                     : apiError(404, QStringLiteral("房间里没有这个用户"));
}

QCoro::Task<HttpReply> rtcEndRoom(RoomServer& rooms, quint32 room) {
    const bool destroyed = co_await rooms.destroyRoom(room);
    co_return destroyed ? apiOk(QJsonObject{{"destroyed", true}})
                        : apiError(404, QStringLiteral("房间不存在"));
}

QCoro::Task<HttpReply> rtcDropSessions(RoomServer& rooms, quint32 room, QString user) {
    const int dropped = co_await rooms.dropSessions(room, user);
    co_return apiOk(QJsonObject{{"sessions", dropped}});
}

// {"room", "user"}: the user is removed (the client hears it was removed).
HttpReply rtcKickRoute(RestCall& c) {
    const quint32 room = rtcRoomNumberOf(c.body);
    const QString user = c.body.value("user").toString();
    if (room == 0 || user.isEmpty()) return apiError(400, QStringLiteral("需要 room 和 user"));
    if (!c.server.rooms().hasRoom(room)) return apiError(404, QStringLiteral("房间不存在"));
    return answerLater(rtcKickFromRoom(c.server.rooms(), room, user));
}

// {"room"}: the room ends for everybody in it.
HttpReply rtcDestroyRoute(RestCall& c) {
    const quint32 room = rtcRoomNumberOf(c.body);
    if (room == 0) return apiError(400, QStringLiteral("需要 room"));
    if (!c.server.rooms().hasRoom(room)) return apiError(404, QStringLiteral("房间不存在"));
    return answerLater(rtcEndRoom(c.server.rooms(), room));
}

// {"room", "user"}: the user's room sessions end, as after a time-out.
HttpReply rtcDropRoute(RestCall& c) {
    const quint32 room = rtcRoomNumberOf(c.body);
    const QString user = c.body.value("user").toString();
    if (room == 0 || user.isEmpty()) return apiError(400, QStringLiteral("需要 room 和 user"));
    if (!c.server.rooms().hasRoom(room)) return apiError(404, QStringLiteral("房间不存在"));
    return answerLater(rtcDropSessions(c.server.rooms(), room, user));
}

// {"ms"}: the room server answers nothing for that long (0 lets it go on at once).
HttpReply rtcDelayRoute(RestCall& c) {
    const QJsonValue ms = c.body.value("ms");
    if (!isInteger(ms) || ms.toInteger() < 0 || ms.toInteger() > 600000)
        return apiError(400, QStringLiteral("ms 必须是 0 到 600000 的整数"));
    if (!c.server.rooms().pauseFor(int(ms.toInteger())))
        return apiError(409, QStringLiteral("房间服务器没有运行"));
    return apiOk(QJsonObject{{"ms", ms}});
}

const DevServerModule roomsModule("rooms", [](DevServerTables& t) {
    t.routes.add("POST", QStringLiteral("/dev/rtc/kick"), rtcKickRoute, RouteAccess::Admin);
    t.routes.add("POST", QStringLiteral("/dev/rtc/destroy"), rtcDestroyRoute, RouteAccess::Admin);
    t.routes.add("POST", QStringLiteral("/dev/rtc/drop"), rtcDropRoute, RouteAccess::Admin);
    t.routes.add("POST", QStringLiteral("/dev/rtc/delay"), rtcDelayRoute, RouteAccess::Admin);
});

}  // namespace
}  // namespace zelvora
