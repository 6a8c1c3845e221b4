#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "messaging/chat_conversation.h"

namespace zelvora::groups {

// Members keyed by "userId" in insertion order; putting a known id again keeps
// its place.
class MemberIndex {
public:
    void clear();
    void put(const QVariantMap& member);  // needs a non-empty "userId"
    bool remove(const QString& userId);
    [[nodiscard]] bool contains(const QString& userId) const { return members_.contains(userId); }
    [[nodiscard]] int size() const { return int(order_.size()); }
    [[nodiscard]] QVariantMap member(const QString& userId) const { return members_.value(userId); }
    [[nodiscard]] QList<QVariantMap> first(int n) const;
    [[nodiscard]] QVariantList toList() const;

private:
    QStringList order_;
    QHash<QString, QVariantMap> members_;
};

// What one group event asks of the page.
struct GroupEventEffect {
    bool render = false;           // the state changed: one render()
    bool leave = false;            // quit or disband succeeded: leave the page
    bool askJoinRequests = false;  // send "get_join_requests"
    QString successToast;          // shown with the success kind
};

// The state of one open group settings page: its working copy of the group
// map, my role in the group, the member index and the pending join count, and
// what each group event does to them. The page renders from it.
class GroupSettingsState {
public:
    // Steps 1 to 4 of opening: the working copy (a shallow copy of the shared
    // map), my id, the members cached in the map and the role from the owner
    // and admin keys (which wins).
    GroupSettingsState(const QVariantMap& shared, std::optional<QString> myUserId);

    [[nodiscard]] messaging::ChatConversation& workingCopy() { return *working_; }
    [[nodiscard]] QSharedPointer<messaging::ChatConversation> workingCopyPointer() const {
        return working_;
    }
    [[nodiscard]] const QVariantMap& values() const { return working_->values(); }
    [[nodiscard]] QString conversationId() const;
    [[nodiscard]] const std::optional<QString>& myUserId() const { return myUserId_; }
    [[nodiscard]] const MemberIndex& members() const { return memberIndex_; }
    [[nodiscard]] bool isOwner() const { return isOwner_; }
    [[nodiscard]] bool isAdmin() const { return isAdmin_; }
    [[nodiscard]] int pendingJoinCount() const { return pendingJoinCount_; }
    [[nodiscard]] bool inviteAllowed() const;

    void computeGroupRole();
    // The page asked for the member list: an answer that names no group is
    // taken only while such a request is unanswered.
    void noteMembersRequested() { ++membersOutstanding_; }
    [[nodiscard]] int membersOutstanding() const { return membersOutstanding_; }

    GroupEventEffect apply(const QJsonObject& frame);
    // A person's new name or picture; true when a member shown here changed.
    bool applyPerson(const QString& userId, const std::optional<QString>& displayName,
                     const std::optional<QString>& avatarUrl);

private:
    void copyEntries(const QJsonObject& data);
    void applyMembersResponse(const QJsonObject& frame, GroupEventEffect& effect);
    void setCounts(int count);
    [[nodiscard]] bool sameConversation(const QJsonValue& id) const;

    QSharedPointer<messaging::ChatConversation> working_;
    std::optional<QString> myUserId_;
    MemberIndex memberIndex_;
    bool isOwner_ = false;
    bool isAdmin_ = false;
    int pendingJoinCount_ = 0;
    int membersOutstanding_ = 0;
};

}  // namespace zelvora::groups
