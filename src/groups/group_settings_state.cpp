/*
 * Applies the group frames a settings page receives to its working copy and reports what the page
 * should do next. A frame enters through apply(), which picks a branch by type, filters out frames
 * that name another group and returns an untouched effect when it drops one. Members are held
 * twice, in the MemberIndex and as a list inside the working copy, so a change to the index has to
 * be written back to the map. The role flags are derived too, either from the owner and admin keys
 * or from a full member list.
 */
#include "groups/group_settings_state.h"

#include <QJsonArray>
#include <cmath>

#include "groups/group_values.h"

namespace zelvora::groups {
namespace {

const QString kCachedMembers = QStringLiteral("_cached_members");

// A frame's id value in text form: text as it is, a whole number without a
// fraction; anything else empty.
QString idText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // 42.0 gives "42", while 12.5 fails the trunc() comparison and ends as the empty string,
        // which callers treat as no id.
        if (std::isfinite(d) && d == std::trunc(d)) return QString::number(qint64(d));
    }
    return {};
}

// Stricter than idText(): a numeric "userId" counts as missing here, so put() ignores such a
// member.
QString memberUserId(const QVariantMap& m) {
    const QVariant v = m.value(QStringLiteral("userId"));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

int truncatedCount(const QJsonValue& v, int fallback) {
    if (!v.isDouble()) return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return fallback;
    return int(std::trunc(std::clamp(d, -2e9, 2e9)));
}

}  // namespace

// --- MemberIndex -----------------------------------------------------------------------

void MemberIndex::clear() {
    order_.clear();
    members_.clear();
}

void MemberIndex::put(const QVariantMap& member) {
    const QString id = memberUserId(member);
    if (id.isEmpty()) return;
    // The test must run before the insert, so that each id enters order_ once; size() counts
    // order_, and a second entry would inflate it. The stored map is replaced whole, not merged.
    if (!members_.contains(id)) order_.append(id);
    members_.insert(id, member);
}

bool MemberIndex::remove(const QString& userId) {
    // False for an unknown id lets apply() skip the count update and the render. One removeOne()
    // is enough because put() appends an id only once.
    if (!members_.remove(userId)) return false;
    order_.removeOne(userId);
    return true;
}

QList<QVariantMap> MemberIndex::first(int n) const {
    QList<QVariantMap> out;
    // Asking for more members than there are returns them all, and zero or a negative n returns an
    // empty list.
    for (int i = 0; i < order_.size() && i < n; ++i) out.append(members_.value(order_.at(i)));
    return out;
}

QVariantList MemberIndex::toList() const {
    QVariantList out;
    out.reserve(order_.size());
    for (const QString& id : order_) out.append(members_.value(id));
    return out;
}

// --- GroupSettingsState ----------------------------------------------------------------

GroupSettingsState::GroupSettingsState(const QVariantMap& shared, std::optional<QString> myUserId)
    : working_(messaging::ChatConversation::create(shared)), myUserId_(std::move(myUserId)) {
    // An empty id means no id. Kept as text, it would equal an empty owner id in
    // computeGroupRole() and make this user the owner.
    if (myUserId_ && myUserId_->isEmpty()) myUserId_.reset();
    const QVariant cached = working_->value(kCachedMembers);
    if (cached.typeId() == QMetaType::QVariantList) {
        // Entries that are not maps or have no text "userId" are skipped, so the index can be
        // smaller than the cached list.
        for (const QVariant& m : cached.toList())
            if (m.typeId() == QMetaType::QVariantMap) memberIndex_.put(m.toMap());
        if (myUserId_ && memberIndex_.contains(*myUserId_)) {
            const int role = memberRoleOf(memberIndex_.member(*myUserId_));
            isOwner_ = role == 2;
            isAdmin_ = role > 0;
        }
    }
    computeGroupRole();
}

QString GroupSettingsState::conversationId() const {
    return groupIdOf(working_->values());
}

// Mode 2 keeps inviting to admins. The owner passes as well, because isAdmin_ is also true for the
// owner.
bool GroupSettingsState::inviteAllowed() const {
    return joinModeOf(working_->values()) != 2 || isAdmin_;
}

// With owner "u1" and admins ["u2"], u1 gets both flags, u2 only isAdmin_ and u3 neither. Without
// a user id of my own both are false. Call it again after changing the owner or admin keys, since
// the flags do not follow the map by themselves.
void GroupSettingsState::computeGroupRole() {
    const QVariant owner = ownerIdValueOf(working_->values());
    isOwner_ = myUserId_ && owner.typeId() == QMetaType::QString && owner.toString() == *myUserId_;
    isAdmin_ = isOwner_ || (myUserId_ && adminIdsOf(working_->values()).contains(*myUserId_));
}

bool GroupSettingsState::sameConversation(const QJsonValue& id) const {
    const QString own = conversationId();
    // Without the emptiness test, a frame with no id would match a page whose own id is empty.
    return !own.isEmpty() && idText(id) == own;
}

void GroupSettingsState::copyEntries(const QJsonObject& data) {
    // These keys stay as the page has them: the id decides which frames match, and the role flags
    // are not recomputed after this copy, so new owner or admin keys would leave map and flags
    // disagreeing.
    static const QStringList kept{QStringLiteral("conversationId"), QStringLiteral("ownerId"),
                                  QStringLiteral("owner_id"), QStringLiteral("adminIds"),
                                  QStringLiteral("admin_ids")};
    QVariantMap values;
    for (auto it = data.begin(); it != data.end(); ++it) {
        // A null means no change, not a deletion: {"name": "A", "remark": null} sets the name and
        // leaves the remark alone.
        if (it->isNull() || it->isUndefined() || kept.contains(it.key())) continue;
        values.insert(it.key(), it->toVariant());
    }
    working_->update(values);
}

// Change the index first, then call this, because it stores the index's current list along with
// the count. Both spellings of the key are written so that readers of either see the same number.
void GroupSettingsState::setCounts(int count) {
    working_->update({{QStringLiteral("memberCount"), count},
                      {QStringLiteral("member_count"), count},
                      {kCachedMembers, memberIndex_.toList()}});
}

void GroupSettingsState::applyMembersResponse(const QJsonObject& frame, GroupEventEffect& effect) {
    const QString id = idText(frame.value(QStringLiteral("conversationId")));
    if (!id.isEmpty()) {
        if (id != conversationId()) return;
    } else if (membersOutstanding_ <= 0) {
        // An answer that names no group belongs to another page unless this
        // one is still waiting for its own.
        return;
    }
    // Counted down even if the answer is dropped below. The floor matters for an answer nobody
    // asked for: at -1, the next request would only bring the counter to 0, and its unnamed answer
    // would be refused.
    membersOutstanding_ = std::max(0, membersOutstanding_ - 1);
    const QJsonValue data = frame.value(QStringLiteral("data"));
    if (!data.isArray() || !myUserId_) return;
    const QJsonArray list = data.toArray();
    std::optional<QJsonObject> mine;
    for (const QJsonValue& m : list) {
        if (m.isObject() &&
            m.toObject().value(QStringLiteral("userId")) == QJsonValue(*myUserId_)) {
            mine = m.toObject();
            break;
        }
    }
    // Without my own entry the role can't be read, so index, map and flags stay as they were. The
    // index is cleared only after this point, and clearing it is what drops members who have left.
    if (!mine) return;
    const int role = memberRoleOf(mine->toVariantMap());
    // Role 2 is the owner and 1 an admin; the owner counts as an admin too.
    isOwner_ = role == 2;
    isAdmin_ = role > 0;
    memberIndex_.clear();
    const QVariantList members = list.toVariantList();
    // The list knows who owns and administers the group now; the map handed
    // in may be older than an owner transfer.
    QVariant ownerId;
    QVariantList adminIds;
    for (const QVariant& m : members) {
        if (m.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap member = m.toMap();
        memberIndex_.put(member);
        const QVariant id = member.value(QStringLiteral("userId"));
        if (id.typeId() != QMetaType::QString) continue;
        const int memberRole = memberRoleOf(member);
        if (memberRole == 2) ownerId = id;
        if (memberRole == 1) adminIds.append(id);
    }
    QVariantMap values{{QStringLiteral("memberCount"), int(list.size())},
                       {kCachedMembers, members}};
    // Roles 2, 1 and 0 for a, b and c give owner a and admins [b]. An empty admin list is written
    // as well, so a demoted admin disappears, but a list without an owner leaves these keys
    // untouched.
    if (ownerId.isValid()) {
        values.insert(QStringLiteral("ownerId"), ownerId);
        values.insert(QStringLiteral("owner_id"), ownerId);
        values.insert(QStringLiteral("adminIds"), adminIds);
    }
    working_->update(values);
    effect.render = true;
    effect.askJoinRequests = isAdmin_;
}

bool GroupSettingsState::applyPerson(const QString& userId,
                                     const std::optional<QString>& displayName,
                                     const std::optional<QString>& avatarUrl) {
    if (userId.isEmpty() || !memberIndex_.contains(userId)) return false;
    QVariantMap member = memberIndex_.member(userId);
    const QVariantMap before = member;
    if (displayName) member.insert(QStringLiteral("displayName"), *displayName);
    if (avatarUrl) member.insert(QStringLiteral("avatarUrl"), *avatarUrl);
    // An absent value leaves its field alone, and values equal to the stored ones return false, so
    // the caller can skip a needless render.
    if (member == before) return false;
    memberIndex_.put(member);
    working_->update({{kCachedMembers, memberIndex_.toList()}});
    return true;
}

GroupEventEffect GroupSettingsState::apply(const QJsonObject& frame) {
    GroupEventEffect effect;
    const QString type = frame.value(QStringLiteral("type")).toString();
    const QJsonValue dataValue = frame.value(QStringLiteral("data"));
    const QJsonObject data = dataValue.toObject();
    // toObject() yields an empty object for anything else, so lookups in data can't fail. Frames
    // whose data is a list never match here and do their own id check.
    const bool dataMatches =
        dataValue.isObject() && sameConversation(data.value(QStringLiteral("conversationId")));

    if (type == QLatin1String("group_info_updated") ||
        type == QLatin1String("group_settings_updated") ||
        type == QLatin1String("group_announcement_updated")) {
        if (!dataMatches) return effect;
        copyEntries(data);
        effect.render = true;
    } else if (type == QLatin1String("group_members_response")) {
        applyMembersResponse(frame, effect);
    } else if (type == QLatin1String("group_member_joined")) {
        const QJsonValue joined = data.value(QStringLiteral("newMembers"));
        if (!dataMatches || !joined.isArray()) return effect;
        for (const QJsonValue& m : joined.toArray())
            if (m.isObject()) memberIndex_.put(m.toObject().toVariantMap());
        // The frame's count wins when it is a number; otherwise the index size is used. A repeated
        // join only replaces the stored entry, so that size doesn't grow twice.
        setCounts(truncatedCount(data.value(QStringLiteral("memberCount")), memberIndex_.size()));
        effect.render = true;
    } else if (type == QLatin1String("group_member_left")) {
        const QString userId = idText(data.value(QStringLiteral("userId")));
        // The order matters: remove() runs only once the frame is known to be for this group.
        if (!dataMatches || userId.isEmpty() || !memberIndex_.remove(userId)) return effect;
        setCounts(memberIndex_.size());
        effect.render = true;
    } else if (type == QLatin1String("group_quit_success") ||
               type == QLatin1String("group_disband_success")) {
        // Another group's success (a quit on another device) leaves this page alone.
        QJsonValue id = data.value(QStringLiteral("conversationId"));
        if (idText(id).isEmpty()) id = frame.value(QStringLiteral("conversationId"));
        // A success that names no group, in data or in the frame itself, is taken as this page's
        // own.
        effect.leave = idText(id).isEmpty() || sameConversation(id);
    } else if (type == QLatin1String("group_transfer_owner_success")) {
        if (!dataMatches) return effect;
        const QVariant newOwner = data.value(QStringLiteral("newOwnerId")).toVariant();
        // The members' own roles follow: the previous owner is an ordinary member now.
        const QString newOwnerId = idText(data.value(QStringLiteral("newOwnerId")));
        // toList() builds a separate list, so put() inside the loop doesn't disturb the iteration.
        for (const QVariant& m : memberIndex_.toList()) {
            QVariantMap member = m.toMap();
            const int memberRole = memberRoleOf(member);
            const bool isNew = memberUserId(member) == newOwnerId;
            // Skips members whose role already fits. What remains is the new owner, raised to 2,
            // and the previous one, lowered to 0; an admin who is neither keeps role 1.
            if (isNew == (memberRole == 2)) continue;
            member.insert(QStringLiteral("role"), isNew ? 2 : 0);
            memberIndex_.put(member);
        }
        working_->update({{QStringLiteral("ownerId"), newOwner},
                          {QStringLiteral("owner_id"), newOwner},
                          {kCachedMembers, memberIndex_.toList()}});
        // Must follow the update above, because it reads the owner from the working copy.
        computeGroupRole();
        effect.render = true;
        effect.successToast = QStringLiteral("群主已转让");
    } else if (type == QLatin1String("group_join_request_notification")) {
        if (!dataMatches) return effect;
        const QJsonValue pending = data.value(QStringLiteral("pendingCount"));
        // A numeric count replaces the old one; without it the notification stands for one more
        // request, so 3 becomes 4.
        pendingJoinCount_ = pending.isDouble() ? truncatedCount(pending, 0) : pendingJoinCount_ + 1;
        effect.render = true;
    } else if (type == QLatin1String("group_join_request_count_updated")) {
        if (!dataMatches) return effect;
        // Unlike the notification, a missing count means 0 here.
        pendingJoinCount_ = truncatedCount(data.value(QStringLiteral("pendingCount")), 0);
        effect.render = true;
    } else if (type == QLatin1String("join_requests_response")) {
        if (!dataValue.isArray()) return effect;
        const QJsonArray list = dataValue.toArray();
        // An answer that names another group is that group's.
        QString id = idText(frame.value(QStringLiteral("conversationId")));
        if (id.isEmpty()) {
            for (const QJsonValue& r : list) {
                id = idText(r.toObject().value(QStringLiteral("conversationId")));
                if (!id.isEmpty()) break;
            }
        }
        // With no id in the frame, the first request that has one decides. An empty list has none
        // to offer, so it sets the count to 0 unless the frame names another group.
        if (!id.isEmpty() && id != conversationId()) return effect;
        pendingJoinCount_ = int(list.size());
        effect.render = true;
    }
    // An unknown type arrives here with the default effect and asks nothing of the page.
    return effect;
}

}  // namespace zelvora::groups
