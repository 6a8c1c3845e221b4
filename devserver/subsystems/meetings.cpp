// Meetings: a 6-digit code, title, type, creator, an optional salted PBKDF2
// password, a locked flag, status (0 in progress, 1 ended), the participants
// and each user's history. Rooms and their tokens come from the room server:
// create makes the room, join issues the token, leave withdraws it, end
// destroys the room and tells everybody who took part. The state lives with
// the server object.

#include <QCryptographicHash>
#include <QJsonArray>
#include <QPasswordDigestor>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include "dev_server_p.h"

namespace zelvora {
namespace {

constexpr int kMeetingPbkdf2Rounds = 20000;
constexpr int kMeetingMaxWrongPasswords = 5;
constexpr qint64 kMeetingWrongPasswordWindowMs = 10LL * 60 * 1000;
constexpr int kMeetingHistoryMaxPage = 100;

struct DevMeeting {
    QString id;
    QString code;
    QString title;
    int type = 0;
    QString creatorId;
    QByteArray salt;
    QByteArray passwordHash;  // empty: no password
    bool locked = false;
    int status = 0;
    quint32 roomId = 0;
    qint64 createdAt = 0;
    QStringList participants;  // online now, in joining order
    QSet<QString> everJoined;
};

class MeetingBook : public QObject {
public:
    explicit MeetingBook(DevServerPrivate& server)
        : QObject(&server), server_(server), random(0x3EE7) {
        setObjectName(QStringLiteral("devMeetings"));
        // Each signed-in socket hears which of its meetings ended meanwhile.
        connect(server.q, &DevServer::sessionAuthenticated, this,
                [this](int sessionId, const QString& userId) {
                    QJsonArray ids;
                    for (const DevMeeting& m : meetings)
                        if (m.status == 1 && m.everJoined.contains(userId)) ids.append(m.id);
                    server_.send(sessionId,
                                 QJsonObject{{"type", "ended_meetings_sync"},
                                             {"data", QJsonObject{{"meetingIds", ids}}}});
                });
    }
    QHash<QString, DevMeeting> meetings;
    QHash<QString, QStringList> history;           // user -> meeting ids, newest first
    QHash<QString, QList<qint64>> wrongPasswords;  // user + meeting -> times
    QRandomGenerator random;
    int nextId = 1;

    DevMeeting* byCode(const QString& code) {
        for (DevMeeting& m : meetings)
            if (m.code == code) return &m;
        return nullptr;
    }
    QString newCode() {
        for (;;) {
            const QString code = QString::number(100000 + random.bounded(900000));
            if (!byCode(code)) return code;
        }
    }

private:
    DevServerPrivate& server_;
};

MeetingBook& meetingBookOf(DevServerPrivate& server) {
    if (auto* b = server.findChild<MeetingBook*>(QStringLiteral("devMeetings"),
                                                 Qt::FindDirectChildrenOnly))
        return *b;
    return *new MeetingBook(server);
}

QByteArray meetingPasswordHash(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              kMeetingPbkdf2Rounds, 32);
}

QString meetingUserName(DevServerPrivate& server, const QString& userId) {
    const QJsonObject u = server.store.user(userId);
    const QString name = u.value("displayName").toString();
    return name.isEmpty() ? u.value("username").toString() : name;
}

// A refusal the client reads from an ordinary 200 answer.
HttpReply meetingRefusal(const QString& message, const QString& code) {
    return HttpReply{200, apiBody(false, QJsonValue::Null, message, code), {}};
}

QJsonObject meetingValues(const DevMeeting& m) {
    return QJsonObject{{"meetingId", m.id},          {"id", m.id},
                       {"meetingCode", m.code},      {"title", m.title},
                       {"roomId", qint64(m.roomId)}, {"type", m.type},
                       {"isLocked", m.locked},       {"creatorId", m.creatorId},
                       {"status", m.status},         {"createdAt", m.createdAt}};
}

// The answer of a join or create: flat, and the same values under "meeting".
QJsonObject joinAnswer(const DevMeeting& m, const QString& userSig) {
    QJsonObject data = meetingValues(m);
    data.insert("sdkAppId", RoomServer::kSdkAppId);
    data.insert("userSig", userSig);
    data.insert("meeting", data);
    return data;
}

void noteHistory(MeetingBook& book, const QString& userId, const QString& meetingId) {
    QStringList& list = book.history[userId];
    list.removeAll(meetingId);
    list.prepend(meetingId);
}

QCoro::Task<HttpReply> admitToMeeting(DevServerPrivate* server, QString meetingId, QString userId) {
    QPointer<MeetingBook> book(&meetingBookOf(*server));
    const quint32 room = book->meetings.value(meetingId).roomId;
    // A second join of the same user ends the older room session first.
    const QString sig = co_await server->rooms().issueUserSig(room, userId);
    if (!book) co_return apiError(503, QStringLiteral("服务器正在关闭"));
    auto it = book->meetings.find(meetingId);
    if (it == book->meetings.end() || it->status != 0)
        co_return meetingRefusal(QStringLiteral("会议已结束"), QStringLiteral("32005"));
    if (sig.isEmpty()) co_return apiError(503, QStringLiteral("无法进入会议房间"));
    if (!it->participants.contains(userId)) it->participants.append(userId);
    it->everJoined.insert(userId);
    noteHistory(*book, userId, meetingId);
    co_return apiOk(joinAnswer(*it, sig));
}

// Checks the password and the lock; an empty reply lets the join go on.
std::optional<HttpReply> meetingGate(DevServerPrivate& server, DevMeeting& m, const QString& userId,
                                     const QJsonValue& password) {
    if (m.status != 0) return meetingRefusal(QStringLiteral("会议已结束"), QStringLiteral("32005"));
    if (m.locked && m.creatorId != userId && !m.participants.contains(userId))
        return meetingRefusal(QStringLiteral("会议已锁定，无法加入"), QStringLiteral("32004"));
    if (m.passwordHash.isEmpty() || m.creatorId == userId) return std::nullopt;
    MeetingBook& book = meetingBookOf(server);
    const QString key = userId + QLatin1Char('|') + m.id;
    QList<qint64>& wrong = book.wrongPasswords[key];
    const qint64 now = server.nowMs();
    wrong.erase(std::remove_if(wrong.begin(), wrong.end(),
                               [&](qint64 t) { return now - t >= kMeetingWrongPasswordWindowMs; }),
                wrong.end());
    if (wrong.size() >= kMeetingMaxWrongPasswords)
        return meetingRefusal(QStringLiteral("密码错误次数过多，请稍后再试"),
                              QStringLiteral("32003"));
    if (!password.isString() || password.toString().isEmpty())
        return meetingRefusal(QStringLiteral("该会议需要密码"), QStringLiteral("32001"));
    if (meetingPasswordHash(password.toString(), m.salt) != m.passwordHash) {
        wrong.append(now);
        return meetingRefusal(QStringLiteral("密码错误"), QStringLiteral("32002"));
    }
    return std::nullopt;
}

QCoro::Task<HttpReply> openMeetingRoom(DevServerPrivate* server, QString meetingId) {
    QPointer<MeetingBook> book(&meetingBookOf(*server));
    const quint32 room = co_await server->rooms().createRoom();
    if (!book) co_return apiError(503, QStringLiteral("服务器正在关闭"));
    auto it = book->meetings.find(meetingId);
    if (room == 0 || it == book->meetings.end()) {
        book->meetings.remove(meetingId);
        co_return apiError(503, QStringLiteral("无法创建会议房间"));
    }
    it->roomId = room;
    co_return co_await admitToMeeting(server, meetingId, it->creatorId);
}

HttpReply createRoute(RestCall& c) {
    const QJsonValue title = c.body.value("title");
    const QJsonValue type = c.body.value("type");
    const QJsonValue password = c.body.value("password");
    if (!title.isString() || title.toString().trimmed().isEmpty())
        return apiError(400, QStringLiteral("会议标题不能为空"));
    if (title.toString().size() > 50) return apiError(400, QStringLiteral("会议标题过长"));
    if (!type.isUndefined() && (!isInteger(type) || type.toInteger() < 0 || type.toInteger() > 1))
        return apiError(400, QStringLiteral("type 必须是 0 或 1"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{4,8}$"));
    const bool hasPassword = password.isString() && !password.toString().isEmpty();
    if (!password.isUndefined() && !password.isNull() &&
        !(hasPassword && digits.match(password.toString()).hasMatch()))
        return apiError(400, QStringLiteral("密码必须是4-8位数字"));
    MeetingBook& book = meetingBookOf(c.server);
    DevMeeting m;
    m.id = QStringLiteral("mt-%1").arg(book.nextId++);
    m.code = book.newCode();
    m.title = title.toString();
    m.type = int(type.toInteger());
    m.creatorId = c.userId;
    m.createdAt = c.server.nowMs();
    if (hasPassword) {
        m.salt = randomHex(16).toLatin1();
        m.passwordHash = meetingPasswordHash(password.toString(), m.salt);
    }
    book.meetings.insert(m.id, m);
    return answerLater(openMeetingRoom(&c.server, m.id));
}

HttpReply joinByCodeRoute(RestCall& c) {
    const QJsonValue code = c.body.value("meetingCode");
    const QString text = code.isString()   ? code.toString().trimmed()
                         : isInteger(code) ? QString::number(code.toInteger())
                                           : QString();
    if (text.isEmpty()) return apiError(400, QStringLiteral("会议号不能为空"));
    MeetingBook& book = meetingBookOf(c.server);
    DevMeeting* m = book.byCode(text);
    if (!m) return meetingRefusal(QStringLiteral("会议不存在"), QStringLiteral("32000"));
    if (auto refusal = meetingGate(c.server, *m, c.userId, c.body.value("password")))
        return *refusal;
    return answerLater(admitToMeeting(&c.server, m->id, c.userId));
}

HttpReply historyRoute(RestCall& c) {
    const QUrlQuery q(c.request.query);
    bool pageOk = false, sizeOk = false;
    const int page = q.queryItemValue("page").toInt(&pageOk);
    const int size = q.queryItemValue("size").toInt(&sizeOk);
    const int from = pageOk && page >= 0 ? page : 0;
    const int count = sizeOk && size > 0 && size <= kMeetingHistoryMaxPage ? size : 20;
    MeetingBook& book = meetingBookOf(c.server);
    const QStringList ids = book.history.value(c.userId);
    QJsonArray items;
    for (qsizetype i = qsizetype(from) * count; i < ids.size() && items.size() < count; ++i) {
        const DevMeeting m = book.meetings.value(ids[i]);
        items.append(QJsonObject{{"id", m.id},
                                 {"title", m.title},
                                 {"meetingCode", m.code},
                                 {"type", m.type},
                                 {"creatorName", meetingUserName(c.server, m.creatorId)},
                                 {"participantCount", qint64(m.everJoined.size())},
                                 {"status", m.status},
                                 {"createdAt", m.createdAt}});
    }
    return apiOk(QJsonObject{{"items", items}, {"page", from}, {"size", count}});
}

QCoro::Task<HttpReply> leaveRoom(DevServerPrivate* server, quint32 room, QString userId) {
    if (room) co_await server->rooms().revokeUserSig(room, userId);
    co_return apiOk(QJsonObject{{"left", true}});
}

QCoro::Task<HttpReply> endRoom(DevServerPrivate* server, quint32 room) {
    if (room) co_await server->rooms().destroyRoom(room);
    co_return apiOk(QJsonObject{{"ended", true}});
}

QCoro::Task<HttpReply> kickFromRoom(DevServerPrivate* server, quint32 room, QString userId) {
    // The room server tells the removed client it was removed (reason 3).
    if (room) co_await server->rooms().kickUser(room, userId);
    co_return apiOk(QJsonObject{{"kicked", userId}}, QStringLiteral("已移出"));
}

// "/api/meeting/{id}" and "/api/meeting/{id}/{action}".
HttpReply meetingRoute(RestCall& c) {
    QString tail = c.tail;
    QString action;
    static const QStringList actions{"join", "leave",  "end",          "kick",
                                     "lock", "unlock", "participants", "chat-history"};
    const qsizetype slash = tail.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && actions.contains(tail.mid(slash + 1))) {
        action = tail.mid(slash + 1);
        tail = tail.left(slash);
    }
    const bool get = c.request.method == "GET";
    if (get != (action.isEmpty() || action == "participants" || action == "chat-history"))
        return apiError(405, QStringLiteral("方法不支持"));
    MeetingBook& book = meetingBookOf(c.server);
    auto it = book.meetings.find(tail);
    if (it == book.meetings.end()) return apiError(404, QStringLiteral("会议不存在"));
    DevMeeting& m = *it;
    const bool creator = m.creatorId == c.userId;
    if (action.isEmpty()) {
        QJsonObject data = meetingValues(m);
        data.insert("creatorName", meetingUserName(c.server, m.creatorId));
        data.insert("participantCount", qint64(m.participants.size()));
        return apiOk(data);
    }
    if (action == "participants") {
        QJsonArray list;
        for (const QString& u : m.participants) {
            const QJsonObject user = c.server.store.user(u);
            list.append(QJsonObject{{"userId", u},
                                    {"displayName", meetingUserName(c.server, u)},
                                    {"avatarUrl", user.value("avatarUrl").toString()},
                                    {"isCreator", u == m.creatorId}});
        }
        return apiOk(list);
    }
    if (action == "chat-history") return apiOk(QJsonArray{});
    if (action == "join") {
        if (auto refusal = meetingGate(c.server, m, c.userId, c.body.value("password")))
            return *refusal;
        return answerLater(admitToMeeting(&c.server, m.id, c.userId));
    }
    if (action == "leave") {
        m.participants.removeAll(c.userId);
        return answerLater(leaveRoom(&c.server, m.status == 0 ? m.roomId : 0, c.userId));
    }
    if (!creator) return apiError(403, QStringLiteral("只有会议创建者可以这样做"));
    if (action == "end") {
        if (m.status != 0) return apiOk(QJsonObject{{"ended", true}});
        m.status = 1;
        m.participants.clear();
        const QJsonObject frame{{"type", "meeting_ended"},
                                {"data", QJsonObject{{"meetingId", m.id}}}};
        for (const QString& u : m.everJoined) c.server.q->pushToUser(u, frame);
        return answerLater(endRoom(&c.server, m.roomId));
    }
    if (action == "kick") {
        const QJsonValue user = c.body.value("userId");
        if (!user.isString() || user.toString().isEmpty())
            return apiError(400, QStringLiteral("参数不能为空"));
        if (user.toString() == m.creatorId) return apiError(400, QStringLiteral("不能移出创建者"));
        m.participants.removeAll(user.toString());
        return answerLater(kickFromRoom(&c.server, m.roomId, user.toString()));
    }
    m.locked = action == "lock";
    return apiOk(QJsonObject{{"isLocked", m.locked}},
                 m.locked ? QStringLiteral("会议已锁定") : QStringLiteral("会议已解锁"));
}

const DevServerModule meetingsModule("meetings", [](DevServerTables& t) {
    t.routes.add("POST", QStringLiteral("/api/meeting/create"), createRoute);
    t.routes.add("POST", QStringLiteral("/api/meeting/join-by-code"), joinByCodeRoute);
    t.routes.add("GET", QStringLiteral("/api/meeting/history"), historyRoute);
    t.routes.addPrefix("GET", QStringLiteral("/api/meeting/"), meetingRoute);
    t.routes.addPrefix("POST", QStringLiteral("/api/meeting/"), meetingRoute);
});

}  // namespace
}  // namespace zelvora
