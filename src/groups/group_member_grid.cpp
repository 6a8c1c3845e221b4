/*
 * Draws the member card of a group: a title row with the count, and a strip of member tiles that
 * ends in an invite tile. setValues fills tiles by position, adding them as needed and hiding the
 * surplus, so a tile is reused for whoever stands at its position. The card and each tile sit in
 * an EntranceSlot that starts at zero and is animated in after the first show. Member i has the
 * same index in tiles_, slots_ and the strip's layout, with the invite slot after the members;
 * code that inserts a tile must keep the three in step.
 */
#include "groups/group_member_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "chat/selection/tap_row.h"
#include "groups/group_avatar_face.h"
#include "groups/group_entrance.h"
#include "groups/group_tiles.h"
#include "groups/group_values.h"
#include "ui/curves.h"
#include "ui/icons/icon_set.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::groups {
namespace {

constexpr int kCardDelayMs = 200;
constexpr int kCardMs = 500;
constexpr int kTileDelayMs = 200;
// Each position starts 50 ms after the one before it. With five members the invite tile is at
// position 5, so it starts at 200 + 5 * 50 = 450 ms and ends at 800 ms.
constexpr int kTileStepMs = 50;
constexpr int kTileMs = 350;

int gridPx(double n) {
    return qRound(scaledWidth(n));
}

int pictureSize() {
    return qRound(scaledSquare(48));
}

// A value that isn't a string, a number for example, reads as empty, so callers move on to their
// next key.
QString textValueIn(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// "邀请": a ring with an add mark and the caption; a tap invites.
class InviteTile : public QAbstractButton {
public:
    explicit InviteTile(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("inviteTile"));
        setAccessibleName(QStringLiteral("邀请"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // The height leaves room for the caption, which is drawn from 4 to 24 units below the
        // picture, inside the 26 reserved here.
        setFixedSize(gridPx(56), pictureSize() + gridPx(26));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = pictureSize();
        // Inset by half the 1.5 pen so that the stroke isn't cut off. With a picture size of 48
        // the circle is 46.5 wide, and its stroke fills exactly the 48.
        const QRectF circle((width() - s) / 2 + 0.75, 0.75, s - 1.5, s - 1.5);
        QColor ring = groupAccentBlue();
        ring.setAlphaF(0.3);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        p.setPen(QPen(groupAccentBlue(), 2, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = circle.center();
        // Half the length of each stroke of the add mark: 48 * 0.18 = 8.64 to either side of the
        // centre.
        const double arm = s * 0.18;
        p.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
        p.setPen(paletteOf(this).textSecondary());
        p.setFont(textStyle22().font());
        p.drawText(QRectF(0, s + gridPx(4), width(), gridPx(20)), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("邀请"));
        // The tile paints itself entirely, so it has to show keyboard focus itself as well.
        if (hasFocus()) ui::paintFocusRing(p, QRectF(rect()), 8);
    }
};

// The card behind the title and the strip.
class GridCard : public QWidget {
public:
    GridCard() { setObjectName(QStringLiteral("gridCard")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour is looked up at each paint, so a repaint after a palette change uses the new
        // one.
        p.setBrush(paletteOf(this).card());
        p.drawRoundedRect(QRectF(rect()), scaledWidth(12), scaledWidth(12));
    }
};

}  // namespace

QString memberCaption(const QVariantMap& member) {
    // Empty and non-string values are skipped: a "nickname" of "" with a "name" of "A1" gives
    // "A1". The last key is returned as it is, so the caption can be empty.
    for (const char* key : {"nickname", "name"}) {
        const QString text = textValueIn(member, key);
        if (!text.isEmpty()) return text;
    }
    const QString nick = textValueIn(member, "myNickname");
    if (!nick.isEmpty()) return nick;
    return textValueIn(member, "displayName");
}

QString memberPicture(const QVariantMap& member) {
    const QString url = textValueIn(member, "avatarUrl");
    if (!url.isEmpty()) return url;
    return textValueIn(member, "avatar");
}

// --- GroupMemberTile ----------------------------------------------------------------------

GroupMemberTile::GroupMemberTile(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("memberTile"));
    // Mouse events pass by the tile and its children, so the widget behind receives them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gridPx(4));
    face_ = new GroupAvatarFace(pictureSize(), false, this);
    column->addWidget(face_, 0, Qt::AlignHCenter);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setTextFormat(Qt::PlainText);
    caption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    caption_->setFont(textStyle22().font());
    column->addWidget(caption_);
    setFixedWidth(gridPx(56));
}

// Called again on the same tile whenever the member at its position changes, so it has to set
// everything that depends on the member, the absence of a badge included.
void GroupMemberTile::setMember(const QVariantMap& member, Badge badge) {
    badge_ = badge;
    const QString caption = memberCaption(member);
    face_->setSource(caption, memberPicture(member));
    // Cut to 56 units, the tile's own fixed width. The accessible name below is built from the
    // full caption.
    caption_->setText(
        QFontMetrics(caption_->font()).elidedText(caption, Qt::ElideRight, gridPx(56)));
    caption_->setToolTip(caption);
    // An invalid colour is passed when there is no badge, which replaces the one of the tile's
    // previous member.
    face_->setBadge(badge == Badge::owner   ? groupWarnOrange()
                    : badge == Badge::admin ? groupAccentBlue()
                                            : QColor(),
                    paletteOf(this).card());
    QString name = caption;
    if (badge == Badge::owner)
        name += QStringLiteral("，群主");
    else if (badge == Badge::admin)
        name += QStringLiteral("，管理员");
    setAccessibleName(name);
    update();
}

// --- GroupMemberGrid ----------------------------------------------------------------------

GroupMemberGrid::GroupMemberGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GroupMemberGrid"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Built without a parent and handed to its EntranceSlot below, as the invite tile is.
    card_ = new GridCard;
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(gridPx(4), gridPx(6), gridPx(4), gridPx(12));
    column->setSpacing(gridPx(8));

    auto* title = new chat::TapRow(card_);
    title->setObjectName(QStringLiteral("viewAllRow"));
    titleRow_ = title;
    auto* line = new QHBoxLayout(title);
    line->setContentsMargins(gridPx(12), gridPx(8), gridPx(10), gridPx(8));
    line->setSpacing(gridPx(4));
    auto* heading = new QLabel(QStringLiteral("群成员"), title);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(textStyle30().withWeight(600).font());
    line->addWidget(heading);
    count_ = new QLabel(title);
    count_->setObjectName(QStringLiteral("gridCount"));
    count_->setTextFormat(Qt::PlainText);
    count_->setFont(textStyle26().font());
    QPalette grey = count_->palette();
    grey.setColor(QPalette::WindowText, paletteOf(parent).textSecondary());
    count_->setPalette(grey);
    line->addWidget(count_);
    line->addStretch(1);
    auto* all = new QLabel(QStringLiteral("查看全部"), title);
    all->setTextFormat(Qt::PlainText);
    all->setFont(textStyle26().font());
    QPalette blue = all->palette();
    blue.setColor(QPalette::WindowText, groupAccentBlue());
    all->setPalette(blue);
    line->addWidget(all);
    auto* chevron = new QLabel(title);
    chevron->setPixmap(ui::iconPixmap(ui::glyph::chevronRight, 12, groupAccentBlue()));
    line->addWidget(chevron);
    connect(title, &QAbstractButton::clicked, this, &GroupMemberGrid::viewAll);
    column->addWidget(title);

    auto* strip = new QWidget(card_);
    strip->setObjectName(QStringLiteral("strip"));
    strip->setFixedHeight(pictureSize() + gridPx(30));
    strip_ = new QHBoxLayout(strip);
    strip_->setContentsMargins(gridPx(12), 0, gridPx(12), 0);
    strip_->setSpacing(gridPx(10));
    // The stretch stays last: tiles are inserted before it, which keeps a short strip packed to
    // the left.
    strip_->addStretch(1);
    invite_ = new InviteTile(nullptr);
    connect(invite_, &QAbstractButton::clicked, this, &GroupMemberGrid::invite);
    inviteSlot_ = new EntranceSlot(invite_, 0.3, strip);
    strip_->insertWidget(0, inviteSlot_);
    slots_.append(inviteSlot_);
    column->addWidget(strip);

    cardSlot_ = new EntranceSlot(card_, 0.15, this);
    outer->addWidget(cardSlot_);
    // Both slots wait at zero until showEvent starts their entrances.
    cardSlot_->setEntrance(0.0, 0.0);
    inviteSlot_->setEntrance(0.0, 0.0);
    // Gives the title its "(0)" and its accessible name from the start. No member tile is made, so
    // the strip holds only the invite tile.
    setValues({}, 0, QString(), {});
}

int GroupMemberGrid::memberTileCount() const {
    int n = 0;
    // Asks isHidden and not isVisible, so the count is right even before the grid itself is on
    // screen. It looks at the slot because setValues hides the slot and not the tile.
    for (GroupMemberTile* t : tiles_)
        if (!t->parentWidget()->isHidden()) ++n;
    return n;
}

GroupMemberTile* GroupMemberGrid::memberTile(int i) const {
    // The range covers every tile made so far, so the result can be a tile whose slot is hidden at
    // present.
    return i >= 0 && i < tiles_.size() ? tiles_.at(i) : nullptr;
}

void GroupMemberGrid::setValues(const QList<QVariantMap>& members, int memberCount,
                                const QString& ownerId, const QStringList& adminIds) {
    // The count is the caller's total and is independent of the list: 120 members with only 5
    // passed in shows "(120)".
    count_->setText(QStringLiteral("(") + QString::number(memberCount) + QStringLiteral(")"));
    titleRow_->setAccessibleName(QStringLiteral("群成员，") + QString::number(memberCount) +
                                 QStringLiteral("人，查看全部"));
    // Bounded by the list's size as well as by kGridMembers, which keeps members.at(i) below in
    // range.
    const int shown = int(std::min<qsizetype>(members.size(), kGridMembers));
    // Tiles at positions that existed keep their finished entrance; a new
    // position gets a tile of its own and runs its entrance.
    while (tiles_.size() < shown) {
        auto* tile = new GroupMemberTile;
        auto* slot = new EntranceSlot(tile, 0.3, strip_->parentWidget());
        const int position = int(tiles_.size());
        // Position equals the number of member tiles so far, which puts the new slot after the
        // last member and before the invite slot, in the layout and in slots_ alike.
        strip_->insertWidget(position, slot);
        tiles_.append(tile);
        slots_.insert(position, slot);
        slot->setEntrance(0.0, 0.0);
        // Before the first show nothing is started here, because showEvent will run the entrance
        // of every slot in the list. Starting it here too would run it twice.
        if (shownOnce_) runTileEntrance(slot, position);
    }
    for (int i = 0; i < tiles_.size(); ++i) {
        // The cast holds only while a tile's parent is the EntranceSlot it was created with. Don't
        // move a tile under another widget.
        auto* slot = static_cast<EntranceSlot*>(tiles_.at(i)->parentWidget());
        if (i >= shown) {
            // Surplus tiles are hidden and kept. If the list shrinks from 5 to 3 and grows back,
            // positions 3 and 4 return without a new entrance.
            slot->hide();
            continue;
        }
        const QVariantMap& m = members.at(i);
        const QVariant uid = m.value(QStringLiteral("userId"));
        const QString id = uid.typeId() == QMetaType::QString ? uid.toString() : QString();
        GroupMemberTile::Badge badge = GroupMemberTile::Badge::none;
        // The owner is tested first, so an owner who is also listed as an admin gets the owner
        // badge. The test for an empty id keeps a member without one from matching an empty
        // ownerId.
        if (!id.isEmpty() && id == ownerId)
            badge = GroupMemberTile::Badge::owner;
        else if (!id.isEmpty() && adminIds.contains(id))
            badge = GroupMemberTile::Badge::admin;
        tiles_.at(i)->setMember(m, badge);
        slot->show();
    }
}

void GroupMemberGrid::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Entrances run on the first show only; coming back to the page doesn't replay them.
    if (shownOnce_) return;
    shownOnce_ = true;
    // Counts entrances when they are scheduled, not when they finish. A first show with five
    // members gives 7: the card, five members and the invite tile.
    ++entrancesStarted_;
    QTimer::singleShot(kCardDelayMs, this, [this] {
        // The grid may have been hidden again during the delay; the card then goes straight to its
        // settled state, since the entrance won't be scheduled a second time.
        if (!isVisible()) {
            cardSlot_->settle();
            return;
        }
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(kCardMs);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // The animation runs linearly from 0 to 1, and the two arguments are shaped from it by
            // different curves.
            const double t = v.toDouble();
            cardSlot_->setEntrance(ui::easeOut().valueForProgress(t),
                                   ui::easeOutCubic().valueForProgress(t));
        });
        connect(anim, &QVariantAnimation::finished, this, [this] { cardSlot_->settle(); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    });
    for (int i = 0; i < slots_.size(); ++i) runTileEntrance(slots_.at(i), i);
}

// Schedules one tile's entrance, later the further right it stands: position 3 starts after 200 +
// 3 * 50 = 350 ms. It serves showEvent and, for tiles added after the first show, setValues.
void GroupMemberGrid::runTileEntrance(EntranceSlot* slot, int position) {
    ++entrancesStarted_;
    // A guarded pointer, because the timer is tied to the grid and could fire after the slot is
    // gone.
    QPointer<EntranceSlot> target(slot);
    QTimer::singleShot(kTileDelayMs + kTileStepMs * position, this, [this, target] {
        if (!target) return;
        if (!isVisible()) {
            target->settle();
            return;
        }
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(kTileMs);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        // The slot is the receiver, so the connection ends with it and the animation can't reach a
        // deleted slot.
        connect(anim, &QVariantAnimation::valueChanged, target, [target](const QVariant& v) {
            const double t = v.toDouble();
            target->setEntrance(ui::easeOut().valueForProgress(t),
                                ui::easeOutCubic().valueForProgress(t));
        });
        connect(anim, &QVariantAnimation::finished, target, [target] { target->settle(); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

}  // namespace zelvora::groups
