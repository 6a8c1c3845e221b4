// Wallet state: accounts with their payment password, the ledger, and red
// packets with their claims.

#include <QJsonDocument>

#include "dev_store.h"

namespace zelvora {

namespace {

// Shares are stored as a compact JSON array in one text column, so 120 and 80 become [120,80] and
// an emptied packet holds []. The list order is kept, because claims take from its front.
QString sharesText(const QList<qint64>& shares) {
    QJsonArray list;
    for (qint64 share : shares) list.append(share);
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Reads back what sharesText() wrote. toInteger() keeps the full 64-bit value instead of passing
// through a double. Text that isn't a JSON array gives an empty list, which claimRedPacketShare()
// treats as nothing left.
QList<qint64> sharesOf(const QString& text) {
    QList<qint64> shares;
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array())
        shares.append(v.toInteger());
    return shares;
}

}  // namespace

// An empty optional means no claim by this user, which stays distinct from a claim whose amount is
// 0.
std::optional<qint64> DevStore::RedPacket::claimOf(const QString& userId) const {
    for (const Claim& claim : claims)
        if (claim.userId == userId) return claim.amount;
    return std::nullopt;
}

// A user without a row gets a default-constructed account and no row is created; the writers below
// insert it on first use. The value indexes follow the column order of the SELECT, so both must
// change together.
DevStore::WalletAccount DevStore::walletAccount(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT balance, frozen, salt, hash, failed_attempts,"
                                " failures_since, locked_until FROM wallet_accounts"
                                " WHERE user_id = ?"),
                 {userId});
    if (!q.next()) return {};
    WalletAccount a;
    a.balance = q.value(0).toLongLong();
    a.frozen = q.value(1).toLongLong();
    a.salt = q.value(2).toByteArray();
    a.passwordHash = q.value(3).toByteArray();
    a.failedAttempts = q.value(4).toInt();
    a.failuresSince = q.value(5).toLongLong();
    a.lockedUntil = q.value(6).toLongLong();
    return a;
}

// One row in either table is enough. Ledger records alone don't count as wallet state.
bool DevStore::hasWalletState() const {
    Rows q =
        run(QStringLiteral("SELECT EXISTS(SELECT 1 FROM wallet_accounts) OR"
                           " EXISTS(SELECT 1 FROM red_packets)"));
    return q.next() && q.value(0).toBool();
}

// Overwrites both amounts with absolute values. On an existing row the password and failure
// columns stay as they were.
void DevStore::setWalletBalance(const QString& userId, qint64 balance, qint64 frozen) {
    run(QStringLiteral("INSERT INTO wallet_accounts(user_id, balance, frozen) VALUES(?, ?, ?)"
                       " ON CONFLICT(user_id) DO UPDATE SET balance = excluded.balance,"
                       " frozen = excluded.frozen"),
        {userId, balance, frozen});
}

// Adds within the statement itself, so no balance has to be read first. In the update, the bare
// `balance` is the stored value and `excluded.balance` is the delta: a stored 500 with a delta of
// -200 becomes 300. The frozen amount isn't touched.
void DevStore::addWalletBalance(const QString& userId, qint64 delta) {
    run(QStringLiteral("INSERT INTO wallet_accounts(user_id, balance) VALUES(?, ?)"
                       " ON CONFLICT(user_id) DO UPDATE SET balance = balance + excluded.balance"),
        {userId, delta});
}

// A new password also clears the failure count and the lock, so failures against the old one don't
// carry over. The balance of an existing account is kept.
void DevStore::setPaymentPassword(const QString& userId, const QByteArray& salt,
                                  const QByteArray& hash) {
    run(QStringLiteral("INSERT INTO wallet_accounts(user_id, salt, hash) VALUES(?, ?, ?)"
                       " ON CONFLICT(user_id) DO UPDATE SET salt = excluded.salt,"
                       " hash = excluded.hash, failed_attempts = 0, failures_since = 0,"
                       " locked_until = 0"),
        {userId, salt, hash});
}

// Stores the three values as given; counting failures and choosing the lock time is up to the
// caller. This is a plain UPDATE, so a user without an account row is left without one.
void DevStore::setPaymentPasswordFailures(const QString& userId, int failedAttempts,
                                          qint64 failuresSince, qint64 lockedUntil) {
    run(QStringLiteral("UPDATE wallet_accounts SET failed_attempts = ?, failures_since = ?,"
                       " locked_until = ? WHERE user_id = ?"),
        {failedAttempts, failuresSince, lockedUntil, userId});
}

// The record's default id contains the row's sequence number, which exists only after the insert.
// The row is therefore inserted with an empty record, then filled in; the transaction groups the
// two steps. The returned object is the stored one, id included.
QJsonObject DevStore::addLedgerRecord(const QString& userId, const QJsonObject& record,
                                      bool income) {
    const Transaction transaction(*this);
    QJsonObject item = record;
    Rows q = run(QStringLiteral("INSERT INTO wallet_ledger(user_id, income, record)"
                                " VALUES(?, ?, '')"),
                 {userId, income});
    const qint64 seq = q.lastInsertId().toLongLong();
    // A caller's own id is kept; otherwise the row with seq 42 gets "tx-42".
    if (!item.contains("id")) item.insert("id", QStringLiteral("tx-%1").arg(seq));
    run(QStringLiteral("UPDATE wallet_ledger SET record = ? WHERE seq = ?"),
        {QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact)), seq});
    return item;
}

// Without a value for `income` both directions are listed. Ordering by seq puts the latest insert
// first, and the offset counts rows after the filter, so an offset is only meaningful for the same
// filter.
QJsonArray DevStore::ledger(const QString& userId, std::optional<bool> income, qint64 offset,
                            int limit) const {
    Rows q = income ? run(QStringLiteral("SELECT record FROM wallet_ledger WHERE user_id = ? AND"
                                         " income = ? ORDER BY seq DESC LIMIT ? OFFSET ?"),
                          {userId, *income, limit, offset})
                    : run(QStringLiteral("SELECT record FROM wallet_ledger WHERE user_id = ?"
                                         " ORDER BY seq DESC LIMIT ? OFFSET ?"),
                          {userId, limit, offset});
    QJsonArray out;
    while (q.next()) out.append(QJsonDocument::fromJson(q.value(0).toByteArray()).object());
    return out;
}

// Stores the packet row alone: entries in `p.claims` are not written, since claims get their rows
// through claimRedPacketShare(). The shares saved here are the amounts still to be handed out.
bool DevStore::addRedPacket(const RedPacket& p) {
    return run(QStringLiteral("INSERT INTO red_packets(id, sender_id, sender_name,"
                              " conversation_id, type, count, total, greeting, target_user_id,"
                              " target_user_name, shares, created_at, expired)"
                              " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {p.id, p.senderId, p.senderName, p.conversationId, p.type, p.count, p.total,
                p.greeting, p.targetUserId, p.targetUserName, sharesText(p.shares), p.createdAt,
                p.expired})
               .numRowsAffected() == 1;
}

// Builds the packet from two tables. `shares` holds what is still unclaimed and `claims` what has
// been taken, in the order of claiming. An unknown id gives an empty optional before the claims
// are queried.
std::optional<DevStore::RedPacket> DevStore::redPacket(const QString& packetId) const {
    Rows q = run(QStringLiteral("SELECT sender_id, sender_name, conversation_id, type, count,"
                                " total, greeting, target_user_id, target_user_name, shares,"
                                " created_at, expired FROM red_packets WHERE id = ?"),
                 {packetId});
    if (!q.next()) return std::nullopt;
    RedPacket p;
    p.id = packetId;
    p.senderId = q.value(0).toString();
    p.senderName = q.value(1).toString();
    p.conversationId = q.value(2).toString();
    p.type = q.value(3).toInt();
    p.count = q.value(4).toInt();
    p.total = q.value(5).toLongLong();
    p.greeting = q.value(6).toString();
    p.targetUserId = q.value(7).toString();
    p.targetUserName = q.value(8).toString();
    p.shares = sharesOf(q.value(9).toString());
    p.createdAt = q.value(10).toLongLong();
    p.expired = q.value(11).toBool();
    Rows claims = run(QStringLiteral("SELECT user_id, user_name, amount, claimed_at FROM"
                                     " red_packet_claims WHERE packet_id = ? ORDER BY seq"),
                      {packetId});
    while (claims.next())
        p.claims.append({claims.value(0).toString(), claims.value(1).toString(),
                         claims.value(2).toLongLong(), claims.value(3).toLongLong()});
    return p;
}

// Counts all stored packets, including expired and fully claimed ones.
qint64 DevStore::redPacketCount() const {
    Rows q = run(QStringLiteral("SELECT COUNT(*) FROM red_packets"));
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Hands the first remaining share to the user. Returns false for an unknown packet, an empty share
// list or a user who has already claimed; `share` is written only on success. The transaction
// spans the read and both writes, because the claim row and the shortened list have to agree.
bool DevStore::claimRedPacketShare(const QString& packetId, const QString& userId,
                                   const QString& userName, qint64 at, qint64* share) {
    const Transaction transaction(*this);
    std::optional<RedPacket> p = redPacket(packetId);
    if (!p || p->shares.isEmpty() || p->claimOf(userId)) return false;
    // The emptiness check above must come first, as takeFirst() needs an element. From
    // [120,80,300] the user receives 120 and [80,300] is written back.
    const qint64 taken = p->shares.takeFirst();
    if (run(QStringLiteral("INSERT INTO red_packet_claims(packet_id, user_id, user_name, amount,"
                           " claimed_at) VALUES(?, ?, ?, ?, ?)"),
            {packetId, userId, userName, taken, at})
            .numRowsAffected() != 1)
        return false;
    run(QStringLiteral("UPDATE red_packets SET shares = ? WHERE id = ?"),
        {sharesText(p->shares), packetId});
    *share = taken;
    return true;
}

// Only sets the flag; remaining shares and claims stay stored. Expiring a packet again still
// matches its row and returns true, so false means the id is unknown or the update failed.
bool DevStore::expireRedPacket(const QString& packetId) {
    return run(QStringLiteral("UPDATE red_packets SET expired = 1 WHERE id = ?"), {packetId})
               .numRowsAffected() == 1;
}

}  // namespace zelvora
