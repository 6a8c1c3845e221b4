// Wallet: balances and frozen amounts in whole hundredths, a salted PBKDF2
// payment password that locks after repeated wrong guesses, the ledger the bill
// pages read, and red packets (sent by the admin route or
// DevServer::sendRedPacket, asked about and claimed over the socket). The state
// lives in the server's database.

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtConcurrent>
#include <cmath>

#include "dev_server_p.h"
#include "messages.h"

namespace zelvora {
namespace {

// Moves money as whole hundredths, with parseCents turning input into them and centsText writing
// them out. Password routes answer through coroutines, because the key derivation runs on the
// thread pool; after such a wait the server may be gone or the account changed, so both are
// checked again. createPacket fixes a packet's shares when it is made, and claim later takes one
// out, credits it and writes the ledger. Accounts, ledger and packets live in the store, while
// WalletState holds what lasts as long as the running server.
constexpr int kPbkdf2Rounds = 20000;
// Compared with the creation time whenever a packet is shown or claimed.
constexpr qint64 kRedPacketLifetimeMs = 24LL * 3600 * 1000;
constexpr int kMaxTransactionPage = 100;
// Wrong payment passwords allowed within the window before verification locks.
constexpr int kMaxWrongPasswords = 10;
// Counted from the first wrong guess of a run; the lock below is a separate span that starts with
// the guess that reaches the limit.
constexpr qint64 kWrongPasswordWindowMs = 15LL * 60 * 1000;
constexpr qint64 kPasswordLockMs = 15LL * 60 * 1000;
// The largest amount anything may carry: 100,000,000.00.
constexpr qint64 kMaxAmountCents = 10'000'000'000LL;
constexpr int kMaxRedPacketShares = 1000;

using RedPacket = DevStore::RedPacket;

// A child object of the server, so it is destroyed together with it. Its contents are not saved:
// after a restart the generator starts from its seed again and no checks are under way.
class WalletState : public QObject {
public:
    // The fixed seed makes share splitting repeatable: the same orders in the same sequence give
    // the same shares on each run.
    explicit WalletState(QObject* parent) : QObject(parent), random(0x5EED) {
        setObjectName(QStringLiteral("devWallet"));
    }
    // For splitting packets only. Password salts come from the system generator instead.
    QRandomGenerator random;
    qint64 nextPacketId = 0;  // 0: not read from the store yet
    // Payment password checks under way, per user: they count against the limit
    // before their answer is known, so parallel guesses cannot overshoot it.
    QHash<QString, int> checking;
};

// Creates the state on first use and finds it by name afterwards. The name matters: WalletState
// has no Q_OBJECT of its own, so findChild cannot tell it from another QObject by type, and no
// other direct child may be called "devWallet".
WalletState& walletOf(DevServerPrivate& server) {
    if (auto* w =
            server.findChild<WalletState*>(QStringLiteral("devWallet"), Qt::FindDirectChildrenOnly))
        return *w;
    return *new WalletState(&server);
}

// The sign is handled apart from the digits because whole division loses it: -5 / 100 is 0, yet
// the result must be "-0.05". The two-digit padding turns 1205 into "12.05".
QString centsText(qint64 cents) {
    const qint64 a = cents < 0 ? -cents : cents;
    return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) +
           QLatin1Char('.') + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

// "12", "12.5", "12.50" or the number 12.5 as hundredths. Anything else is refused
// with the reason, never rounded.
std::optional<qint64> parseCents(const QJsonValue& v, QString* why = nullptr) {
    auto refuse = [why](const char* reason) -> std::optional<qint64> {
        if (why) *why = QString::fromUtf8(reason);
        return std::nullopt;
    };
    QString text;
    if (v.isString()) {
        text = v.toString().trimmed();
    } else if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d)) return refuse("金额必须是数字");
        // The shortest spelling that reads back as the same number: 0.1 stays
        // "0.1", 1.005 stays "1.005" (and is refused below).
        text = QString::number(d, 'g', QLocale::FloatingPointShortest);
        if (text.contains(QLatin1Char('e'))) {
            if (std::abs(d) >= 1) return refuse("金额超出上限");
            return refuse("金额最多两位小数");
        }
    } else {
        return refuse("金额必须是数字");
    }
    // Digits are required before the dot, and after it if there is one, so ".5" and "5." are
    // refused, as are separators and exponents.
    static const QRegularExpression amount(QStringLiteral(R"(^([+-]?)(\d+)(?:\.(\d+))?$)"));
    const QRegularExpressionMatch m = amount.match(text);
    if (!m.hasMatch()) return refuse("金额必须是数字");
    // Zeros that carry no value are stripped from both ends before the length checks: "007.500"
    // becomes 7 and 5, then 750 hundredths, and "1.000" is not refused for having three decimals.
    QString whole = m.captured(2);
    QString fraction = m.captured(3);
    while (fraction.endsWith(QLatin1Char('0'))) fraction.chop(1);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0'))) whole.remove(0, 1);
    // Lets "-0" and "-0.00" through as zero, while other negative amounts are refused.
    const bool zero = whole == QLatin1String("0") && fraction.isEmpty();
    if (m.captured(1) == QLatin1String("-") && !zero) return refuse("金额不能为负数");
    if (fraction.size() > 2) return refuse("金额最多两位小数");
    // Must come before the conversion: twelve digits times 100 fit easily in 64 bits, so the sum
    // below cannot overflow before it is compared with the limit.
    if (whole.size() > 12) return refuse("金额超出上限");
    while (fraction.size() < 2) fraction += QLatin1Char('0');
    // "12.5" arrives here as 12 and "50", giving 12 * 100 + 50 = 1250.
    const qint64 cents = whole.toLongLong() * 100 + fraction.toLongLong();
    if (cents > kMaxAmountCents) return refuse("金额超出上限");
    return cents;
}

// Falls back to the user name when no display name is set, and is empty for a user with neither.
QString displayNameOf(DevServerPrivate& server, const QString& userId) {
    const QJsonObject u = server.store.user(userId);
    const QString name = u.value("displayName").toString();
    return name.isEmpty() ? u.value("username").toString() : name;
}

// Decides the side of the ledger a record is filed under. Of the two codes written by this code
// itself, 5 (a claimed share) is income and 4 (a packet sent) is not. A new incoming code must be
// added here, or the bill pages will list it as an expense.
bool isIncome(int code) {
    return code == 0 || code == 2 || code == 5 || code == 6;
}

// The amount is written without a direction: sending a packet of 500 hundredths is recorded as
// "5.00", and the type code tells that it went out.
QJsonObject ledgerRecord(int code, qint64 cents, const QString& remark, qint64 at) {
    return QJsonObject{{"type", code},
                       {"amount", centsText(cents)},
                       {"remark", remark},
                       {"createdAt", at},
                       {"status", 1}};
}

// The direction is worked out from the record's own "type". A record without one reads as code 0
// and is filed as income.
void addLedger(DevServerPrivate& server, const QString& userId, const QJsonObject& record) {
    server.store.addLedgerRecord(userId, record, isIncome(record.value("type").toInt()));
}

// Reads the balance from the store at the moment of the push, so call it after the change has been
// made.
void pushBalance(DevServerPrivate& server, const QString& userId) {
    server.q->pushToUser(
        userId,
        QJsonObject{
            {"type", "wallet_balance_updated"},
            {"data",
             QJsonObject{{"newBalance", centsText(server.store.walletAccount(userId).balance)}}}});
}

// Uses nothing but its arguments, which lets derive run it on a pool thread. Changing the rounds,
// the digest or the length makes the stored hashes stop matching, as none of them is saved with
// the hash.
QByteArray passwordHash(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              kPbkdf2Rounds, 32);
}

// Derived on the thread pool: each takes tens of milliseconds.
QCoro::Task<QByteArray> derive(QString password, QByteArray salt) {
    co_return co_await QtConcurrent::run(passwordHash, password, salt);
}

// Looks at every byte even after a difference, so the time taken does not show how much of the
// hash matched. Only a difference in length returns early.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The value must be a JSON text. A number such as 012345 could not keep its leading zero.
bool isSixDigits(const QJsonValue& v) {
    static const QRegularExpression six(QStringLiteral("^[0-9]{6}$"));
    return v.isString() && six.match(v.toString()).hasMatch();
}

// --- REST -----------------------------------------------------------------------------------

HttpReply noStore(HttpReply reply) {
    reply.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")});
    return reply;
}

// The password flag is sent as the text "true" or "false", not as a JSON boolean.
HttpReply balance(RestCall& c) {
    const DevStore::WalletAccount a = c.server.store.walletAccount(c.userId);
    return noStore(apiOk(
        QJsonObject{{"balance", centsText(a.balance)},
                    {"frozenBalance", centsText(a.frozen)},
                    {"hasPaymentPassword", a.passwordHash.isEmpty() ? QStringLiteral("false")
                                                                    : QStringLiteral("true")}}));
}

HttpReply lockedReply(qint64 remainingMs) {
    // Rounds up to whole minutes: 61,000 ms gives 2 and 1 ms gives 1, so the user is not told to
    // come back too early or in 0 minutes.
    const qint64 minutes = std::max<qint64>(1, (remainingMs + 59'999) / 60'000);
    return apiError(429, QStringLiteral("支付密码错误次数过多，请%1分钟后再试").arg(minutes));
}

// Checks `password` against the user's payment password: nullopt when it is right,
// else the refusal. Wrong guesses count; too many lock verification for a while,
// the right password included.
QCoro::Task<std::optional<HttpReply>> checkPaymentPassword(QPointer<DevServerPrivate> server,
                                                           QString userId, QString password,
                                                           QString wrongText) {
    DevStore::WalletAccount a = server->store.walletAccount(userId);
    if (a.passwordHash.isEmpty()) co_return apiError(400, QStringLiteral("尚未设置支付密码"));
    qint64 now = server->nowMs();
    if (a.lockedUntil > now) co_return lockedReply(a.lockedUntil - now);
    // Failures from a window that has run out count as none, although the store still holds them.
    const int recent = now - a.failuresSince < kWrongPasswordWindowMs ? a.failedAttempts : 0;
    // With 9 recorded failures and 1 check still running the sum is 10, so a further guess is
    // turned away before anything is derived for it.
    if (recent + walletOf(*server).checking.value(userId) >= kMaxWrongPasswords)
        co_return lockedReply(kPasswordLockMs);
    // Has to happen before the wait below. Other requests run while this coroutine is suspended,
    // and they must already see this check.
    ++walletOf(*server).checking[userId];
    const QByteArray hash = co_await derive(password, a.salt);
    // The QPointer turns null if the server was destroyed during the wait; nothing of it may be
    // touched then.
    if (!server) co_return apiError(503, QStringLiteral("服务暂时不可用"));
    WalletState& w = walletOf(*server);
    // Gives the place back before any of the outcomes below returns. A place kept by mistake would
    // count against the user until the server stops.
    if (--w.checking[userId] <= 0) w.checking.remove(userId);
    // The password may have changed meanwhile: compare with what is stored now.
    const DevStore::WalletAccount stored = server->store.walletAccount(userId);
    now = server->nowMs();
    // Another check may have set the lock during the wait. Refusing here keeps a right password
    // from clearing that lock.
    if (stored.lockedUntil > now) co_return lockedReply(stored.lockedUntil - now);
    // A different salt means the password was replaced during the wait. The hash was derived with
    // the old salt and proves nothing about the new password, so it counts as wrong.
    if (stored.salt == a.salt && sameBytes(hash, stored.passwordHash)) {
        server->store.setPaymentPasswordFailures(userId, 0, 0, 0);
        co_return std::nullopt;
    }
    // The count starts again at 1 once the window is over; within it the count goes up and the
    // start time is kept, so further wrong guesses do not push the window forward.
    const bool fresh = now - stored.failuresSince >= kWrongPasswordWindowMs;
    const int failures = (fresh ? 0 : stored.failedAttempts) + 1;
    if (failures >= kMaxWrongPasswords) {
        // The count is cleared as the lock is set, so after the lock has passed the user has the
        // full number of attempts again.
        server->store.setPaymentPasswordFailures(userId, 0, 0, now + kPasswordLockMs);
        co_return lockedReply(kPasswordLockMs);
    }
    server->store.setPaymentPasswordFailures(userId, failures, fresh ? now : stored.failuresSince,
                                             0);
    co_return apiError(400, wrongText);
}

// A first password needs no proof. Replacing one takes the old password through
// checkPaymentPassword, so wrong old passwords count towards the same lock as verification does.
QCoro::Task<HttpReply> setPasswordLater(QPointer<DevServerPrivate> server, QString userId,
                                        QString password, QJsonValue old) {
    if (!server->store.walletAccount(userId).passwordHash.isEmpty()) {
        if (!old.isString())
            co_return apiError(400, QStringLiteral("已设置支付密码，请提供旧密码"));
        if (std::optional<HttpReply> refusal = co_await checkPaymentPassword(
                server, userId, old.toString(), QStringLiteral("旧密码错误")))
            co_return *refusal;
        // A passed check does not say that the server is still there when this coroutine goes on,
        // so the pointer is tested again before its next use.
        if (!server) co_return apiError(503, QStringLiteral("服务暂时不可用"));
    }
    // Two random 64-bit numbers in hexadecimal, up to 32 characters. The salt is new for each
    // password, which is also how checkPaymentPassword notices a change.
    const QByteArray salt = QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                            QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const QByteArray hash = co_await derive(password, salt);
    if (!server) co_return apiError(503, QStringLiteral("服务暂时不可用"));
    server->store.setPaymentPassword(userId, salt, hash);
    co_return apiOk(QJsonValue::Null, QStringLiteral("设置成功"));
}

HttpReply setPassword(RestCall& c) {
    if (!isSixDigits(c.body.value("password")))
        return apiError(400, QStringLiteral("支付密码必须是6位数字"));
    // The coroutine gets its own copies of the values and a guarded pointer to the server, and
    // does not refer to the call object after this.
    return answerLater(setPasswordLater(&c.server, c.userId, c.body.value("password").toString(),
                                        c.body.value("oldPassword")));
}

QCoro::Task<HttpReply> verifyPasswordLater(QPointer<DevServerPrivate> server, QString userId,
                                           QString password) {
    if (std::optional<HttpReply> refusal =
            co_await checkPaymentPassword(server, userId, password, QStringLiteral("旧密码错误")))
        co_return *refusal;
    co_return apiOk(QJsonValue::Null, QStringLiteral("验证成功"));
}

HttpReply verifyPassword(RestCall& c) {
    if (c.server.store.walletAccount(c.userId).passwordHash.isEmpty())
        return apiError(400, QStringLiteral("尚未设置支付密码"));
    // A password that is not a text is a wrong guess like any other.
    const QJsonValue password = c.body.value("password");
    return answerLater(verifyPasswordLater(&c.server, c.userId,
                                           password.isString() ? password.toString() : QString()));
}

HttpReply transactions(RestCall& c) {
    const QUrlQuery q(c.request.query);
    bool ok = true;
    // A parameter that is present but empty, as in "page=", fails the conversion and is refused;
    // the default is for a missing one.
    const int page = q.hasQueryItem("page") ? q.queryItemValue("page").toInt(&ok) : 0;
    bool okLimit = true;
    const int limit = q.hasQueryItem("limit") ? q.queryItemValue("limit").toInt(&okLimit) : 20;
    if (!ok || !okLimit || page < 0 || limit < 1 || limit > kMaxTransactionPage)
        return apiError(400, QStringLiteral("分页参数无效"));
    const QString type = q.hasQueryItem("type") ? q.queryItemValue("type") : QStringLiteral("all");
    // Left empty for "all", which asks the store for both directions.
    std::optional<bool> income;
    if (type == QLatin1String("income"))
        income = true;
    else if (type == QLatin1String("expense"))
        income = false;
    else if (type != QLatin1String("all"))
        return apiError(400, QStringLiteral("type 无效"));
    // Widened before multiplying, because a page near the int limit times 100 would overflow 32
    // bits.
    const QJsonArray items = c.server.store.ledger(c.userId, income, qint64(page) * limit, limit);
    return noStore(apiOk(QJsonObject{{"items", items}, {"page", page}, {"limit", limit}}));
}

// --- red packets ---------------------------------------------------------------------------------

// Types a sender can choose: 0 one-to-one, 1 and 2 for every member, 3 exclusive.
bool knownPacketType(int type) {
    return type >= 0 && type <= 3;
}

// The result depends on who asks: hasClaimed, myClaimedAmount and isTargetUser are worked out for
// `userId`, so one user's copy must not be sent to another.
QJsonObject packetInfo(DevServerPrivate& server, const RedPacket& p, const QString& userId) {
    QJsonArray claims;
    for (const RedPacket::Claim& claim : p.claims)
        claims.append(QJsonObject{{"userId", claim.userId},
                                  {"userName", claim.userName},
                                  {"amount", centsText(claim.amount)},
                                  {"claimedAt", claim.claimedAt}});
    const std::optional<qint64> mine = p.claimOf(userId);
    QJsonObject info{{"redPacketId", p.id},
                     {"senderId", p.senderId},
                     {"senderName", p.senderName},
                     {"greeting", p.greeting},
                     {"type", p.type},
                     {"count", p.count},
                     {"remainingCount", int(p.shares.size())},
                     {"totalAmount", centsText(p.total)},
                     {"claimedBy", claims},
                     {"hasClaimed", mine.has_value()},
                     {"targetUserName", p.targetUserName},
                     {"isTargetUser", !p.targetUserId.isEmpty() && p.targetUserId == userId},
                     {"expired", p.expired || server.nowMs() > p.createdAt + kRedPacketLifetimeMs},
                     {"createdAt", p.createdAt}};
    // The key is absent, not zero, for a user who has claimed nothing.
    if (mine) info.insert("myClaimedAmount", centsText(*mine));
    return info;
}

void getInfo(FrameCall& c) {
    const QString id = c.frame.value("redPacketId").toString();
    const std::optional<RedPacket> p = c.server.store.redPacket(id);
    // Only members of the packet's conversation learn about it.
    if (!p || !c.server.store.isMember(p->conversationId, c.me())) {
        // The same answer as for an unknown id, so an outsider cannot find out that the packet
        // exists.
        c.error(QStringLiteral("红包不存在"), QJsonObject{{"redPacketId", id}});
        return;
    }
    c.reply(QJsonObject{{"type", "wallet_red_packet_info"},
                        {"data", packetInfo(c.server, *p, c.me())}});
}

// Who may claim: type 0 everyone but its sender, type 3 only its named user,
// types 1 and 2 every member (the sender included); other types nobody.
void claim(FrameCall& c) {
    const QString id = c.frame.value("redPacketId").toString();
    DevStore& store = c.server.store;
    // Refusals use the frame type of a successful claim, with "success" false and the reason as
    // the message.
    auto refuse = [&](const QString& why) {
        c.reply(QJsonObject{{"type", "wallet_red_packet_claimed"},
                            {"success", false},
                            {"message", why},
                            {"data", QJsonObject{{"redPacketId", id}}}});
    };
    const std::optional<RedPacket> found = store.redPacket(id);
    // Membership is checked before any detail of the packet can show in a refusal.
    if (!found || !store.isMember(found->conversationId, c.me()))
        return refuse(QStringLiteral("红包不存在"));
    const RedPacket& p = *found;
    if (!knownPacketType(p.type)) return refuse(QStringLiteral("该红包无法领取"));
    if (p.type == 0 && p.senderId == c.me()) return refuse(QStringLiteral("不能领取自己发的红包"));
    if (p.type == 3 && p.targetUserId != c.me())
        return refuse(QStringLiteral("该红包仅指定用户可领取"));
    // A packet ends when it is marked expired or when its lifetime has run out, whichever comes
    // first.
    if (p.expired || c.server.nowMs() > p.createdAt + kRedPacketLifetimeMs)
        return refuse(QStringLiteral("红包已过期"));
    if (p.claimOf(c.me())) return refuse(QStringLiteral("你已经领过这个红包了"));
    if (p.shares.isEmpty()) return refuse(QStringLiteral("红包已领完"));
    const QString claimer = displayNameOf(c.server, c.me());
    const qint64 now = c.server.nowMs();
    qint64 share = 0;
    {
        // Taking the share, crediting it and writing the ledger belong in one transaction, so that
        // a share does not leave the packet without reaching the balance. The braces end it before
        // the frames below are sent.
        const DevStore::Transaction transaction(store);
        // The store has the last word on whether a share is left, and it fills in `share`; the
        // checks above worked on a copy of the packet.
        if (!store.claimRedPacketShare(id, c.me(), claimer, now, &share))
            return refuse(QStringLiteral("红包已领完"));
        store.addWalletBalance(c.me(), share);
        addLedger(
            c.server, c.me(),
            ledgerRecord(5, share,
                         QStringLiteral("领取 ") + p.senderName + QStringLiteral(" 的红包"), now));
    }
    c.reply(QJsonObject{{"type", "wallet_red_packet_claimed"},
                        {"success", true},
                        {"message", QStringLiteral("领取成功")},
                        {"data", QJsonObject{{"redPacketId", id}, {"amount", centsText(share)}}}});
    pushBalance(c.server, c.me());
    // Someone who claims from their own type 1 or 2 packet is not notified about themselves.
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
    // Sets one hundredth aside for each share and deals out the rest at random. With 100 in 3
    // shares, rest is 97 and the first cap is 2 * 97 / 3 = 64. Drawing 40 gives a share of 41 and
    // leaves 57; drawing 20 next gives 21 and leaves 37; the last share is 38, and 41 + 21 + 38 =
    // 100. Needs count >= 1 and total >= count, which createPacket checks.
    qint64 rest = total - count;
    for (int i = 0; i < count - 1; ++i) {
        // Twice the average of what remains, so the expected share stays about the same from first
        // to last.
        const qint64 cap = std::max<qint64>(0, 2 * rest / (count - i));
        // bounded excludes its upper limit, hence the + 1 that makes the cap itself possible.
        const qint64 extra = cap > 0 ? qint64(random.bounded(quint64(cap) + 1)) : 0;
        const qint64 take = std::min(extra, rest);
        shares.append(1 + take);
        rest -= take;
    }
    // The last share takes what is left, which makes the sum exact. With a count of 1 the loop is
    // skipped and this is the whole total.
    shares.append(1 + rest);
    return shares;
}

// What the admin route, the scripting API and the seed each fill in for createPacket. Only the
// seed turns off the last two fields, so that its packets neither post a message nor cost the
// sender anything.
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
    DevStore& store = server.store;
    // The refusals from here down to the balance check come before anything is written, so a
    // refused order leaves no trace in the store.
    if (store.user(o.from).isEmpty()) return {{}, QStringLiteral("发送者不存在")};
    if (!store.isMember(o.conversationId, o.from))
        return {{}, QStringLiteral("发送者不在该会话中")};
    if (!knownPacketType(o.type)) return {{}, QStringLiteral("红包类型无效")};
    if (o.count < 1 || o.count > kMaxRedPacketShares)
        return {{}, QStringLiteral("红包个数须在1到%1之间").arg(kMaxRedPacketShares)};
    // Also keeps the promise splitShares relies on: at least one hundredth for each share.
    if (o.total < o.count) return {{}, QStringLiteral("每个红包至少0.01")};
    if (o.total > kMaxAmountCents) return {{}, QStringLiteral("金额超出上限")};
    if (o.type == 3 && (o.target.isEmpty() || !store.isMember(o.conversationId, o.target)))
        return {{}, QStringLiteral("指定的用户不在该会话中")};
    // An order that names an existing packet succeeds with that id and does nothing more, so
    // repeating it does not debit the sender or post a message twice.
    if (!o.id.isEmpty() && store.redPacket(o.id)) return {o.id, {}};
    if (o.debit && store.walletAccount(o.from).balance < o.total)
        return {{}, QStringLiteral("余额不足")};
    // Read from the store once per run and counted in memory from then on. With 7 packets stored,
    // the next generated id starts with "rp-8-" and ends in random digits.
    if (w.nextPacketId == 0) w.nextPacketId = store.redPacketCount() + 1;
    RedPacket p;
    p.id =
        o.id.isEmpty() ? QStringLiteral("rp-%1-%2").arg(w.nextPacketId++).arg(randomHex(4)) : o.id;
    p.senderId = o.from;
    // The names are copied into the packet, so it keeps showing them as they were when it was
    // sent.
    p.senderName = displayNameOf(server, o.from);
    p.conversationId = o.conversationId;
    p.type = o.type;
    p.count = o.count;
    p.total = o.total;
    p.greeting = o.greeting.isEmpty() ? QStringLiteral("恭喜发财，大吉大利") : o.greeting;
    // A target given with another type is dropped, so isTargetUser can be true only for type 3.
    p.targetUserId = o.type == 3 ? o.target : QString();
    p.targetUserName = p.targetUserId.isEmpty() ? QString() : displayNameOf(server, p.targetUserId);
    // Shares are drawn now and saved with the packet; claiming draws nothing.
    p.shares = splitShares(w.random, o.total, o.count);
    p.createdAt = server.nowMs();
    {
        // The packet and its debit are saved together, and the debit is skipped if the packet
        // cannot be saved.
        const DevStore::Transaction transaction(store);
        if (!store.addRedPacket(p)) return {{}, QStringLiteral("红包保存失败")};
        if (o.debit) {
            store.addWalletBalance(o.from, -o.total);
            addLedger(server, o.from,
                      ledgerRecord(4, o.total, QStringLiteral("发出红包"), p.createdAt));
        }
    }
    // Comes after the transaction, so the message refers to a packet that is already stored and
    // can be asked about at once.
    if (o.sendMessage) {
        QJsonObject content{{"redPacketId", p.id},
                            {"greeting", p.greeting},
                            {"senderName", p.senderName},
                            {"type", p.type}};
        if (!p.targetUserName.isEmpty()) content.insert("targetUserName", p.targetUserName);
        const StoredMessage stored = storeMessage(
            server, o.from, o.conversationId,
            QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)), 11);
        // An empty stored message means there is nothing to send round. The packet stays valid and
        // its id is still returned.
        if (!stored.message.isEmpty()) fanOutNewMessage(server, stored.message, -1);
    }
    if (o.debit) pushBalance(server, o.from);
    return {p.id, {}};
}

// A user by user name or id; empty when neither is known.
QString walletUserNamed(const DevStore& store, const QJsonValue& value) {
    // A user name is tried before an id, so a text that is both finds the user with that name.
    if (!value.isString() || value.toString().isEmpty()) return {};
    if (const QString id = store.userIdByName(value.toString()); !id.isEmpty()) return id;
    return store.user(value.toString()).isEmpty() ? QString() : value.toString();
}

// A conversation by id or group name, or the one-to-one chat of `from` with the
// user it names (or with "to").
QString walletConversation(DevStore& store, const QString& from, const QJsonObject& body) {
    // Tried in this order: conversation id, group name, user name. "to" is read only when
    // "conversationId" is missing or empty; a name that matches nothing does not fall back to it.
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
    QString why;
    const std::optional<qint64> total = parseCents(c.body.value("totalAmount"), &why);
    if (!total) return apiError(400, why);
    o.total = *total;
    // A missing field keeps the order's default of 1. The 1e9 bound makes the conversion to int
    // fit; whether the value makes sense is left to createPacket.
    for (const auto& [key, field] : {std::pair{"type", &o.type}, std::pair{"count", &o.count}}) {
        const QJsonValue v = c.body.value(QLatin1String(key));
        if (v.isUndefined()) continue;
        if (!isInteger(v) || std::abs(v.toDouble()) > 1e9)
            return apiError(400, QLatin1String(key) + QStringLiteral(" 必须是整数"));
        *field = int(v.toInteger());
    }
    o.greeting = c.body.value("greeting").toString();
    o.target = walletUserNamed(store, c.body.value("target"));
    const auto [id, failure] = createPacket(c.server, o);
    // An empty id is the sign of failure, and the second text then holds the reason.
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
    // Failure shows as an empty id and the reason is dropped. The order keeps its defaults for the
    // last two fields, so this call debits the sender and posts the message.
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
    return d->store.expireRedPacket(redPacketId);
}

// Replaces both amounts and writes no ledger record. Both texts and the user are checked first, so
// one bad amount leaves the other unchanged too.
bool DevServer::setWalletBalance(const QString& userId, const QString& balance,
                                 const QString& frozen) {
    const std::optional<qint64> b = parseCents(balance);
    const std::optional<qint64> f = parseCents(frozen);
    if (!b || !f || d->store.user(userId).isEmpty()) return false;
    d->store.setWalletBalance(userId, *b, *f);
    return true;
}

bool DevServer::addTransaction(const QString& userId, const QJsonObject& record) {
    if (d->store.user(userId).isEmpty()) return false;
    QJsonObject item = record;
    // A time given by the caller is kept, which lets tests and the seed place records in the past.
    if (!item.contains("createdAt")) item.insert("createdAt", d->nowMs());
    addLedger(*d, userId, item);
    return true;
}

// Fills the ledger with `n` made-up records for trying out the bill pages. The balance is not
// changed.
void DevServer::addTransactions(const QString& userId, int n) {
    const qint64 now = d->nowMs();
    // One transaction for the whole batch, instead of one write at a time.
    const DevStore::Transaction transaction(d->store);
    for (int i = 0; i < n; ++i) {
        // Runs through codes 0 to 6 in turn, so seven records or more cover both income and
        // expenses.
        const int code = i % 7;
        // Amounts lie between 1.00 and 100.99: for i = 3 it is 100 + 111 = 211, so "2.11". Every
        // third record has no remark. Times rise by a minute per record, and the last one is a
        // minute old.
        QJsonObject item = ledgerRecord(code, 100 + (i * 37) % 10000,
                                        i % 3 == 0 ? QString() : QStringLiteral("流水 %1").arg(i),
                                        now - qint64(n - i) * 60'000);
        if (code == 1) item.insert("status", i % 3);
        addLedger(*d, userId, item);
    }
}

bool loadWalletSeed(DevServer& server, DevServerPrivate& d, const QJsonObject& wallet) {
    // Loaded once per database.
    if (d.store.hasWalletState()) return true;
    for (const QJsonValue& v : wallet.value("accounts").toArray()) {
        const QJsonObject a = v.toObject();
        const QString id = server.userIdByName(a.value("user").toString());
        // An unknown user, or an amount that setWalletBalance refuses, stops the load with false.
        if (id.isEmpty() ||
            !server.setWalletBalance(id, a.value("balance").toString(QStringLiteral("0")),
                                     a.value("frozen").toString(QStringLiteral("0"))))
            return false;
        for (const QJsonValue& t : a.value("transactions").toArray()) {
            QJsonObject record = t.toObject();
            // take removes the key, so the stored record holds the time worked out from it and not
            // "minutesAgo" itself. Without that key the record is dated now.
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
        // Seed packets belong to the one-to-one chat of "from" and "to", so both users must exist
        // by name.
        o.conversationId = d.store.directConversation(o.from, to);
        o.type = r.value("type").toInt(1);
        o.count = r.value("count").toInt(1);
        // A bad amount becomes 0, which createPacket refuses because it is below one hundredth per
        // share, and the load then fails.
        o.total = parseCents(r.value("totalAmount")).value_or(0);
        o.greeting = r.value("greeting").toString();
        o.sendMessage = false;  // the seed's messages carry it
        // The balances set from "accounts" stay as given; these packets take nothing from them.
        o.debit = false;
        if (createPacket(d, o).first.isEmpty()) return false;
    }
    return true;
}

}  // namespace zelvora
