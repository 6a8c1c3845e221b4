// Wallet: balances and frozen amounts in whole hundredths, a salted PBKDF2
// payment password, the ledger the bill pages read, and red packets (sent by
// the admin route or DevServer::sendRedPacket, asked about and claimed over
// the socket). The state lives with the server object.

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include "dev_server_p.h"
#include "messages.h"

namespace zelvora {
namespace {

constexpr int kPbkdf2Rounds = 20000;
constexpr qint64 kRedPacketLifetimeMs = 24LL * 3600 * 1000;
constexpr int kMaxTransactionPage = 100;

struct WalletAccount {
    qint64 balance = 0;  // hundredths
    qint64 frozen = 0;
    QByteArray salt;
    QByteArray passwordHash;    // empty: no payment password
    QList<QJsonObject> ledger;  // newest first
};

struct RedPacket {
    QString id;
    QString senderId;
    QString senderName;
    QString conversationId;
    int type = 1;
    int count = 1;
    qint64 total = 0;
    QString greeting;
    QString targetUserId;
    QString targetUserName;
    QList<qint64> shares;  // still to claim, in claim order
    QJsonArray claims;
    QHash<QString, qint64> claimedBy;
    qint64 createdAt = 0;
    bool expired = false;
};

class WalletState : public QObject {
public:
    explicit WalletState(QObject* parent) : QObject(parent), random(0x5EED) {
        setObjectName(QStringLiteral("devWallet"));
    }
    QHash<QString, WalletAccount> accounts;
    QHash<QString, RedPacket> packets;
    QRandomGenerator random;
    int nextLedgerId = 1;
    int nextPacketId = 1;
};

WalletState& walletOf(DevServerPrivate& server) {
    if (auto* w =
            server.findChild<WalletState*>(QStringLiteral("devWallet"), Qt::FindDirectChildrenOnly))
        return *w;
    return *new WalletState(&server);
}

QString centsText(qint64 cents) {
    const qint64 a = cents < 0 ? -cents : cents;
    return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) +
           QLatin1Char('.') + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

// "12", "12.5", "12.50" or the number 12.5 as hundredths; nullopt otherwise.
std::optional<qint64> parseCents(const QJsonValue& v) {
    QString text = v.isString()   ? v.toString().trimmed()
                   : v.isDouble() ? QString::number(v.toDouble(), 'f', 2)
                                  : QString();
    static const QRegularExpression amount(QStringLiteral(R"(^(\d{1,13})(?:\.(\d{1,2}))?$)"));
    const QRegularExpressionMatch m = amount.match(text);
    if (!m.hasMatch()) return std::nullopt;
    QString fraction = m.captured(2);
    while (fraction.size() < 2) fraction += QLatin1Char('0');
    return m.captured(1).toLongLong() * 100 + fraction.toLongLong();
}

QString displayNameOf(DevServerPrivate& server, const QString& userId) {
    const QJsonObject u = server.store.user(userId);
    const QString name = u.value("displayName").toString();
    return name.isEmpty() ? u.value("username").toString() : name;
}

bool isIncome(int code) {
    return code == 0 || code == 2 || code == 5 || code == 6;
}

QJsonObject& addLedger(WalletState& w, const QString& userId, int code, qint64 cents,
                       const QString& remark, qint64 at) {
    QJsonObject item{{"id", QStringLiteral("tx-%1").arg(w.nextLedgerId++)},
                     {"type", code},
                     {"amount", centsText(cents)},
                     {"remark", remark},
                     {"createdAt", at},
                     {"status", 1}};
    QList<QJsonObject>& ledger = w.accounts[userId].ledger;
    ledger.prepend(item);
    return ledger.first();
}

void pushBalance(DevServerPrivate& server, WalletState& w, const QString& userId) {
    server.q->pushToUser(
        userId,
        QJsonObject{{"type", "wallet_balance_updated"},
                    {"data", QJsonObject{{"newBalance", centsText(w.accounts[userId].balance)}}}});
}

QByteArray passwordHash(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              kPbkdf2Rounds, 32);
}

bool isSixDigits(const QJsonValue& v) {
    static const QRegularExpression six(QStringLiteral("^[0-9]{6}$"));
    return v.isString() && six.match(v.toString()).hasMatch();
}

// --- REST -----------------------------------------------------------------------------------

HttpReply noStore(HttpReply reply) {
    reply.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")});
    return reply;
}

HttpReply balance(RestCall& c) {
    const WalletAccount a = walletOf(c.server).accounts.value(c.userId);
    return noStore(apiOk(
        QJsonObject{{"balance", centsText(a.balance)},
                    {"frozenBalance", centsText(a.frozen)},
                    {"hasPaymentPassword", a.passwordHash.isEmpty() ? QStringLiteral("false")
                                                                    : QStringLiteral("true")}}));
}

HttpReply setPassword(RestCall& c) {
    WalletAccount& a = walletOf(c.server).accounts[c.userId];
    if (!isSixDigits(c.body.value("password")))
        return apiError(400, QStringLiteral("支付密码必须是6位数字"));
    if (!a.passwordHash.isEmpty()) {
        const QJsonValue old = c.body.value("oldPassword");
        if (!old.isString()) return apiError(400, QStringLiteral("已设置支付密码，请提供旧密码"));
        if (passwordHash(old.toString(), a.salt) != a.passwordHash)
            return apiError(400, QStringLiteral("旧密码错误"));
    }
    a.salt = QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
             QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    a.passwordHash = passwordHash(c.body.value("password").toString(), a.salt);
    return apiOk(QJsonValue::Null, QStringLiteral("设置成功"));
}

HttpReply verifyPassword(RestCall& c) {
    const WalletAccount a = walletOf(c.server).accounts.value(c.userId);
    if (a.passwordHash.isEmpty()) return apiError(400, QStringLiteral("尚未设置支付密码"));
    if (!c.body.value("password").isString() ||
        passwordHash(c.body.value("password").toString(), a.salt) != a.passwordHash)
        return apiError(400, QStringLiteral("旧密码错误"));
    return apiOk(QJsonValue::Null, QStringLiteral("验证成功"));
}

HttpReply transactions(RestCall& c) {
    const QUrlQuery q(c.request.query);
    bool ok = true;
    const int page = q.hasQueryItem("page") ? q.queryItemValue("page").toInt(&ok) : 0;
    bool okLimit = true;
    const int limit = q.hasQueryItem("limit") ? q.queryItemValue("limit").toInt(&okLimit) : 20;
    if (!ok || !okLimit || page < 0 || limit < 1 || limit > kMaxTransactionPage)
        return apiError(400, QStringLiteral("分页参数无效"));
    const QString type = q.hasQueryItem("type") ? q.queryItemValue("type") : QStringLiteral("all");
    if (type != QLatin1String("all") && type != QLatin1String("income") &&
        type != QLatin1String("expense"))
        return apiError(400, QStringLiteral("type 无效"));
    QJsonArray items;
    qint64 index = 0;
    const qint64 from = qint64(page) * limit;
    for (const QJsonObject& item : walletOf(c.server).accounts.value(c.userId).ledger) {
        const bool income = isIncome(item.value("type").toInt());
        if ((type == QLatin1String("income") && !income) ||
            (type == QLatin1String("expense") && income))
            continue;
        if (index >= from && index < from + limit) items.append(item);
        ++index;
    }
    return noStore(apiOk(QJsonObject{{"items", items}, {"page", page}, {"limit", limit}}));
}

// --- red packets ---------------------------------------------------------------------------------

QJsonObject packetInfo(DevServerPrivate& server, const RedPacket& p, const QString& userId) {
    QJsonObject info{{"redPacketId", p.id},
                     {"senderId", p.senderId},
                     {"senderName", p.senderName},
                     {"greeting", p.greeting},
                     {"type", p.type},
                     {"count", p.count},
                     {"remainingCount", int(p.shares.size())},
                     {"totalAmount", centsText(p.total)},
                     {"claimedBy", p.claims},
                     {"hasClaimed", p.claimedBy.contains(userId)},
                     {"targetUserName", p.targetUserName},
                     {"isTargetUser", !p.targetUserId.isEmpty() && p.targetUserId == userId},
                     {"expired", p.expired || server.nowMs() > p.createdAt + kRedPacketLifetimeMs},
                     {"createdAt", p.createdAt}};
    if (p.claimedBy.contains(userId))
        info.insert("myClaimedAmount", centsText(p.claimedBy.value(userId)));
    return info;
}

void getInfo(FrameCall& c) {
    const QString id = c.frame.value("redPacketId").toString();
    WalletState& w = walletOf(c.server);
    const auto it = w.packets.constFind(id);
    // Only members of the packet's conversation learn about it.
    if (it == w.packets.constEnd() || !c.server.store.isMember(it->conversationId, c.me())) {
        c.error(QStringLiteral("红包不存在"), QJsonObject{{"redPacketId", id}});
        return;
    }
    c.reply(QJsonObject{{"type", "wallet_red_packet_info"},
                        {"data", packetInfo(c.server, *it, c.me())}});
}

void claim(FrameCall& c) {
    const QString id = c.frame.value("redPacketId").toString();
    WalletState& w = walletOf(c.server);
    auto refuse = [&](const QString& why) {
        c.reply(QJsonObject{{"type", "wallet_red_packet_claimed"},
                            {"success", false},
                            {"message", why},
                            {"data", QJsonObject{{"redPacketId", id}}}});
    };
    const auto it = w.packets.find(id);
    if (it == w.packets.end() || !c.server.store.isMember(it->conversationId, c.me()))
        return refuse(QStringLiteral("红包不存在"));
    RedPacket& p = *it;
    if (p.type == 0 && p.senderId == c.me()) return refuse(QStringLiteral("不能领取自己发的红包"));
    if (p.type == 3 && p.targetUserId != c.me())
        return refuse(QStringLiteral("该红包仅指定用户可领取"));
    if (p.expired || c.server.nowMs() > p.createdAt + kRedPacketLifetimeMs)
        return refuse(QStringLiteral("红包已过期"));
    if (p.claimedBy.contains(c.me())) return refuse(QStringLiteral("你已经领过这个红包了"));
    if (p.shares.isEmpty()) return refuse(QStringLiteral("红包已领完"));
    const qint64 share = p.shares.takeFirst();
    const QString claimer = displayNameOf(c.server, c.me());
    const qint64 now = c.server.nowMs();
    p.claimedBy.insert(c.me(), share);
    p.claims.append(QJsonObject{{"userId", c.me()},
                                {"userName", claimer},
                                {"amount", centsText(share)},
                                {"claimedAt", now}});
    w.accounts[c.me()].balance += share;
    addLedger(w, c.me(), 5, share,
              QStringLiteral("领取 ") + p.senderName + QStringLiteral(" 的红包"), now);
    c.reply(QJsonObject{{"type", "wallet_red_packet_claimed"},
                        {"success", true},
                        {"message", QStringLiteral("领取成功")},
                        {"data", QJsonObject{{"redPacketId", id}, {"amount", centsText(share)}}}});
    pushBalance(c.server, w, c.me());
    if (p.senderId != c.me())
        c.server.q->pushToUser(p.senderId,
                               QJsonObject{{"type", "wallet_red_packet_claim_notification"},
                                           {"data", QJsonObject{{"redPacketId", id},
                                                                {"claimerName", claimer},
                                                                {"amount", centsText(share)}}}});
}

// `total` hundredths in `count` random shares of at least one hundredth each.
QList<qint64> splitShares(QRandomGenerator& random, qint64 total, int count) {
    QList<qint64> shares;
    qint64 rest = total - count;
    for (int i = 0; i < count - 1; ++i) {
        const qint64 cap = std::max<qint64>(0, 2 * rest / (count - i));
        const qint64 extra = cap > 0 ? qint64(random.bounded(quint64(cap) + 1)) : 0;
        const qint64 take = std::min(extra, rest);
        shares.append(1 + take);
        rest -= take;
    }
    shares.append(1 + rest);
    return shares;
}

struct PacketOrder {
    QString id;  // empty: a new id
    QString from;
    QString conversationId;
    int type = 1;
    int count = 1;
    qint64 total = 0;
    QString greeting;
    QString target;
    bool sendMessage = true;
    bool debit = true;
};

// Creates the packet, debits the sender and, unless seeding, posts its
// message; the packet id, or the reason it was refused.
std::pair<QString, QString> createPacket(DevServerPrivate& server, const PacketOrder& o) {
    WalletState& w = walletOf(server);
    if (server.store.user(o.from).isEmpty()) return {{}, QStringLiteral("发送者不存在")};
    if (!server.store.isMember(o.conversationId, o.from))
        return {{}, QStringLiteral("发送者不在该会话中")};
    if (o.count < 1 || o.total < o.count) return {{}, QStringLiteral("金额或个数无效")};
    if (o.type == 3 && (o.target.isEmpty() || !server.store.isMember(o.conversationId, o.target)))
        return {{}, QStringLiteral("指定的用户不在该会话中")};
    if (o.debit && w.accounts[o.from].balance < o.total) return {{}, QStringLiteral("余额不足")};
    RedPacket p;
    p.id =
        o.id.isEmpty() ? QStringLiteral("rp-%1-%2").arg(w.nextPacketId++).arg(randomHex(4)) : o.id;
    if (w.packets.contains(p.id)) return {p.id, {}};
    p.senderId = o.from;
    p.senderName = displayNameOf(server, o.from);
    p.conversationId = o.conversationId;
    p.type = o.type;
    p.count = o.count;
    p.total = o.total;
    p.greeting = o.greeting.isEmpty() ? QStringLiteral("恭喜发财，大吉大利") : o.greeting;
    p.targetUserId = o.type == 3 ? o.target : QString();
    p.targetUserName = p.targetUserId.isEmpty() ? QString() : displayNameOf(server, p.targetUserId);
    p.shares = splitShares(w.random, o.total, o.count);
    p.createdAt = server.nowMs();
    w.packets.insert(p.id, p);
    if (o.debit) {
        w.accounts[o.from].balance -= o.total;
        addLedger(w, o.from, 4, o.total, QStringLiteral("发出红包"), p.createdAt);
    }
    if (o.sendMessage) {
        QJsonObject content{{"redPacketId", p.id},
                            {"greeting", p.greeting},
                            {"senderName", p.senderName},
                            {"type", p.type}};
        if (!p.targetUserName.isEmpty()) content.insert("targetUserName", p.targetUserName);
        const StoredMessage stored = storeMessage(
            server, o.from, o.conversationId,
            QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)), 11);
        if (!stored.message.isEmpty()) fanOutNewMessage(server, stored.message, -1);
    }
    if (o.debit) pushBalance(server, w, o.from);
    return {p.id, {}};
}

// A user by user name or id; empty when neither is known.
QString walletUserNamed(const DevStore& store, const QJsonValue& value) {
    if (!value.isString() || value.toString().isEmpty()) return {};
    if (const QString id = store.userIdByName(value.toString()); !id.isEmpty()) return id;
    return store.user(value.toString()).isEmpty() ? QString() : value.toString();
}

// A conversation by id or group name, or the one-to-one chat of `from` with the
// user it names (or with "to").
QString walletConversation(DevStore& store, const QString& from, const QJsonObject& body) {
    const QString named = body.value("conversationId").toString();
    if (!named.isEmpty()) {
        if (store.conversationType(named) >= 0) return named;
        if (const QString group = store.groupIdByName(named); !group.isEmpty()) return group;
        // A user's name: the one-to-one chat with them.
        const QString peer = walletUserNamed(store, named);
        return peer.isEmpty() || peer == from ? QString() : store.directConversation(from, peer);
    }
    const QString to = walletUserNamed(store, body.value("to"));
    return to.isEmpty() || to == from ? QString() : store.directConversation(from, to);
}

// {"from", "conversationId" (an id or a group name) | "to", "type", "count",
// "totalAmount", "greeting", "target"}.
HttpReply adminRedPacket(RestCall& c) {
    DevStore& store = c.server.store;
    PacketOrder o;
    o.from = walletUserNamed(store, c.body.value("from"));
    if (o.from.isEmpty()) return apiError(404, QStringLiteral("发送者不存在"));
    o.conversationId = walletConversation(store, o.from, c.body);
    if (o.conversationId.isEmpty()) return apiError(404, QStringLiteral("会话不存在"));
    const std::optional<qint64> total = parseCents(c.body.value("totalAmount"));
    if (!total) return apiError(400, QStringLiteral("totalAmount 无效"));
    o.total = *total;
    o.type = c.body.value("type").toInt(1);
    o.count = c.body.value("count").toInt(1);
    o.greeting = c.body.value("greeting").toString();
    o.target = walletUserNamed(store, c.body.value("target"));
    const auto [id, failure] = createPacket(c.server, o);
    if (id.isEmpty()) return apiError(400, failure);
    return apiOk(QJsonObject{{"redPacketId", id}});
}

const DevServerModule walletModule("wallet", [](DevServerTables& t) {
    t.routes.add("GET", QStringLiteral("/api/wallet/balance"), balance);
    t.routes.add("POST", QStringLiteral("/api/wallet/set-payment-password"), setPassword);
    t.routes.add("POST", QStringLiteral("/api/wallet/verify-payment-password"), verifyPassword);
    t.routes.add("GET", QStringLiteral("/api/wallet/transactions"), transactions);
    t.routes.add("POST", QStringLiteral("/dev/red-packet"), adminRedPacket, RouteAccess::Admin);
    t.frames.add(QStringLiteral("wallet_get_red_packet_info"), getInfo);
    t.frames.add(QStringLiteral("wallet_claim_red_packet"), claim);
});

}  // namespace

// --- the scripting API and the seed -------------------------------------------------------------

QString DevServer::sendRedPacket(const QString& fromUserId, const QString& conversationId, int type,
                                 int count, const QString& totalAmount, const QString& greeting,
                                 const QString& targetUserId) {
    const std::optional<qint64> total = parseCents(totalAmount);
    if (!total) return {};
    PacketOrder o;
    o.from = fromUserId;
    o.conversationId = conversationId;
    o.type = type;
    o.count = count;
    o.total = *total;
    o.greeting = greeting;
    o.target = targetUserId;
    return createPacket(*d, o).first;
}

bool DevServer::expireRedPacket(const QString& redPacketId) {
    WalletState& w = walletOf(*d);
    const auto it = w.packets.find(redPacketId);
    if (it == w.packets.end()) return false;
    it->expired = true;
    return true;
}

bool DevServer::setWalletBalance(const QString& userId, const QString& balance,
                                 const QString& frozen) {
    const std::optional<qint64> b = parseCents(balance);
    const std::optional<qint64> f = parseCents(frozen);
    if (!b || !f || d->store.user(userId).isEmpty()) return false;
    WalletAccount& a = walletOf(*d).accounts[userId];
    a.balance = *b;
    a.frozen = *f;
    return true;
}

bool DevServer::addTransaction(const QString& userId, const QJsonObject& record) {
    if (d->store.user(userId).isEmpty()) return false;
    WalletState& w = walletOf(*d);
    QJsonObject item = record;
    if (!item.contains("id")) item.insert("id", QStringLiteral("tx-%1").arg(w.nextLedgerId++));
    if (!item.contains("createdAt")) item.insert("createdAt", d->nowMs());
    w.accounts[userId].ledger.prepend(item);
    return true;
}

void DevServer::addTransactions(const QString& userId, int n) {
    WalletState& w = walletOf(*d);
    const qint64 now = d->nowMs();
    for (int i = 0; i < n; ++i) {
        const int code = i % 7;
        QJsonObject& item = addLedger(w, userId, code, 100 + (i * 37) % 10000,
                                      i % 3 == 0 ? QString() : QStringLiteral("流水 %1").arg(i),
                                      now - qint64(n - i) * 60'000);
        if (code == 1) item.insert("status", i % 3);
    }
}

bool loadWalletSeed(DevServer& server, DevServerPrivate& d, const QJsonObject& wallet) {
    WalletState& w = walletOf(d);
    // Loaded once per server object (the ledger and packets are not kept on disk).
    if (!w.accounts.isEmpty() || !w.packets.isEmpty()) return true;
    for (const QJsonValue& v : wallet.value("accounts").toArray()) {
        const QJsonObject a = v.toObject();
        const QString id = server.userIdByName(a.value("user").toString());
        if (id.isEmpty() ||
            !server.setWalletBalance(id, a.value("balance").toString(QStringLiteral("0")),
                                     a.value("frozen").toString(QStringLiteral("0"))))
            return false;
        for (const QJsonValue& t : a.value("transactions").toArray()) {
            QJsonObject record = t.toObject();
            const qint64 agoMinutes = record.take("minutesAgo").toInteger(0);
            record.insert("createdAt", d.nowMs() - agoMinutes * 60'000);
            server.addTransaction(id, record);
        }
    }
    for (const QJsonValue& v : wallet.value("redPackets").toArray()) {
        const QJsonObject r = v.toObject();
        PacketOrder o;
        o.id = r.value("id").toString();
        o.from = server.userIdByName(r.value("from").toString());
        const QString to = server.userIdByName(r.value("to").toString());
        if (o.from.isEmpty() || to.isEmpty()) return false;
        o.conversationId = d.store.directConversation(o.from, to);
        o.type = r.value("type").toInt(1);
        o.count = r.value("count").toInt(1);
        o.total = parseCents(r.value("totalAmount")).value_or(0);
        o.greeting = r.value("greeting").toString();
        o.sendMessage = false;  // the seed's messages carry it
        o.debit = false;
        if (createPacket(d, o).first.isEmpty()) return false;
    }
    return true;
}

}  // namespace zelvora
