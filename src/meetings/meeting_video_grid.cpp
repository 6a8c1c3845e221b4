/*
 * Draws the meeting stage as a grid of video tiles and keeps it in step with the room object it is
 * given. The room's change signals lead to a rebuild, which drops, keeps or creates remote tiles,
 * refreshes their placeholders and then lays everything out. Each video view reports its id back
 * to the room, and that can start another rebuild while the first is still running. Hover, long
 * press, keyboard and assistive technology lead either to a tile's overlay or to its action sheet.
 * Both end in the same two operations: a mute control sent for the meeting, or a local mute of
 * that user's sound.
 */
#include "meetings/meeting_video_grid.h"

#include <QAccessibleActionInterface>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_room_services.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_video_view.h"
#include "ui/presentation.h"

namespace zelvora::meetings {

// The result is never zero, so the layout can divide by it. One tile still gets two columns on
// tablet and desktop and therefore fills only half the width. On desktop, 2 tiles give 2 columns,
// 3 to 6 give 3, and 7 or more give 4.
int meetingGridColumns(ui::LayoutMode mode, int tiles) {
    switch (mode) {
        case ui::LayoutMode::mobile:
            return tiles <= 1 ? 1 : 2;
        case ui::LayoutMode::tablet:
            return tiles > 2 ? 3 : 2;
        case ui::LayoutMode::desktop:
            break;
    }
    if (tiles <= 2) return 2;
    return tiles <= 6 ? 3 : 4;
}

// The argument is the count of all placed tiles, the local and share tiles included, so the shape
// turns square as soon as a second tile appears.
double meetingTileAspect(int tiles) {
    return tiles == 1 ? 4.0 / 3.0 : 1.0;
}

// A missing entry and an empty stored name are treated alike. An id shorter than four characters
// is appended whole.
QString meetingTileName(const QHash<QString, QString>& displayNames, const QString& userId) {
    const QString known = displayNames.value(userId);
    if (!known.isEmpty()) return known;
    return QStringLiteral("用户") + userId.right(4);
}

MeetingVideoTile::MeetingVideoTile(QWidget* parent) : QWidget(parent) {
    ui::installAccessibleControls();
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background:#111118;"));
    // The view is created before the placeholder, so the placeholder, a later sibling, lies above
    // it in the stacking order.
    view_ = new rtc::RtcVideoView(this);
    placeholder_ = new QWidget(this);
    placeholder_->setAttribute(Qt::WA_StyledBackground);
    placeholder_->setStyleSheet(QStringLiteral("background:#1E1E2A;"));
    auto* column = new QVBoxLayout(placeholder_);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    auto* badge = new QLabel(QStringLiteral("👤"), placeholder_);
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background:#2A2A3E;border-radius:12px;color:#CCCCCC;"));
    name_ = new QLabel(placeholder_);
    name_->setAlignment(Qt::AlignCenter);
    name_->setWordWrap(true);
    // Limits a wrapped name to the height of two text lines, so a long one cannot push the badge
    // out of the middle.
    name_->setMaximumHeight(name_->fontMetrics().lineSpacing() * 2);
    name_->setStyleSheet(QStringLiteral("color:#CCCCCC;background:transparent;"));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addWidget(name_, 0, Qt::AlignHCenter);
    placeholder_->hide();
}

// The name is stored even while the placeholder is hidden, because placeholderName and the
// accessible name depend on it whether or not the camera shows.
void MeetingVideoTile::setPlaceholder(bool shown, const QString& name) {
    name_->setText(name);
    placeholder_->setVisible(shown);
    if (shown) placeholder_->raise();
    // What a screen reader says of the tile: who it is and whether the camera shows.
    setAccessibleName(name);
    setAccessibleDescription(shown ? QStringLiteral("摄像头已关闭")
                                   : QStringLiteral("摄像头已开启"));
}

bool MeetingVideoTile::placeholderShown() const {
    // Reads the tile's own show or hide request. isVisible would also be false while the tile or
    // its window is not yet on screen.
    return !placeholder_->isHidden();
}

QString MeetingVideoTile::placeholderName() const {
    return name_->text();
}

// Only the pointer is kept here; a previous overlay is not deleted, so the caller removes it
// first, as setHost does. The new overlay takes over the current hover state, so replacing it
// under the pointer does not make it vanish. It must not be null.
void MeetingVideoTile::setOverlay(QWidget* overlay) {
    overlay_ = overlay;
    overlay_->setGeometry(rect().adjusted(2, 2, -2, -2));
    overlay_->setVisible(hovered_);
}

void MeetingVideoTile::setHovered(bool hovered) {
    hovered_ = hovered;
    if (overlay_) {
        overlay_->setVisible(hovered);
        if (hovered) overlay_->raise();
    }
}

// Whenever actions are enabled the long-press timer exists, which is why mousePressEvent can start
// it without a check. The timer is made once and survives disabling, so its handler tests the flag
// again.
void MeetingVideoTile::setActionsEnabled(bool enabled) {
    actionsEnabled_ = enabled;
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (enabled && longPress_ == nullptr) {
        longPress_ = new QTimer(this);
        longPress_->setSingleShot(true);
        longPress_->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        connect(longPress_, &QTimer::timeout, this, [this] {
            // The layout is tested again at the timeout because the window may have become wide
            // since the press, and there the overlay offers the actions instead.
            if (actionsEnabled_ && !isWideLayout(this)) Q_EMIT actionsRequested();
        });
    }
}

QAccessible::Role MeetingVideoTile::accessibleRole() const {
    return actionsEnabled_ ? QAccessible::Button : QAccessible::Client;
}

QStringList MeetingVideoTile::accessibleActionNames() const {
    if (!actionsEnabled_) return {};
    return {QAccessibleActionInterface::showMenuAction(),
            QAccessibleActionInterface::pressAction()};
}

void MeetingVideoTile::doAccessibleAction(const QString& name) {
    // The action sheet holds what the hover overlay offers, the host's too.
    if (actionsEnabled_ && accessibleActionNames().contains(name)) Q_EMIT actionsRequested();
}

void MeetingVideoTile::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Recorded in narrow layouts too, since focusOutEvent needs to know where the pointer is
    // whatever the width.
    pointerInside_ = true;
    if (isWideLayout(this)) setHovered(true);
}

void MeetingVideoTile::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    pointerInside_ = false;
    // Pointer and focus each keep the overlay open: it stays while the tile has the focus, and
    // focusOutEvent in turn leaves it while the pointer is inside. It closes when the second of
    // the two is gone.
    if (!hasFocus()) setHovered(false);
}

void MeetingVideoTile::mousePressEvent(QMouseEvent* event) {
    if (actionsEnabled_ && event->button() == Qt::LeftButton && !isWideLayout(this)) {
        // The start point is what mouseMoveEvent measures the slide from. Accepting the event
        // keeps the press from travelling on to the parent widget.
        pressAt_ = event->position().toPoint();
        longPress_->start();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MeetingVideoTile::mouseMoveEvent(QMouseEvent* event) {
    // A finger that slides is scrolling, not holding.
    if (longPress_ && longPress_->isActive() &&
        (event->position().toPoint() - pressAt_).manhattanLength() >
            QGuiApplication::styleHints()->startDragDistance())
        longPress_->stop();
    QWidget::mouseMoveEvent(event);
}

void MeetingVideoTile::mouseReleaseEvent(QMouseEvent* event) {
    // A release before the timeout cancels the hold, so a short tap requests nothing. After the
    // timeout the single-shot timer is already idle and the stop has no effect.
    if (longPress_) longPress_->stop();
    QWidget::mouseReleaseEvent(event);
}

void MeetingVideoTile::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Menu:
            if (actionsEnabled_) {
                // Repeats of a held key are swallowed without a signal, so holding Enter asks for
                // one sheet and not a stream of them.
                if (!event->isAutoRepeat()) Q_EMIT actionsRequested();
                return;
            }
            break;
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

void MeetingVideoTile::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key (or Shift+F10) stands in for the long press.
    if (actionsEnabled_ && event->reason() == QContextMenuEvent::Keyboard) {
        Q_EMIT actionsRequested();
        return;
    }
    QWidget::contextMenuEvent(event);
}

void MeetingVideoTile::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The keyboard shows what the pointer would: the name and the actions.
    const bool byKeyboard =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (byKeyboard && isWideLayout(this)) setHovered(true);
}

void MeetingVideoTile::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (!pointerInside_) setHovered(false);
}

void MeetingVideoTile::resizeEvent(QResizeEvent* event) {
    // A thin dark seam keeps neighbouring pictures apart.
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    // View, placeholder and overlay share one rectangle, inset by 2 pixels on each side: a 400 by
    // 300 tile gives them 396 by 296. setOverlay uses the same inset for an overlay that arrives
    // between two resizes, so change both together.
    view_->setGeometry(inner);
    placeholder_->setGeometry(inner);
    if (overlay_) overlay_->setGeometry(inner);
    QWidget::resizeEvent(event);
}

MeetingVideoGrid::MeetingVideoGrid(MeetingTRTC& room, QWidget* parent)
    : QWidget(parent), room_(room) {
    local_ = new MeetingVideoTile(this);
    local_->view()->setMirrored(true);
    connect(local_->view(), &rtc::RtcVideoView::viewIdReady, this,
            [this](qint64 id) { room_.setLocalViewId(id); });
    // Run once by hand because the signal reports only later changes, and the camera may already
    // be off when the grid is built.
    auto localPlaceholder = [this] {
        local_->setPlaceholder(!room_.cameraOn(), QStringLiteral("我"));
    };
    localPlaceholder();
    connect(&room_, &MeetingTRTC::cameraOnChanged, this, localPlaceholder);

    share_ = new QWidget(this);
    share_->setAttribute(Qt::WA_StyledBackground);
    share_->setStyleSheet(QStringLiteral("background:#1B1B28;"));
    auto* shareColumn = new QVBoxLayout(share_);
    shareColumn->setAlignment(Qt::AlignCenter);
    auto* screen = new QLabel(QStringLiteral("🖥"), share_);
    screen->setFixedSize(48, 48);
    screen->setAlignment(Qt::AlignCenter);
    screen->setStyleSheet(QStringLiteral("background:#2A2A3E;border-radius:12px;"));
    auto* shareText = new QLabel(QStringLiteral("正在共享屏幕"), share_);
    shareText->setStyleSheet(QStringLiteral("color:#CCCCCC;background:transparent;"));
    shareColumn->addWidget(screen, 0, Qt::AlignHCenter);
    shareColumn->addWidget(shareText, 0, Qt::AlignHCenter);
    share_->hide();

    connect(&room_, &MeetingTRTC::participantsChanged, this, &MeetingVideoGrid::rebuild);
    connect(&room_, &MeetingTRTC::isSharingScreenChanged, this, &MeetingVideoGrid::rebuild);
    connect(&room_, &MeetingTRTC::displayNamesChanged, this, &MeetingVideoGrid::refreshNames);
    rebuild();
}

QList<QWidget*> MeetingVideoGrid::tiles() const {
    return order_;
}

void MeetingVideoGrid::rebuild() {
    const auto& participants = room_.participants();
    // Tiles of users who left go with their views; the others are kept.
    for (auto it = remote_.begin(); it != remote_.end();) {
        if (!participants.contains(it.key())) {
            // Deleting the tile also deletes its child overlay, and with it the overlay's
            // connections to the room and the mute service. erase returns the next entry, so the
            // loop must not advance again.
            delete it.value();
            it = remote_.erase(it);
        } else {
            ++it;
        }
    }
    QList<QPointer<MeetingVideoTile>> fresh;
    // The order is built anew each time: the local tile first, then the share tile if shown, then
    // the remote users. It therefore always holds at least one tile.
    order_ = {local_};
    share_->setVisible(!live_ && room_.isSharingScreen());
    if (!live_ && room_.isSharingScreen()) order_.append(share_);
    for (const QString& userId : room_.participantOrder()) {
        if (!participants.contains(userId) || live_) continue;
        MeetingVideoTile* tile = remote_.value(userId);
        if (tile == nullptr) {
            tile = new MeetingVideoTile(this);
            // Connected before the tile is shown, or the id reported on showing would be missed.
            // The user id is captured by value because the loop's reference does not outlive this
            // call.
            connect(tile->view(), &rtc::RtcVideoView::viewIdReady, this,
                    [this, userId](qint64 id) { room_.setRemoteViewId(id, userId); });
            tile->setOverlay(buildOverlay(tile, userId));
            tile->setActionsEnabled(true);
            // The returned task is dropped on purpose: a QCoro task starts at once and runs on
            // without its handle. The sheet function takes its own copy of the id for that reason.
            connect(tile, &MeetingVideoTile::actionsRequested, this,
                    [this, userId] { openTileSheet(userId); });
            // Registered before it is shown, so a nested rebuild finds this tile instead of
            // creating a second one for the same user. The list of fresh tiles holds guarded
            // pointers because that nested rebuild may also delete one.
            remote_.insert(userId, tile);
            fresh.append(tile);
        }
        order_.append(tile);
    }
    refreshNames();
    placeTiles();
    // Shown last: a shown view reports its id to the room, which changes the
    // participants and comes back here.
    for (const QPointer<MeetingVideoTile>& tile : std::as_const(fresh))
        if (tile) tile->show();
}

void MeetingVideoGrid::setLive(bool live) {
    live_ = live;
    rebuild();
}

// Whether an overlay has the host's microphone button is decided when it is built, so every
// existing overlay is replaced after the new role is stored. The meeting id is read at the click
// and would not need this.
void MeetingVideoGrid::setHost(bool isHost, const QString& meetingId) {
    isHost_ = isHost;
    meetingId_ = meetingId;
    for (MeetingVideoTile* tile : std::as_const(remote_)) {
        const QString userId = remote_.key(tile);
        delete tile->overlay();
        tile->setOverlay(buildOverlay(tile, userId));
    }
}

QWidget* MeetingVideoGrid::buildOverlay(MeetingVideoTile* tile, const QString& userId) {
    auto* overlay = new QWidget(tile);
    overlay->setObjectName(QStringLiteral("tileOverlay"));
    overlay->setAttribute(Qt::WA_StyledBackground);
    overlay->setStyleSheet(QStringLiteral("#tileOverlay{background:rgba(0,0,0,0.55);}"));
    auto* column = new QVBoxLayout(overlay);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(4);
    auto* name = new QLabel(overlay);
    name->setObjectName(QStringLiteral("overlayName"));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("color:white;font-weight:600;background:transparent;"));
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto chip = [overlay](const QString& objectName) {
        auto* b = new QPushButton(overlay);
        b->setObjectName(objectName);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    auto paint = [](QPushButton* b, const QString& label, const QString& tint) {
        b->setText(label);
        b->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border-radius:12px;"
                                        "padding:4px 10px;}")
                             .arg(tint));
    };
    QPushButton* mic = nullptr;
    if (isHost_) {
        mic = chip(QStringLiteral("hostMic"));
        column->addWidget(mic, 0, Qt::AlignHCenter);
        connect(mic, &QPushButton::clicked, this, [this, userId] {
            // The state is looked up at the click rather than captured, so the button reverses
            // what the service currently holds.
            const bool muted = MuteControlService::instance().mutedUserIds().contains(userId);
            MuteControlService::instance().sendMuteControl(
                meetingId_, muted ? MuteAction::unmuteUser : MuteAction::muteUser, userId);
        });
    }
    QPushButton* listen = chip(QStringLiteral("listen"));
    column->addWidget(listen, 0, Qt::AlignHCenter);
    connect(listen, &QPushButton::clicked, this, [this, userId] {
        room_.muteRemoteAudioLocally(userId, !room_.locallyMutedUsers().contains(userId));
    });
    // The captured label and buttons are children of the overlay, and the connections below use
    // the overlay as their context. They end when it is deleted, so this never runs on deleted
    // widgets. The microphone pointer is null for anyone but the host.
    auto refresh = [this, userId, name, mic, listen, paint] {
        name->setText(room_.displayNameOf(userId));
        if (mic) {
            const bool muted = MuteControlService::instance().mutedUserIds().contains(userId);
            paint(mic, muted ? QStringLiteral("解禁麦克风") : QStringLiteral("关闭麦克风"),
                  muted ? QStringLiteral("rgba(34,197,94,0.85)")
                        : QStringLiteral("rgba(239,68,68,0.85)"));
        }
        const bool deaf = room_.locallyMutedUsers().contains(userId);
        paint(listen, deaf ? QStringLiteral("恢复听 TA") : QStringLiteral("不听 TA 说话"),
              deaf ? QStringLiteral("rgba(34,197,94,0.85)")
                   : QStringLiteral("rgba(249,115,22,0.85)"));
    };
    refresh();
    connect(&MuteControlService::instance(), &MuteControlService::mutedUserIdsChanged, overlay,
            refresh);
    connect(&room_, &MeetingTRTC::locallyMutedUsersChanged, overlay, refresh);
    connect(&room_, &MeetingTRTC::displayNamesChanged, overlay, refresh);
    return overlay;
}

QCoro::Task<void> MeetingVideoGrid::openTileSheet(QString userId) {
    // The grid can be destroyed while the sheet is open, so it is guarded here and checked after
    // the wait before any member is touched.
    const QPointer<MeetingVideoGrid> self(this);
    // Role, meeting and both mute states are fixed before the wait, so the choice does what its
    // label said. If the sheet offered to mute and the user gets muted meanwhile, choosing it
    // still sends a mute, not an unmute.
    const bool host = isHost_;
    const QString meetingId = meetingId_;
    const bool muted = MuteControlService::instance().mutedUserIds().contains(userId);
    const bool deaf = room_.locallyMutedUsers().contains(userId);
    QStringList actions;
    QList<int> destructive;
    if (host) {
        if (!muted) destructive << 0;
        actions << (muted ? QString::fromUtf8("解禁麦克风") : QString::fromUtf8("关闭麦克风"));
    }
    actions << (deaf ? QString::fromUtf8("恢复听 TA") : QString::fromUtf8("不听 TA 说话"));
    const QString title = room_.displayNameOf(userId);
    const int chosen = co_await MeetingActionSheet::open(this, title, actions, destructive);
    if (!self || chosen < 0) co_return;
    const QString label = actions.value(chosen);
    // Index 0 is the microphone action only for the host. The host's listen action is index 1,
    // while for others it is index 0 and falls to the branch below. An index past the list yields
    // an empty label and does nothing.
    if (host && chosen == 0) {
        MuteControlService::instance().sendMuteControl(
            meetingId, muted ? MuteAction::unmuteUser : MuteAction::muteUser, userId);
    } else if (!label.isEmpty()) {
        self->room_.muteRemoteAudioLocally(userId, !deaf);
    }
}

void MeetingVideoGrid::refreshNames() {
    const auto& participants = room_.participants();
    for (auto it = remote_.cbegin(); it != remote_.cend(); ++it) {
        // A user missing from the map yields a default entry without video, so the placeholder is
        // shown.
        const bool video = participants.value(it.key()).hasVideo;
        it.value()->setPlaceholder(!video, meetingTileName(room_.displayNames(), it.key()));
    }
}

void MeetingVideoGrid::placeTiles() {
    const int n = static_cast<int>(order_.size());
    // In live mode the local tile takes the whole area and the grid arithmetic is skipped,
    // whatever the aspect for its count would be.
    if (live_) {
        columns_ = 1;
        local_->setGeometry(rect());
        return;
    }
    columns_ = meetingGridColumns(deviceClassOf(this), n);
    // Before the first layout there is no width to share out. The column count is already stored,
    // and resizeEvent places the tiles once a size arrives.
    if (width() <= 0) return;
    // Whole-pixel division leaves any remainder at the right edge: 1000 pixels in 3 columns give
    // cells of 333 and 1 spare pixel. On desktop at 900 pixels, 4 tiles give 3 columns of 300 by
    // 300 cells, and the fourth tile, index 3, starts the second row at 0, 300.
    const int cellWidth = width() / columns_;
    const int cellHeight = static_cast<int>(std::lround(cellWidth / meetingTileAspect(n)));
    for (int i = 0; i < n; ++i) {
        const int row = i / columns_;
        const int col = i % columns_;
        order_[i]->setGeometry(col * cellWidth, row * cellHeight, cellWidth, cellHeight);
    }
}

void MeetingVideoGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTiles();
}

}  // namespace zelvora::meetings
