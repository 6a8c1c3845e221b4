// ChatMessageState: a person's new name, picture or role reaches the open chat.
#include <QVariantMap>

#include "messaging/chat_message_state.h"
#include "sync/people.h"
#include "sync/sync_service.h"

namespace zelvora::messaging {
namespace {

// Carries a person's new name or picture, or a new owner, into the members, the conversation and
// the message rows. onPersonChanged, connected by subscribePeople, edits the member entry first,
// then the conversation, then the rows, so that the rows take their name from the entry already
// updated. onOwnerTransferred rewrites the roles in members_ and then lets reapplySenderRoles copy
// them to the rows. The list version is bumped only when a row was replaced.
QString peerIdOf(const ChatConversation& map) {
    for (const char* key : {"peerId", "peerUserId", "peer_user_id"}) {
        const QString id = map.text(QLatin1String(key));
        if (!id.isEmpty()) return id;
    }
    return {};
}

}  // namespace

void ChatMessageState::subscribePeople() {
    subscribe(Stream::people, connect(&sync_.people(), &sync::People::personChanged, this,
                                      &ChatMessageState::onPersonChanged));
}

void ChatMessageState::onPersonChanged(const sync::PersonChange& change) {
    if (!alive() || change.userId.isEmpty()) return;
    if (myUserId_ && change.userId == *myUserId_) return;
    bool changed = false;
    const auto member = members_.find(change.userId);
    if (member != members_.end()) {
        // The old entry is kept for comparison, so an event that repeats known values does not set
        // changed. A field the event lacks leaves the member's value alone.
        const ChatMember before = *member;
        if (change.displayName) member->displayName = change.displayName;
        if (change.avatarUrl) member->avatarUrl = change.avatarUrl;
        changed = !(before == *member);
    }
    const qint64 type = conversation_->value(QStringLiteral("type")).toLongLong();
    if (type != 1 && type != 2 && peerIdOf(*conversation_) == change.userId) {
        // The header and the conversation's own copies name the peer.
        QVariantMap values;
        if (change.displayName) {
            // A remark the user gave stays the title.
            bool remarked = false;
            for (const char* key : {"peer_remark", "peerRemark", "remark"})
                remarked = remarked || !conversation_->text(QLatin1String(key)).isEmpty();
            // With a remark set, only peerUserName follows the new name; without one, name does
            // too.
            if (!remarked) values.insert(QStringLiteral("name"), *change.displayName);
            values.insert(QStringLiteral("peerUserName"), *change.displayName);
        }
        if (change.avatarUrl) {
            values.insert(QStringLiteral("avatar"), *change.avatarUrl);
            values.insert(QStringLiteral("peerUserAvatar"), *change.avatarUrl);
        }
        // update() stands left of the || so that it still runs when the member entry has already
        // set changed.
        changed = !conversation_->update(values).isEmpty() || changed;
    }
    const ChatMember* known = member != members_.end() ? &*member : nullptr;
    // A member's row name comes from memberDisplayName, with the event's name as the fallback. If
    // both are missing the result is empty, and the rows keep the name they have.
    const std::optional<QString> name =
        known ? memberDisplayName(known).value_or(change.displayName.value_or(QString()))
              : change.displayName;
    const std::optional<QString> avatar = known ? known->avatarUrl : change.avatarUrl;
    bool any = false;
    for (int i = 0; i < list_.size(); ++i) {
        const store::Message& r = list_.at(i);
        if (r.isMe || r.senderId != change.userId) continue;
        store::Message copy = r;
        if (change.displayName && name && !name->isEmpty()) copy.senderName = name;
        if (change.avatarUrl && avatar) copy.senderAvatar = avatar;
        // Rows that already show these values are skipped and cause no version bump.
        if (copy.senderName == r.senderName && copy.senderAvatar == r.senderAvatar) continue;
        list_.updateAt(i, std::move(copy));
        any = true;
    }
    if (any) bumpListVersion();
    if (any || changed) notify();
}

void ChatMessageState::onOwnerTransferred(const QString& newOwnerId) {
    if (newOwnerId.isEmpty()) return;
    // With A at role 2, B at 1 and C at 0, a transfer to B leaves A at 0, B at 2 and C at 0.
    for (auto it = members_.begin(); it != members_.end(); ++it) {
        if (it.key() == newOwnerId)
            it->role = 2;
        else if (it->role == 2)
            it->role = 0;  // the previous owner hands over and stays an ordinary member
    }
    if (myUserId_) {
        const auto me = members_.constFind(*myUserId_);
        // Read after the loop, so a user who was the owner finds role 0 here. A user absent from
        // members_ also gets 0, unless they are the new owner.
        myRole_ = *myUserId_ == newOwnerId ? 2 : (me != members_.constEnd() ? me->role : 0);
        isOwner_ = myRole_ == 2;
        isAdmin_ = myRole_ > 0;
    }
    conversation_->update(
        {{QStringLiteral("ownerId"), newOwnerId}, {QStringLiteral("owner_id"), newOwnerId}});
    // Needs the roles set above, since it copies them from members_.
    reapplySenderRoles();
    notify();
}

void ChatMessageState::reapplySenderRoles() {
    bool any = false;
    for (int i = 0; i < list_.size(); ++i) {
        const store::Message& r = list_.at(i);
        const auto member = members_.constFind(r.senderId);
        // A sender who is not in members_ keeps the role stored on the row.
        if (member == members_.constEnd() || r.senderRole == int(member->role)) continue;
        store::Message copy = r;
        copy.senderRole = int(member->role);
        list_.updateAt(i, std::move(copy));
        any = true;
    }
    if (any) bumpListVersion();
}

}  // namespace zelvora::messaging
