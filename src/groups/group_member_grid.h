#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QVariantMap>
#include <QWidget>
#include <memory>

class QHBoxLayout;
class QLabel;
class QAbstractButton;

namespace zelvora::groups {

class EntranceSlot;
class GroupAvatarFace;

// How many members the grid shows before its invite tile.
inline constexpr int kGridMembers = 5;

// A member's caption in the grid: "nickname", then "name", then a non-empty
// "myNickname", then "displayName".
[[nodiscard]] QString memberCaption(const QVariantMap& member);
// A member's picture: "avatarUrl", else "avatar", else empty.
[[nodiscard]] QString memberPicture(const QVariantMap& member);

// One tile of the strip: the picture (with an owner or admin badge) and the caption.
class GroupMemberTile : public QWidget {
public:
    enum class Badge { none, owner, admin };
    explicit GroupMemberTile(QWidget* parent = nullptr);
    void setMember(const QVariantMap& member, Badge badge);
    [[nodiscard]] Badge badge() const { return badge_; }
    [[nodiscard]] QLabel* caption() const { return caption_; }
    [[nodiscard]] GroupAvatarFace* face() const { return face_; }

private:
    GroupAvatarFace* face_;
    QLabel* caption_;
    Badge badge_ = Badge::none;
};

// The member card of the group settings page: "群成员 (count)" with its
// "查看全部" link, then the first five members and the invite tile.
class GroupMemberGrid : public QWidget {
    Q_OBJECT
public:
    explicit GroupMemberGrid(QWidget* parent = nullptr);

    void setValues(const QList<QVariantMap>& members, int memberCount, const QString& ownerId,
                   const QStringList& adminIds);

    [[nodiscard]] QAbstractButton* titleRow() const { return titleRow_; }
    [[nodiscard]] QLabel* countLabel() const { return count_; }
    [[nodiscard]] QAbstractButton* inviteTile() const { return invite_; }
    [[nodiscard]] int memberTileCount() const;
    [[nodiscard]] GroupMemberTile* memberTile(int i) const;
    // The strip's entries in order (member tiles, then the invite tile).
    [[nodiscard]] QList<EntranceSlot*> slots() const { return slots_; }
    [[nodiscard]] int entrancesStarted() const { return entrancesStarted_; }

Q_SIGNALS:
    void viewAll();
    void invite();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void runTileEntrance(EntranceSlot* slot, int position);

    QAbstractButton* titleRow_;
    QLabel* count_;
    QWidget* card_;
    EntranceSlot* cardSlot_;
    QHBoxLayout* strip_;
    QAbstractButton* invite_;
    EntranceSlot* inviteSlot_;
    QList<EntranceSlot*> slots_;  // member slots, then the invite slot
    QList<GroupMemberTile*> tiles_;
    bool shownOnce_ = false;
    int entrancesStarted_ = 0;
};

}  // namespace zelvora::groups
