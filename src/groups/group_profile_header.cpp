/*
 * Draws the top block of the group settings page and turns clicks on it into signals. setValues()
 * is the way in for data: its isAdmin flag decides whether the avatar and the name row take input,
 * while isOwner only changes the badge and the spoken name. Two animations meet in the avatar, the
 * press shrink and the one-time entrance, each with its own factor, multiplied in applyScale().
 * The entrance is one clock from 0 to 1 that applyEntrance() cuts into overlapping stretches for
 * avatar, name and count.
 */
#include "groups/group_profile_header.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "chat/selection/tap_row.h"
#include "groups/group_avatar_face.h"
#include "groups/group_entrance.h"
#include "groups/group_tiles.h"
#include "ui/accessibility.h"
#include "ui/curves.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::groups {
namespace {

constexpr int kHeaderEntranceMs = 600;
constexpr int kPressMs = 120;
constexpr double kPressedScale = 0.92;

int hdrPx(double n) {
    return qRound(scaledWidth(n));
}

}  // namespace

// --- GroupAvatarButton --------------------------------------------------------------------

GroupAvatarButton::GroupAvatarButton(int size, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("groupAvatar"));
    face_ = new GroupAvatarFace(size, true, this);
    setFixedSize(size, size);
    press_.setDuration(kPressMs);
    press_.setEasingCurve(ui::easeInOut());
    connect(&press_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pressScale_ = v.toDouble();
        applyScale();
    });
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (editable_) animatePress(kPressedScale);
    });
    connect(this, &QAbstractButton::released, this, [this] { animatePress(1.0); });
    // Last, because leaving edit mode stops press_ and scales face_, so both must exist.
    setEditable(false);
}

QSize GroupAvatarButton::sizeHint() const {
    return face_->sizeHint();
}

void GroupAvatarButton::setEditable(bool on) {
    editable_ = on;
    // The button stays enabled as a plain picture too, since disabling it would disable the face
    // inside it; the focus policy and the mouse attribute are what hold input off.
    setEnabled(true);
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(on ? QStringLiteral("更换群头像") : QStringLiteral("群头像"));
    // When the right is lost in mid-press, the shrink is cut off and reset: stop() alone would
    // leave the face at, say, 0.95.
    if (!on) {
        press_.stop();
        pressScale_ = 1.0;
        applyScale();
    }
}

void GroupAvatarButton::animatePress(double to) {
    // start() does nothing on a running animation, hence the stop() first. The new run begins at
    // the current scale, so a release at 0.96 grows from 0.96 to 1.0 without a jump, still over
    // the full 120 ms.
    press_.stop();
    press_.setStartValue(pressScale_);
    press_.setEndValue(to);
    press_.start();
}

void GroupAvatarButton::setEntrance(double scale, double opacity) {
    entranceScale_ = scale;
    face_->setFaceOpacity(opacity);
    applyScale();
}

void GroupAvatarButton::applyScale() {
    // The factors multiply so that neither animation overwrites the other: an entrance factor of
    // 0.9 with a full press gives 0.9 × 0.92 = 0.828.
    face_->setScale(entranceScale_ * pressScale_);
}

void GroupAvatarButton::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::paintFocusRing(p, QRectF(rect()), width() / 2.0);
}

void GroupAvatarButton::keyPressEvent(QKeyEvent* e) {
    // Enter counts as a full click, and click() also emits pressed and released, so those handlers
    // in the constructor run as well. Other keys, Space among them, keep the base class's
    // handling.
    if (editable_ && ui::isEnterKey(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// --- GroupProfileHeader -------------------------------------------------------------------

GroupProfileHeader::GroupProfileHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GroupProfileHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(hdrPx(16), hdrPx(24), hdrPx(16), hdrPx(20));
    column->setSpacing(hdrPx(10));

    // The avatar with its edit badge on the bottom-right edge.
    auto* avatarBox = new QWidget(this);
    const int avatarSize = qRound(scaledSquare(80));
    avatarBox->setFixedSize(avatarSize, avatarSize);
    avatar_ = new GroupAvatarButton(avatarSize, avatarBox);
    connect(avatar_, &QAbstractButton::clicked, this, [this] {
        // click() can also be called from code, past the mouse and focus settings, so the right is
        // tested again before the signal goes out.
        if (avatar_->editable()) Q_EMIT avatarRequested();
    });
    auto* edit = new QLabel(avatarBox);
    edit->setObjectName(QStringLiteral("editBadge"));
    const int badgeSize = qRound(scaledSquare(24));
    edit->setFixedSize(badgeSize, badgeSize);
    edit->setAlignment(Qt::AlignCenter);
    edit->setText(QStringLiteral("✎"));
    edit->setStyleSheet(QStringLiteral("QLabel{background:white;color:%1;border-radius:%2px;"
                                       "border:1px solid rgba(0,0,0,20);}")
                            .arg(groupAccentBlue().name())
                            .arg(badgeSize / 2));
    // At scale 1 this is 80 - 24 = 56, so the badge's corner meets the box's corner. Being created
    // after the avatar it lies on top, and the mouse attribute lets a press on it reach the avatar
    // below.
    edit->move(avatarSize - badgeSize, avatarSize - badgeSize);
    edit->setAttribute(Qt::WA_TransparentForMouseEvents);
    editBadge_ = edit;
    column->addWidget(avatarBox, 0, Qt::AlignHCenter);

    // The name row: the name, the edit icon and the role badge.
    auto* row = new chat::TapRow;
    row->setObjectName(QStringLiteral("nameRow"));
    nameRow_ = row;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(hdrPx(6), hdrPx(2), hdrPx(6), hdrPx(2));
    line->setSpacing(hdrPx(6));
    line->addStretch(1);
    name_ = new QLabel(row);
    name_->setObjectName(QStringLiteral("groupName"));
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(textStyle34Semibold().font());
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    line->addWidget(name_);
    editIcon_ = new QLabel(QStringLiteral("✎"), row);
    editIcon_->setObjectName(QStringLiteral("editIcon"));
    QPalette editPal = editIcon_->palette();
    editPal.setColor(QPalette::WindowText, groupAccentBlue());
    editIcon_->setPalette(editPal);
    line->addWidget(editIcon_);
    badge_ = new QLabel(row);
    badge_->setObjectName(QStringLiteral("roleBadge"));
    badge_->setTextFormat(Qt::PlainText);
    badge_->setFont(textStyle22().withWeight(600).font());
    line->addWidget(badge_);
    line->addStretch(1);
    connect(row, &QAbstractButton::clicked, this, [this] {
        if (isAdmin_) Q_EMIT renameRequested();
    });
    nameSlot_ = new EntranceSlot(row, 0.3, this);
    column->addWidget(nameSlot_);

    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("memberCount"));
    count_->setTextFormat(Qt::PlainText);
    count_->setAlignment(Qt::AlignCenter);
    count_->setFont(textStyle26().font());
    QPalette countPal = count_->palette();
    countPal.setColor(QPalette::WindowText, paletteOf(parent).textSecondary());
    count_->setPalette(countPal);
    countSlot_ = new EntranceSlot(count_, 0.0, this);
    column->addWidget(countSlot_);

    entrance_.setDuration(kHeaderEntranceMs);
    entrance_.setStartValue(0.0);
    entrance_.setEndValue(1.0);
    connect(&entrance_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { applyEntrance(v.toDouble()); });
    connect(&entrance_, &QVariantAnimation::finished, this, [this] {
        applyEntrance(1.0);
        nameSlot_->settle();
        countSlot_->settle();
    });
    // Before the first show everything waits at its starting point.
    applyEntrance(0.0);
    // Needs the labels built above, as it writes to them; it also starts the header in its
    // no-rights state, with edit marks and role badge hidden.
    setValues(QStringLiteral("群聊"), QString(), 0, false, false);
}

void GroupProfileHeader::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (entranceRuns_ > 0) return;
    ++entranceRuns_;
    entrance_.start();
}

void GroupProfileHeader::applyEntrance(double t) {
    // The bounds are shares of the 600 ms: the avatar grows until 300 ms and fades in until 240,
    // the name runs from 150 to at most 390, the count from 270 to 450. easeOutBack goes past 1
    // before it settles, so the avatar swells slightly beyond full size: a value of 1.1 gives 0.7
    // + 0.33 = 1.03.
    avatar_->setEntrance(0.7 + 0.3 * ui::intervalValue(t, 0.0, 0.5, ui::easeOutBack()),
                         ui::intervalValue(t, 0.0, 0.4, ui::easeOut()));
    nameSlot_->setEntrance(ui::intervalValue(t, 0.25, 0.6, ui::easeOut()),
                           ui::intervalValue(t, 0.25, 0.65, ui::easeOutCubic()));
    countSlot_->setEntrance(ui::intervalValue(t, 0.45, 0.75, ui::easeOut()), 1.0);
}

void GroupProfileHeader::setValues(const QString& name, const QString& avatarUrl, int memberCount,
                                   bool isAdmin, bool isOwner) {
    // The edit controls hang on isAdmin alone. An owner passed with isAdmin false gets the owner
    // badge but can't edit, so an owner who may edit needs both flags.
    isAdmin_ = isAdmin;
    avatar_->face()->setSource(name, avatarUrl);
    avatar_->setEditable(isAdmin);
    editBadge_->setVisible(isAdmin);
    name_->setText(name);
    editIcon_->setVisible(isAdmin);
    if (isOwner) {
        badge_->setText(QStringLiteral("群主"));
        badge_->setStyleSheet(
            QStringLiteral("QLabel{color:#E08600;background:rgba(255,152,0,38);border-radius:6px;"
                           "padding:1px 6px;}"));
    } else if (isAdmin) {
        badge_->setText(QStringLiteral("管理员"));
        badge_->setStyleSheet(
            QStringLiteral("QLabel{color:#0272FC;background:rgba(2,114,252,31);border-radius:6px;"
                           "padding:1px 6px;}"));
    } else {
        badge_->clear();
    }
    badge_->setVisible(isAdmin || isOwner);
    nameRow_->setFocusPolicy(isAdmin ? Qt::StrongFocus : Qt::NoFocus);
    nameRow_->setAttribute(Qt::WA_TransparentForMouseEvents, !isAdmin);
    nameRow_->setCursor(isAdmin ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The row is one control to a screen reader, so its name carries role and action: for a group
    // "A", an owner with both flags gets "A，群主，修改群名称", a plain member just "A".
    QString rowName = name;
    if (isOwner)
        rowName += QStringLiteral("，群主");
    else if (isAdmin)
        rowName += QStringLiteral("，管理员");
    if (isAdmin) rowName += QStringLiteral("，修改群名称");
    nameRow_->setAccessibleName(rowName);
    count_->setText(QString::number(memberCount) + QStringLiteral(" 位成员"));
}

void GroupProfileHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).card());
    p.drawRoundedRect(QRectF(rect()), scaledWidth(12), scaledWidth(12));
}

}  // namespace zelvora::groups
