// Meetings: an unguessable id, a 6-digit code, title, type, creator, an
// optional salted PBKDF2 password (wrong guesses limited per user and meeting,
// per meeting and per user), a locked flag, status (0 in progress, 1 ended),
// the participants and each user's history. Rooms and their tokens come from the room server:
// create makes the room, join issues the token, leave withdraws it, end
// destroys the room and tells everybody who took part. The in-room frames
// (link-mic, host mute, chat, raise hand, emoji, sharing into a conversation)
// are relayed only among the meeting's participants of the moment, with the
// sender's identity taken from the session. The state lives with the server
// object.

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include "dev_server_p.h"
#include "messages.h"

namespace zelvora {
namespace {

// Creation and each later check derive with this same count, so the two hashes can be compared
// byte for byte. A different count on either side would make the right password fail.
constexpr int kMeetingPbkdf2Rounds = 20000;
// Wrong passwords within the window: one user at one meeting, everybody at one
// meeting (new accounts do not buy new guesses), one user at every meeting.
constexpr int kMeetingMaxWrongPasswords = 5;
// Two users who use up their five guesses each fill this limit: 5 + 5 = 10. A third user is then
// refused on the first try, until old entries leave the window.
constexpr int kMeetingMaxWrongPasswordsPerMeeting = 10;
// Reached, for example, by five wrong guesses at each of four meetings; a fifth password-protected
// meeting then refuses the user too.
constexpr int kMeetingMaxWrongPasswordsPerUser = 20;
// 600000 ms, measured back from each attempt rather than in fixed blocks. An entry exactly that
// old no longer counts.
constexpr qint64 kMeetingWrongPasswordWindowMs = 10LL * 60 * 1000;
// Must stay a multiple of 4, because newId() divides it into 32-bit words: 16 bytes are four
// words, or 32 hex digits.
constexpr int kMeetingIdBytes = 16;
// A larger requested size is not cut down to this value; historyRoute falls back to 20 instead.
constexpr int kMeetingHistoryMaxPage = 100;
// Longer chat texts and emojis are refused (the client's own field stops at 200).
constexpr qsizetype kMeetingChatMaxChars = 2000;
// QString::size() counts UTF-16 units, so one emoji outside the basic plane takes two and a joined
// sequence takes several more.
constexpr qsizetype kMeetingEmojiMaxChars = 32;

// One meeting from creation on. status goes from 0 to 1 and never back, and an ended meeting stays
// in the book so that history, chat and the sign-in sync can still name it.
struct DevMeeting {
    QString id;
    QString code;
    QString title;
    int type = 0;
    QString creatorId;
    // Set together with passwordHash and only when a password was given; a check has to use
    // exactly these bytes again.
    QByteArray salt;
    QByteArray passwordHash;  // empty: no password
    bool locked = false;
    int status = 0;
    // Stays 0 from the insert in createRoute until openMeetingRoom has its room. The leave, end
    // and kick helpers skip the room server on 0.
    quint32 roomId = 0;
    qint64 createdAt = 0;
    QStringList participants;  // online now, in joining order
    // Leaving or being kicked does not take a user out. The set decides who hears about the end,
    // who may read the chat, and the count shown in the history.
    QSet<QString> everJoined;
    QSet<QString> removed;        // taken out by the host and not back since
    QSet<QString> invitedToLink;  // viewers with an open link-mic invitation of the host
};

// Holds the state of all meetings of one server. It is a QObject child of that server, so it is
// destroyed with it, and coroutines use a QPointer to the book to learn whether the server still
// exists after a wait.
class MeetingBook : public QObject {
public:
    explicit MeetingBook(DevServerPrivate& server) : QObject(&server), server_(server) {
        // Has to equal the name meetingBookOf() searches for. With a different name the lookup
        // would fail and each call would start a new, empty book.
        setObjectName(QStringLiteral("devMeetings"));
        // Each signed-in socket hears which of its meetings ended meanwhile.
        connect(server.q, &DevServer::sessionAuthenticated, this,
                [this](int sessionId, const QString& userId) {
                    // The list holds all ended meetings the user ever joined, not just those since
                    // the last sign-in, and the frame goes out even when the list is empty.
                    QJsonArray ids;
                    for (const DevMeeting& m : meetings)
                        if (m.status == 1 && m.everJoined.contains(userId)) ids.append(m.id);
                    server_.send(sessionId,
                                 QJsonObject{{"type", "ended_meetings_sync"},
                                             {"data", QJsonObject{{"meetingIds", ids}}}});
                });
    }
    // Inserting or removing may move the entries, so a DevMeeting pointer, reference or iterator
    // must not be kept across a co_await. Coroutines carry the id and look the meeting up again.
    QHash<QString, DevMeeting> meetings;
    QHash<QString, QStringList> history;  // user -> meeting ids, newest first
    // Times of wrong passwords by user + meeting, by meeting and by user.
    QHash<QString, QList<qint64>> wrongPasswords;
    // meeting -> {"senderId","senderName","content","timestamp"}, oldest first.
    QHash<QString, QJsonArray> chats;

    // Scans all meetings, ended ones included, so a code is not handed out twice while its meeting
    // is in the book. The pointer is good only until meetings is next changed.
    DevMeeting* byCode(const QString& code) {
        for (DevMeeting& m : meetings)
            if (m.code == code) return &m;
        return nullptr;
    }
    // bounded(900000) gives 0 to 899999, so codes run from 100000 to 999999. With no leading zero,
    // a code sent as a JSON number turns back into the same text in joinByCodeRoute.
    QString newCode() {
        for (;;) {
            // Not from a fixed seed: a fresh server's first code would be known.
            const QString code =
                QString::number(100000 + QRandomGenerator::system()->bounded(900000));
            if (!byCode(code)) return code;
        }
    }
    // 128 random bits: nobody reaches a meeting by counting.
    QString newId() const {
        for (;;) {
            // Four 32-bit words, 16 bytes in all, which become 32 hex digits after the "mt-"
            // prefix.
            quint32 words[kMeetingIdBytes / 4];
            QRandomGenerator::system()->fillRange(words);
            // Prefix and hex digits contain no slash, which lets meetingRoute split the action off
            // at the last one.
            const QString id =
                QStringLiteral("mt-") +
                QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
            if (!meetings.contains(id)) return id;
        }
    }

private:
    DevServerPrivate& server_;
};

// Finds the server's book or makes it on first use. Callers get a reference they do not own.
MeetingBook& meetingBookOf(DevServerPrivate& server) {
    if (auto* b = server.findChild<MeetingBook*>(QStringLiteral("devMeetings"),
                                                 Qt::FindDirectChildrenOnly))
        return *b;
    // Not a leak: the constructor passes the server to QObject as the parent, and the parent
    // deletes its children.
    return *new MeetingBook(server);
}

// Gives 32 bytes, so a stored hash is never empty and an empty passwordHash can stand for "no
// password". The derivation runs to its end within the call, which makes it the costly step of a
// join.
QByteArray meetingPasswordHash(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              kMeetingPbkdf2Rounds, 32);
}

QString meetingUserName(DevServerPrivate& server, const QString& userId) {
    const QJsonObject u = server.store.user(userId);
    // Falls back to the username when the display name is missing, empty or not a string; with
    // neither, the result is an empty string.
    const QString name = u.value("displayName").toString();
    return name.isEmpty() ? u.value("username").toString() : name;
}

// A refusal the client reads from an ordinary 200 answer.
HttpReply meetingRefusal(const QString& message, const QString& code) {
    // The codes tell the cases apart: 32000 unknown meeting code, 32001 password needed, 32002
    // wrong password, 32003 too many wrong ones, 32004 locked, 32005 ended.
    return HttpReply{200, apiBody(false, QJsonValue::Null, message, code), {}};
}

// The values shown to clients; salt and hash are left out on purpose of the type's password fields
// staying on the server. roomId is widened because QJsonValue has no constructor for quint32 and
// the call would be ambiguous.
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
    // The argument is a copy taken before the insert, so the nested object has the room values and
    // userSig but no "meeting" of its own. Values added after this line would be missing from it.
    data.insert("meeting", data);
    return data;
}

// Keeps each meeting once and puts it first: with [A, B, C], joining C again gives [C, A, B].
void noteHistory(MeetingBook& book, const QString& userId, const QString& meetingId) {
    QStringList& list = book.history[userId];
    list.removeAll(meetingId);
    list.prepend(meetingId);
}

// The last step of create and of both joins; callers have already applied meetingGate where it is
// needed. The strings are taken by value because the coroutine goes on after the route handler has
// returned and its RestCall may be gone.
QCoro::Task<HttpReply> admitToMeeting(DevServerPrivate* server, QString meetingId, QString userId) {
    QPointer<MeetingBook> book(&meetingBookOf(*server));
    // value() gives an empty meeting for an unknown id, so room is then 0 and the lookup after the
    // waits refuses the join.
    const quint32 room = book->meetings.value(meetingId).roomId;
    // A room the room server lost (janus could not make it again) is made anew.
    if (room != 0 && !server->rooms().hasRoom(room))
        (void)co_await server->rooms().createRoom(room);
    // The book is the server's child, so a null book means the server is gone too. This test must
    // come before the next use of the raw server pointer.
    if (!book) co_return apiError(503, QStringLiteral("服务器正在关闭"));
    // A second join of the same user ends the older room session first.
    const QString sig = co_await server->rooms().issueUserSig(room, userId);
    if (!book) co_return apiError(503, QStringLiteral("服务器正在关闭"));
    // Looked up again, since the host may have ended the meeting during the waits and other
    // requests may have moved the entries.
    auto it = book->meetings.find(meetingId);
    if (it == book->meetings.end() || it->status != 0)
        co_return meetingRefusal(QStringLiteral("会议已结束"), QStringLiteral("32005"));
    // Checked before any list is touched, so a user without a room token is not left behind as a
    // participant.
    if (sig.isEmpty()) co_return apiError(503, QStringLiteral("无法进入会议房间"));
    // A user who joins from a second device or reconnects keeps the old place in the joining order
    // and is not listed twice.
    if (!it->participants.contains(userId)) it->participants.append(userId);
    it->everJoined.insert(userId);
    // Coming back reopens the chat history that a kick had closed for this user.
    it->removed.remove(userId);
    noteHistory(*book, userId, meetingId);
    co_return apiOk(joinAnswer(*it, sig));
}

// Checks the password and the lock; an empty reply lets the join go on.
std::optional<HttpReply> meetingGate(DevServerPrivate& server, DevMeeting& m, const QString& userId,
                                     const QJsonValue& password) {
    if (m.status != 0) return meetingRefusal(QStringLiteral("会议已结束"), QStringLiteral("32005"));
    // The lock stops newcomers only. The creator and those listed as participants may join again,
    // for example after losing the connection.
    if (m.locked && m.creatorId != userId && !m.participants.contains(userId))
        return meetingRefusal(QStringLiteral("会议已锁定，无法加入"), QStringLiteral("32004"));
    // The creator, and everybody at a meeting without a password, passes here, so neither touches
    // the counters below.
    if (m.passwordHash.isEmpty() || m.creatorId == userId) return std::nullopt;
    MeetingBook& book = meetingBookOf(server);
    const qint64 now = server.nowMs();
    // The prefixes keep the three kinds of key apart in the one wrongPasswords hash. The limits
    // are tested in this order, and the first full one refuses.
    const struct {
        QString key;
        int limit;
    } counters[] = {
        {QStringLiteral("user+meeting|") + userId + QLatin1Char('|') + m.id,
         kMeetingMaxWrongPasswords},
        {QStringLiteral("meeting|") + m.id, kMeetingMaxWrongPasswordsPerMeeting},
        {QStringLiteral("user|") + userId, kMeetingMaxWrongPasswordsPerUser},
    };
    for (const auto& counter : counters) {
        QList<qint64>& wrong = book.wrongPasswords[counter.key];
        // Drops expired times before counting. With wrong guesses at minutes 0, 1, 2, 3 and 4, an
        // attempt at minute 9 is refused, while at minute 10 the first entry is gone and one guess
        // is free.
        wrong.erase(
            std::remove_if(wrong.begin(), wrong.end(),
                           [&](qint64 t) { return now - t >= kMeetingWrongPasswordWindowMs; }),
            wrong.end());
        // Tested before the password is looked at, so even the right one is refused while a
        // counter is full. Such refusals are not recorded and do not lengthen the wait.
        if (wrong.size() >= counter.limit)
            return meetingRefusal(QStringLiteral("密码错误次数过多，请稍后再试"),
                                  QStringLiteral("32003"));
    }
    // A missing or empty password is only a prompt to ask for one and does not count as a guess.
    if (!password.isString() || password.toString().isEmpty())
        return meetingRefusal(QStringLiteral("该会议需要密码"), QStringLiteral("32001"));
    if (meetingPasswordHash(password.toString(), m.salt) != m.passwordHash) {
        // One wrong guess adds the same time to all three lists. A right password does not clear
        // them; entries leave by age alone.
        for (const auto& counter : counters) book.wrongPasswords[counter.key].append(now);
        return meetingRefusal(QStringLiteral("密码错误"), QStringLiteral("32002"));
    }
    return std::nullopt;
}

// Runs after createRoute has put the meeting in the book. It either ends with a room and the
// creator admitted, or takes the meeting out again and answers 503.
QCoro::Task<HttpReply> openMeetingRoom(DevServerPrivate* server, QString meetingId) {
    QPointer<MeetingBook> book(&meetingBookOf(*server));
    const quint32 room = co_await server->rooms().createRoom();
    if (!book) co_return apiError(503, QStringLiteral("服务器正在关闭"));
    auto it = book->meetings.find(meetingId);
    // Room number 0 means that none was made. Removing the entry frees its code and leaves no
    // meeting without a room.
    if (room == 0 || it == book->meetings.end()) {
        book->meetings.remove(meetingId);
        co_return apiError(503, QStringLiteral("无法创建会议房间"));
    }
    it->roomId = room;
    // creatorId is copied into the new coroutine's parameter before that coroutine can wait, so
    // the iterator is not needed afterwards. The creator gets the same answer as somebody who
    // joins.
    co_return co_await admitToMeeting(server, meetingId, it->creatorId);
}

HttpReply createRoute(RestCall& c) {
    const QJsonValue title = c.body.value("title");
    const QJsonValue type = c.body.value("type");
    const QJsonValue password = c.body.value("password");
    if (!title.isString() || title.toString().trimmed().isEmpty())
        return apiError(400, QStringLiteral("会议标题不能为空"));
    // Counts UTF-16 units of the title as sent, surrounding spaces included, and it is stored that
    // way too; trimming serves only the test for a blank title.
    if (title.toString().size() > 50) return apiError(400, QStringLiteral("会议标题过长"));
    if (!type.isUndefined() && (!isInteger(type) || type.toInteger() < 0 || type.toInteger() > 1))
        return apiError(400, QStringLiteral("type 必须是 0 或 1"));
    // Static, so the pattern is compiled once rather than for each request.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{4,8}$"));
    const bool hasPassword = password.isString() && !password.toString().isEmpty();
    // Leaving the password out or sending null means none. An empty string is refused, as is a
    // JSON number such as 1234: the digits must come as text.
    if (!password.isUndefined() && !password.isNull() &&
        !(hasPassword && digits.match(password.toString()).hasMatch()))
        return apiError(400, QStringLiteral("密码必须是4-8位数字"));
    MeetingBook& book = meetingBookOf(c.server);
    DevMeeting m;
    m.id = book.newId();
    m.code = book.newCode();
    m.title = title.toString();
    // An undefined value reads as 0, so a request without "type" makes a meeting of type 0.
    m.type = int(type.toInteger());
    m.creatorId = c.userId;
    m.createdAt = c.server.nowMs();
    if (hasPassword) {
        // A fresh salt for each meeting, so equal passwords at two meetings give different hashes.
        m.salt = randomHex(16).toLatin1();
        m.passwordHash = meetingPasswordHash(password.toString(), m.salt);
    }
    // Inserted before the room exists, so id and code are already taken while the coroutine waits
    // and a second create cannot draw them.
    book.meetings.insert(m.id, m);
    return answerLater(openMeetingRoom(&c.server, m.id));
}

HttpReply joinByCodeRoute(RestCall& c) {
    const QJsonValue code = c.body.value("meetingCode");
    // Accepts the code as text or as a whole number: " 123456 " and 123456 both become "123456".
    // Other kinds of value end up as the empty text refused below.
    const QString text = code.isString()   ? code.toString().trimmed()
                         : isInteger(code) ? QString::number(code.toInteger())
                                           : QString();
    if (text.isEmpty()) return apiError(400, QStringLiteral("会议号不能为空"));
    MeetingBook& book = meetingBookOf(c.server);
    DevMeeting* m = book.byCode(text);
    if (!m) return meetingRefusal(QStringLiteral("会议不存在"), QStringLiteral("32000"));
    // The gate adds no meeting to the book, so m stays valid through it; the coroutine is then
    // handed the id instead of the pointer.
    if (auto refusal = meetingGate(c.server, *m, c.userId, c.body.value("password")))
        return *refusal;
    return answerLater(admitToMeeting(&c.server, m->id, c.userId));
}

HttpReply historyRoute(RestCall& c) {
    const QUrlQuery q(c.request.query);
    bool pageOk = false, sizeOk = false;
    const int page = q.queryItemValue("page").toInt(&pageOk);
    const int size = q.queryItemValue("size").toInt(&sizeOk);
    // Pages count from 0. A missing, negative or unreadable page becomes 0, and the answer reports
    // the values really used.
    const int from = pageOk && page >= 0 ? page : 0;
    const int count = sizeOk && size > 0 && size <= kMeetingHistoryMaxPage ? size : 20;
    MeetingBook& book = meetingBookOf(c.server);
    const QStringList ids = book.history.value(c.userId);
    QJsonArray items;
    // Page 2 with size 20 starts at index 40; a page past the end gives an empty list. The product
    // is formed in qsizetype so that a huge page number does not overflow int.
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

// The caller passes room 0 for an ended meeting, whose room is being or has been destroyed, and
// the answer is then given without asking the room server.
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
    // Only a known action is split off: "mt-ab/join" becomes "mt-ab" and "join". With another last
    // part the whole tail is taken as the id and action stays empty.
    if (slash > 0 && actions.contains(tail.mid(slash + 1))) {
        action = tail.mid(slash + 1);
        tail = tail.left(slash);
    }
    const bool get = c.request.method == "GET";
    // True when method and action do not fit: a GET for "join" or a POST for the plain id both get
    // 405. Reading takes GET, changing takes POST.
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
        // Counts those in the meeting now, whereas the same key in the history counts everybody
        // who ever joined.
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
    if (action == "chat-history") {
        // Only for those who took part in the meeting and were not removed.
        if (!m.everJoined.contains(c.userId) || m.removed.contains(c.userId))
            return apiError(403, QStringLiteral("你不在该会议中"));
        return apiOk(book.chats.value(m.id));
    }
    if (action == "join") {
        if (auto refusal = meetingGate(c.server, m, c.userId, c.body.value("password")))
            return *refusal;
        return answerLater(admitToMeeting(&c.server, m.id, c.userId));
    }
    if (action == "leave") {
        // Done before the wait for the room server, so the user gets no more relayed frames from
        // here on. everJoined keeps the user, who therefore still hears when the meeting ends.
        m.participants.removeAll(c.userId);
        m.invitedToLink.remove(c.userId);
        return answerLater(leaveRoom(&c.server, m.status == 0 ? m.roomId : 0, c.userId));
    }
    // Everything below (end, kick, lock, unlock) is for the creator; an action open to others has
    // to be handled above this line.
    if (!creator) return apiError(403, QStringLiteral("只有会议创建者可以这样做"));
    if (action == "end") {
        // Ending twice succeeds without pushing the frame or destroying the room a second time.
        if (m.status != 0) return apiOk(QJsonObject{{"ended", true}});
        // Set before the room is destroyed, so a join still waiting in admitToMeeting finds the
        // meeting ended and is refused.
        m.status = 1;
        m.participants.clear();
        const QJsonObject frame{{"type", "meeting_ended"},
                                {"data", QJsonObject{{"meetingId", m.id}}}};
        // Goes through everJoined, since participants was just emptied; people who left earlier
        // are told as well.
        for (const QString& u : m.everJoined) c.server.q->pushToUser(u, frame);
        return answerLater(endRoom(&c.server, m.roomId));
    }
    if (action == "kick") {
        const QJsonValue user = c.body.value("userId");
        if (!user.isString() || user.toString().isEmpty())
            return apiError(400, QStringLiteral("参数不能为空"));
        if (user.toString() == m.creatorId) return apiError(400, QStringLiteral("不能移出创建者"));
        m.participants.removeAll(user.toString());
        m.invitedToLink.remove(user.toString());
        // Only somebody who took part is marked, because the mark serves to close the chat
        // history, which is shut to all others anyway.
        if (m.everJoined.contains(user.toString())) m.removed.insert(user.toString());
        return answerLater(kickFromRoom(&c.server, m.roomId, user.toString()));
    }
    // "lock" and "unlock" are the only actions that get this far, so anything but "lock" means
    // unlock. People already inside are not affected.
    m.locked = action == "lock";
    return apiOk(QJsonObject{{"isLocked", m.locked}},
                 m.locked ? QStringLiteral("会议已锁定") : QStringLiteral("会议已解锁"));
}

// ---- in-room frames -----------------------------------------------------------

// The running meeting named by the frame's "meetingId" when the sender is in it
// now; otherwise the sender hears why and the caller relays nothing.
DevMeeting* senderMeeting(FrameCall& c) {
    const QJsonValue id = c.frame.value("meetingId");
    MeetingBook& book = meetingBookOf(c.server);
    // An id that is not a string is treated like an unknown one. Unknown, ended and not joined all
    // give the sender the same error.
    auto it = id.isString() ? book.meetings.find(id.toString()) : book.meetings.end();
    if (it == book.meetings.end() || it->status != 0 || !it->participants.contains(c.me())) {
        c.error(QStringLiteral("你不在该会议中"),
                QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"meetingId", id}}}});
        return nullptr;
    }
    // Points into the book's hash. The frame handlers may use it because they run without waiting
    // and add or remove no meeting.
    return &*it;
}

// Refuses the frame unless the sender created the meeting.
bool senderIsHost(FrameCall& c, const DevMeeting& m) {
    // On false the sender has already been told, so callers simply return.
    if (m.creatorId == c.me()) return true;
    c.error(QStringLiteral("只有主持人可以这样做"),
            QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"meetingId", m.id}}}});
    return false;
}

// A non-empty text value of the frame, else the sender hears `what` is missing.
std::optional<QString> frameText(FrameCall& c, const char* key, const QString& missing) {
    // The text is not trimmed, so blanks alone count as a value. On nullopt the error has been
    // sent.
    const QJsonValue v = c.frame.value(QLatin1String(key));
    if (v.isString() && !v.toString().isEmpty()) return v.toString();
    c.error(missing, QJsonObject{{"data", QJsonObject{{"frameType", c.type}}}});
    return std::nullopt;
}

void sendToMeetingUser(DevServerPrivate& server, const QString& userId, const QJsonObject& frame) {
    // A user signed in on several devices gets the frame on each; with no session nothing is sent
    // or kept.
    for (int session : server.sessionIdsOf(userId)) server.send(session, frame);
}

// To every socket of everybody in the meeting now, the sender included.
void relayToMeeting(DevServerPrivate& server, const DevMeeting& m, const QJsonObject& frame) {
    for (const QString& u : m.participants) sendToMeetingUser(server, u, frame);
}

// Here meetingId goes inside "data", while the other in-room frames carry it at the top level.
QJsonObject linkMicFrame(const DevMeeting& m, QJsonObject data) {
    data.insert("meetingId", m.id);
    return QJsonObject{{"type", "link_mic"}, {"data", data}};
}

// "request" and "accept_invite" go to the host; "approve"/"reject" (host only)
// reach the target alone as "approved"/"rejected"; "end" of the own link, or of
// anybody's by the host, reaches the whole room as "ended".
void linkMic(FrameCall& c) {
    DevMeeting* m = senderMeeting(c);
    if (!m) return;
    // A missing or non-text action becomes "" and falls through to the error at the end.
    const QString action = c.frame.value("action").toString();
    const QString me = c.me();
    DevServerPrivate& server = c.server;
    // Only an invitation the host sent can be accepted: nobody puts himself on stage.
    if (action == "accept_invite" && !m->invitedToLink.remove(me)) {
        c.error(QStringLiteral("没有待接受的连麦邀请"),
                QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"meetingId", m->id}}}});
        return;
    }
    // An accepted invitation has been used up by the remove() above, so accepting the same one
    // twice fails the second time.
    if (action == "request" || action == "accept_invite") {
        const QJsonObject user = server.store.user(me);
        sendToMeetingUser(server, m->creatorId,
                          linkMicFrame(*m, {{"action", action},
                                            {"userId", me},
                                            {"userName", meetingUserName(server, me)},
                                            {"userAvatar", user.value("avatarUrl").toString()}}));
        return;
    }
    if (action == "approve" || action == "reject") {
        if (!senderIsHost(c, *m)) return;
        const std::optional<QString> target =
            frameText(c, "targetUserId", QStringLiteral("缺少 targetUserId"));
        if (!target) return;
        // Keeps the host's answer inside the meeting; a target who has left in the meantime is
        // reported to the host instead.
        if (!m->participants.contains(*target)) {
            c.error(
                QStringLiteral("对方不在会议中"),
                QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"meetingId", m->id}}}});
            return;
        }
        sendToMeetingUser(
            server, *target,
            linkMicFrame(*m, {{"action", action == "approve" ? "approved" : "rejected"},
                              {"targetUserId", *target}}));
        return;
    }
    if (action == "end") {
        const QJsonValue given = c.frame.value("targetUserId");
        const QString target =
            given.isString() && !given.toString().isEmpty() ? given.toString() : me;
        // Without a target the sender's own link is meant, which needs no host rights. Naming
        // somebody else does.
        if (target != me && !senderIsHost(c, *m)) return;
        // targetUserId is the person whose link ends and userId the one who ended it; they are the
        // same when somebody ends their own.
        relayToMeeting(
            server, *m,
            linkMicFrame(*m, {{"action", "ended"}, {"targetUserId", target}, {"userId", me}}));
        return;
    }
    c.error(QStringLiteral("不支持的连麦操作"),
            QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"meetingId", m->id}}}});
}

// Host only; the operator is the session's user.
void muteControl(FrameCall& c) {
    DevMeeting* m = senderMeeting(c);
    // The null test comes first, so a sender outside the meeting gets one error and not a second
    // about host rights.
    if (!m || !senderIsHost(c, *m)) return;
    static const QStringList perUser{"mute_user", "unmute_user"};
    static const QStringList everyone{"mute_all", "unmute_all"};
    const QString action = c.frame.value("action").toString();
    QJsonObject frame{{"type", "mute_control"},
                      {"meetingId", m->id},
                      {"action", action},
                      {"operatorId", c.me()},
                      {"operatorName", meetingUserName(c.server, c.me())}};
    // These actions need a target, while mute_all and unmute_all go out without one. The server
    // only relays them and keeps no record of who is muted.
    if (perUser.contains(action)) {
        const std::optional<QString> target =
            frameText(c, "targetUserId", QStringLiteral("缺少 targetUserId"));
        if (!target) return;
        frame.insert("targetUserId", *target);
    } else if (!everyone.contains(action)) {
        c.error(QStringLiteral("不支持的静音操作"),
                QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"meetingId", m->id}}}});
        return;
    }
    relayToMeeting(c.server, *m, frame);
}

// To everybody in the room, the sender included, and kept for the history.
void meetingChat(FrameCall& c) {
    DevMeeting* m = senderMeeting(c);
    if (!m) return;
    const QJsonValue content = c.frame.value("content");
    const QString text = content.isString() ? content.toString().trimmed() : QString();
    // Measured after trimming, so blanks around the text neither make a message valid nor count
    // toward the limit.
    if (text.isEmpty() || text.size() > kMeetingChatMaxChars) {
        c.error(text.isEmpty() ? QStringLiteral("消息不能为空") : QStringLiteral("消息过长"),
                QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"meetingId", m->id}}}});
        return;
    }
    const QJsonObject message{{"senderId", c.me()},
                              {"senderName", meetingUserName(c.server, c.me())},
                              {"content", text},
                              {"timestamp", c.server.nowMs()}};
    meetingBookOf(c.server).chats[m->id].append(message);
    // A copy, so "type" and "meetingId" go out on the wire but not into the stored history entry.
    // Both share one timestamp.
    QJsonObject frame = message;
    frame.insert("type", "meeting_chat");
    frame.insert("meetingId", m->id);
    relayToMeeting(c.server, *m, frame);
}

// "raise" and "lower" for the sender's own hand; "allow" (host only) puts the
// target's hand down.
void raiseHand(FrameCall& c) {
    DevMeeting* m = senderMeeting(c);
    if (!m) return;
    const QString action = c.frame.value("action").toString();
    // The person whose hand the frame is about: the sender for "raise" and "lower", the named
    // target for "allow".
    QString userId = c.me();
    if (action == "allow") {
        if (!senderIsHost(c, *m)) return;
        const std::optional<QString> target =
            frameText(c, "targetUserId", QStringLiteral("缺少 targetUserId"));
        if (!target) return;
        userId = *target;
    } else if (action != "raise" && action != "lower") {
        c.error(QStringLiteral("不支持的举手操作"),
                QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"meetingId", m->id}}}});
        return;
    }
    relayToMeeting(c.server, *m,
                   QJsonObject{{"type", "raise_hand"},
                               {"meetingId", m->id},
                               {"userId", userId},
                               {"action", action},
                               {"userName", meetingUserName(c.server, userId)}});
}

// Relayed to those present and not stored, so late joiners do not see it in the chat history.
void emojiReaction(FrameCall& c) {
    DevMeeting* m = senderMeeting(c);
    if (!m) return;
    const QJsonValue emoji = c.frame.value("emoji");
    if (!emoji.isString() || emoji.toString().isEmpty() ||
        emoji.toString().size() > kMeetingEmojiMaxChars) {
        c.error(QStringLiteral("表情无效"),
                QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"meetingId", m->id}}}});
        return;
    }
    relayToMeeting(c.server, *m,
                   QJsonObject{{"type", "emoji_reaction"},
                               {"meetingId", m->id},
                               {"senderId", c.me()},
                               {"senderName", meetingUserName(c.server, c.me())},
                               {"emoji", emoji.toString()},
                               {"timestamp", c.server.nowMs()}});
}

// A meeting card (content type 16) from a participant into a conversation the
// participant belongs to, stored and pushed like any message.
void meetingShare(FrameCall& c) {
    DevMeeting* m = senderMeeting(c);
    if (!m) return;
    const QJsonValue target = c.frame.value("toConversationId");
    // The sender must be in the meeting and in the target conversation; membership of one does not
    // open the other.
    if (!target.isString() || !c.server.store.isMember(target.toString(), c.me())) {
        c.error(
            QStringLiteral("你不在该会话中"),
            QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"conversationId", target}}}});
        return;
    }
    // A snapshot stored as the message's text. "active" holds when it is sent, because
    // senderMeeting lets only a running meeting through, and nothing here updates the card when
    // the meeting ends.
    const QJsonObject card{{"meetingId", m->id},
                           {"title", m->title},
                           {"creatorName", meetingUserName(c.server, m->creatorId)},
                           {"meetingCode", m->code},
                           {"status", "active"}};
    const StoredMessage stored =
        storeMessage(c.server, c.me(), target.toString(),
                     QString::fromUtf8(QJsonDocument(card).toJson(QJsonDocument::Compact)), 16);
    // An empty message object means that storing failed. Returning here keeps an unstored card
    // from being pushed.
    if (stored.message.isEmpty()) {
        c.error(
            stored.failure,
            QJsonObject{{"data", QJsonObject{{"frameType", c.type}, {"conversationId", target}}}});
        return;
    }
    fanOutNewMessage(c.server, stored.message, -1);
}

// Connects the handlers to their paths and frame types. The three fixed paths also fit the prefix:
// inside meetingRoute "history" would be taken for a meeting id and answered with 404, so it needs
// its own entry.
const DevServerModule meetingsModule("meetings", [](DevServerTables& t) {
    t.routes.add("POST", QStringLiteral("/api/meeting/create"), createRoute);
    t.routes.add("POST", QStringLiteral("/api/meeting/join-by-code"), joinByCodeRoute);
    t.routes.add("GET", QStringLiteral("/api/meeting/history"), historyRoute);
    t.routes.addPrefix("GET", QStringLiteral("/api/meeting/"), meetingRoute);
    t.routes.addPrefix("POST", QStringLiteral("/api/meeting/"), meetingRoute);
    t.frames.add(QStringLiteral("link_mic"), linkMic);
    t.frames.add(QStringLiteral("mute_control"), muteControl);
    t.frames.add(QStringLiteral("meeting_chat"), meetingChat);
    t.frames.add(QStringLiteral("raise_hand"), raiseHand);
    t.frames.add(QStringLiteral("emoji_reaction"), emojiReaction);
    t.frames.add(QStringLiteral("meeting_share"), meetingShare);
});

}  // namespace

// Offers a viewer a place on stage and returns what pushToUser reports, or 0 when the meeting is
// unknown or ended or the viewer is not in it.
int DevServer::sendLinkMicInvite(const QString& meetingId, const QString& viewerId) {
    MeetingBook& book = meetingBookOf(*d);
    auto it = book.meetings.find(meetingId);
    if (it == book.meetings.end() || it->status != 0 || !it->participants.contains(viewerId))
        return 0;
    // Recorded before the push, so the viewer's "accept_invite" finds it in linkMic. Repeated
    // invitations leave a single entry, and leaving or being kicked withdraws it.
    it->invitedToLink.insert(viewerId);
    const QJsonObject frame = linkMicFrame(*it, {{"action", "invite"},
                                                 {"userId", it->creatorId},
                                                 {"userName", meetingUserName(*d, it->creatorId)},
                                                 {"targetUserId", viewerId}});
    return pushToUser(viewerId, frame);
}

}  // namespace zelvora
