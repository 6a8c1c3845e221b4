/*
 * Builds and runs the full meeting page: header, stage and bottom bar, together with the button
 * widgets and the "更多" sheet they use. Clicks act on the room or the session, while signals from
 * those two update micOn_ and cameraOn_ and then call a refresh method, which finds its button by
 * label and sets its look. The content is built once, in the constructor, from the current
 * meeting, and the first show starts the session. A live viewer who is not the creator gets a
 * waiting card and a shorter bar instead of the video grid.
 */
#include "meetings/meeting_page.h"

#include <QAccessibleActionInterface>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "calls/call_enums.h"
#include "calls/device_picker.h"
#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_room_services.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "meetings/meeting_video_grid.h"
#include "meetings/network_notice_banner.h"
#include "meetings/stage_placer.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/presentation.h"

namespace zelvora::meetings {

// Turns a quality number into the text, the count of lit bars (0 to 3) and the colour shared by
// the header icon and its popup. "bad" and "vBad" differ only in text. "down" and "unknown" both
// light no bar; refreshNetwork draws a cross for the first.
MeetingNetworkRow meetingNetworkRow(int level) {
    const QColor green(0x22, 0xC5, 0x5E);
    const QColor amber(0xF5, 0x9E, 0x0B);
    const QColor red(0xEF, 0x44, 0x44);
    switch (networkQualityFromNumber(level)) {
        case NetworkQualityLevel::excellent:
        case NetworkQualityLevel::good:
            return {QStringLiteral("网络良好"), 3, green};
        case NetworkQualityLevel::poor:
            return {QStringLiteral("网络一般"), 2, amber};
        case NetworkQualityLevel::bad:
            return {QStringLiteral("网络较差"), 1, red};
        case NetworkQualityLevel::vBad:
            return {QStringLiteral("网络很差"), 1, red};
        case NetworkQualityLevel::down:
            return {QStringLiteral("网络断开"), 0, red};
        case NetworkQualityLevel::unknown:
            break;
    }
    return {QStringLiteral("检测中"), 0, QColor(0x9C, 0xA3, 0xAF)};
}

// --- bottom-bar button ------------------------------------------------------------------

MeetingBarButton::MeetingBarButton(const QString& icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    ui::installAccessibleControls();
    // barButton() finds a button by this text, so the label is also its key: changing one here
    // means changing it in the refresh methods too.
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
}

void MeetingBarButton::setIcon(const QString& icon) {
    icon_ = icon;
    update();
}

namespace {

// Zero gives an empty description, so a screen reader stops announcing messages once they are
// read.
QString unreadDescription(int count) {
    return count > 0 ? QStringLiteral("%1 条未读消息").arg(count) : QString();
}

// A red dot with the count, at the top right of `circle`.
void paintBadge(QPainter& p, const QRectF& circle, int count) {
    if (count <= 0) return;
    // 100 is drawn as "99+", though the accessible description keeps the full number.
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    // One digit 6 wide gives 14, raised to 16, so the badge is a circle; a text 20 wide gives a
    // pill of 28.
    const double w = qMax(16.0, QFontMetricsF(f).horizontalAdvance(text) + 8);
    // The badge's centre stays 2 left of the circle's right edge whatever its width, so a growing
    // count spreads to both sides.
    const QRectF dot(circle.right() - w / 2 - 2, circle.top() - 2, w, 16);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEF, 0x44, 0x44));
    p.drawRoundedRect(dot, 8, 8);
    p.setPen(Qt::white);
    p.setFont(f);
    p.drawText(dot, Qt::AlignCenter, text);
    p.restore();
}

// What both meeting buttons answer assistive technology: a switch toggles,
// anything presses, and either goes the way of a click.
QStringList buttonActions(bool toggle) {
    if (toggle)
        return {QAccessibleActionInterface::toggleAction(),
                QAccessibleActionInterface::pressAction()};
    return {QAccessibleActionInterface::pressAction()};
}

}  // namespace

void MeetingBarButton::setBadge(int count) {
    if (badge_ == count) return;
    badge_ = count;
    setAccessibleDescription(unreadDescription(count));
    update();
}

// Asked anew each time because setCheckable is called after construction; the microphone, camera
// and share buttons become check boxes this way.
QAccessible::Role MeetingBarButton::accessibleRole() const {
    return isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
}

void MeetingBarButton::addAccessibleState(QAccessible::State& state) const {
    if (!isCheckable()) return;
    state.checkable = true;
    state.checked = isChecked();
}

QStringList MeetingBarButton::accessibleActionNames() const {
    return buttonActions(isCheckable());
}

void MeetingBarButton::doAccessibleAction(const QString& name) {
    // The owner decides what a press does; the checked state follows it.
    if (isEnabled() && accessibleActionNames().contains(name)) click();
}

// A click on a checkable button flips its checked state before clicked is emitted. Setting it here
// brings it back in line with what the owner decided, while painting goes by active_ alone.
void MeetingBarButton::setActive(bool active) {
    active_ = active;
    if (isCheckable()) setChecked(active);
    update();
}

// QAbstractButton presses on Space; this adds Return and Enter. Repeats of a held key are
// swallowed, or a switch would flip back and forth.
void MeetingBarButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MeetingBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = qMin(width(), 48);
    const QRectF circle((width() - d) / 2.0, 0, d, d);
    // A colour set by the owner wins over the active state, so the leave button stays red.
    // Otherwise an active button is white with black ink, and an inactive one is faint white with
    // white ink.
    const QColor fill = fill_ ? *fill_ : active_ ? QColor(Qt::white) : QColor(255, 255, 255, 31);
    const QColor ink = iconColor_ ? *iconColor_ : active_ ? QColor(Qt::black) : QColor(Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    p.setPen(ink);
    const QFont labelFont = font();
    // Copied from the label font so that only the size differs; the label font is put back before
    // the text below the circle is drawn.
    QFont iconFont = labelFont;
    iconFont.setPixelSize(20);
    p.setFont(iconFont);
    p.drawText(circle, Qt::AlignCenter, icon_);
    p.setFont(labelFont);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x60, 0xA5, 0xFA), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    p.setPen(QColor(0xD1, 0xD5, 0xDB));
    p.drawText(QRectF(0, d + 4, width(), height() - d - 4), Qt::AlignHCenter | Qt::AlignTop,
               text());
    // Drawn last so that it covers the circle and the focus ring.
    paintBadge(p, circle, badge_);
}

// --- "更多" sheet -------------------------------------------------------------------------

MeetingSheetButton::MeetingSheetButton(const QString& icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    ui::installAccessibleControls();
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    resize(kWidth, kHeight);
}

void MeetingSheetButton::setBadge(int count) {
    if (badge_ == count) return;
    badge_ = count;
    setAccessibleDescription(unreadDescription(count));
    update();
}

QStringList MeetingSheetButton::accessibleActionNames() const {
    // A sheet button runs an action and holds no on or off state, so it offers a press only.
    return buttonActions(false);
}

void MeetingSheetButton::doAccessibleAction(const QString& name) {
    if (isEnabled() && accessibleActionNames().contains(name)) click();
}

void MeetingSheetButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF badge((width() - 52) / 2.0, 4, 52, 52);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? QColor(255, 255, 255, 46) : QColor(255, 255, 255, 26));
    p.drawEllipse(badge);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x60, 0xA5, 0xFA), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(badge.adjusted(1, 1, -1, -1));
    }
    p.setPen(QColor(0xE5, 0xE7, 0xEB));
    const QFont labelFont = font();
    QFont iconFont = labelFont;
    iconFont.setPixelSize(22);
    p.setFont(iconFont);
    p.drawText(badge, Qt::AlignCenter, icon_);
    p.setFont(labelFont);
    p.setPen(QColor(0xD1, 0xD5, 0xDB));
    p.drawText(QRectF(0, badge.bottom() + 6, width(), height() - badge.bottom() - 6),
               Qt::AlignHCenter | Qt::AlignTop, text());
    paintBadge(p, badge, badge_);
}

void MeetingSheetButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!event->isAutoRepeat()) click();
            return;
        // Ignoring the event passes it to the parent sheet's keyPressEvent. The base class would
        // otherwise use the arrows to move the focus by its own rules.
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            event->ignore();  // the sheet moves along its grid
            return;
        default:
            QAbstractButton::keyPressEvent(event);
    }
}

namespace {
constexpr int kMoreSheetMaxWidth = 560;
constexpr int kMoreSheetPadding = 16;
// Leaves room above the first row for the grab handle, which paintEvent draws from y 10 to 14.
constexpr int kMoreSheetTop = 28;
constexpr int kMoreSheetGap = 8;
}  // namespace

// Makes one button per item, in the same order, so index i refers to the same entry in items_ and
// buttons_. The items must not be reordered afterwards, as the click handlers look them up by that
// index.
MeetingMoreSheet::MeetingMoreSheet(QList<MeetingSheetItem> items, QWidget* parent)
    : QWidget(parent), items_(std::move(items)) {
    setObjectName(QStringLiteral("meetingMoreSheet"));
    setAccessibleName(QStringLiteral("更多"));
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new MeetingSheetButton(items_[i].icon, items_[i].label, this);
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            // The sheet goes first, so what the action opens comes on top.
            const std::function<void()> action = items_[i].action;
            // The action was copied to a local first, because closing the layer may take the sheet
            // and its items_ with it. Without a layer the action still runs.
            if (auto* layer = ui::ModalLayer::of(this)) layer->close();
            if (action) action();
        });
        buttons_.append(button);
    }
    placeButtons();
}

// The sheet may be wider than its card: at a width of 800 the card is 560 wide and starts at x
// 120, while at 400 it fills the sheet.
QRect MeetingMoreSheet::cardRect() const {
    const int w = qMin(width(), kMoreSheetMaxWidth);
    return QRect((width() - w) / 2, 0, w, height());
}

int MeetingMoreSheet::columnsFor(int width) const {
    const int inner = qMin(width, kMoreSheetMaxWidth) - 2 * kMoreSheetPadding;
    // n buttons need n widths and n - 1 gaps, so one gap is added to the space before dividing by
    // width plus gap. If kWidth were 72, a full card would give (528 + 8) / 80 = 6 columns.
    const int fit = (inner + kMoreSheetGap) / (MeetingSheetButton::kWidth + kMoreSheetGap);
    // No more columns than buttons, so a short list stays centred, and at least one, since
    // sizeHint and placeButtons divide by the result even for an empty or very narrow sheet.
    return qBound(1, fit, qMax(1, static_cast<int>(buttons_.size())));
}

int MeetingMoreSheet::columns() const {
    return columnsFor(width());
}

// The width follows the parent, or the card's maximum while the parent has none. The height
// depends on the columns that fit this width, not the sheet's present one.
QSize MeetingMoreSheet::sizeHint() const {
    const int w = parentWidget() && parentWidget()->width() > 0 ? parentWidget()->width()
                                                                : kMoreSheetMaxWidth;
    const int cols = columnsFor(w);
    // Rounds up: 7 buttons in 4 columns need (7 + 3) / 4 = 2 rows.
    const int rows = (static_cast<int>(buttons_.size()) + cols - 1) / cols;
    const int h =
        kMoreSheetTop + rows * (MeetingSheetButton::kHeight + kMoreSheetGap) + kMoreSheetPadding;
    return {w, h};
}

void MeetingMoreSheet::placeButtons() {
    const int cols = columns();
    const QRect card = cardRect();
    const int gridWidth = cols * MeetingSheetButton::kWidth + (cols - 1) * kMoreSheetGap;
    // The full grid is centred on the card, but a last row with fewer buttons starts at the left
    // edge of that grid.
    const int left = card.left() + (card.width() - gridWidth) / 2;
    for (int i = 0; i < buttons_.size(); ++i) {
        // With 4 columns, button 5 lands in row 1, column 1, counting from 0.
        const int row = i / cols;
        const int col = i % cols;
        buttons_[i]->setGeometry(
            left + col * (MeetingSheetButton::kWidth + kMoreSheetGap),
            kMoreSheetTop + row * (MeetingSheetButton::kHeight + kMoreSheetGap),
            MeetingSheetButton::kWidth, MeetingSheetButton::kHeight);
    }
}

void MeetingMoreSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width can change the number of columns, so the whole grid is laid out again.
    placeButtons();
}

void MeetingMoreSheet::keyPressEvent(QKeyEvent* event) {
    // Gives -1 when the focus is on no sheet button; the first arrow key then goes to button 0.
    const int at = static_cast<int>(buttons_.indexOf(
        qobject_cast<MeetingSheetButton*>(window() ? window()->focusWidget() : nullptr)));
    const int n = static_cast<int>(buttons_.size());
    int step = 0;
    switch (event->key()) {
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Right:
            step = 1;
            break;
        case Qt::Key_Up:
            // One row up or down is as many places in the list as there are columns.
            step = -columns();
            break;
        case Qt::Key_Down:
            step = columns();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // Accepted even when the focus cannot move, so an arrow key at the edge does not travel on to
    // the widgets behind the sheet.
    event->accept();
    if (n == 0) return;
    const int to = at < 0 ? 0 : at + step;
    // A target outside the list leaves the focus where it is. With 7 buttons in 4 columns, Down
    // goes from 2 to 6, but from 3 it would reach 7 and does nothing; Right from 3 goes on to 4 in
    // the next row.
    if (to >= 0 && to < n) buttons_[to]->setFocus(Qt::TabFocusReason);
}

void MeetingMoreSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    QPainterPath path;
    path.addRoundedRect(card.adjusted(0, 0, 0, 20), 20, 20);  // only the top corners show
    // The path reaches 20 below the card; the clip cuts that part off, with its rounded bottom
    // corners and bottom outline.
    p.setClipRect(card);
    p.fillPath(path, QColor(0x1C, 0x1C, 0x28));
    p.setPen(QPen(QColor(255, 255, 255, 20), 1));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(QRectF(card.center().x() - 18, 10, 36, 4), 2, 2);
}

// --- page -------------------------------------------------------------------------------

MeetingPage::MeetingPage(QWidget* parent)
    : MeetingPage(MeetingState::instance(), MeetingTRTC::instance(), MeetingSession::instance(),
                  parent) {}

MeetingPage::MeetingPage(MeetingState& state, MeetingTRTC& room, MeetingSession& session,
                         QWidget* parent)
    : QWidget(parent),
      state_(state),
      room_(room),
      session_(session),
      // The switches show the room (a restored page finds it muted, say).
      micOn_(!room.micMuted()),
      cameraOn_(room.cameraOn()) {
    setObjectName(QStringLiteral("meetingPage"));
    // The room can change without a click on this page, so its signals set the fields too. These
    // handlers only change what the switch shows and never call back into the room.
    connect(&room_, &MeetingTRTC::micMutedChanged, this, [this](bool muted) {
        micOn_ = !muted;
        refreshMic();
    });
    connect(&room_, &MeetingTRTC::cameraOnChanged, this, [this](bool on) {
        cameraOn_ = on;
        refreshCamera();
    });
    // The session's requests move the switch alone; nothing is toggled in the room here.
    connect(&session_, &MeetingSession::micSwitchRequested, this, [this](bool on) {
        micOn_ = on;
        refreshMic();
    });
    connect(&session_, &MeetingSession::cameraSwitchRequested, this, [this](bool on) {
        cameraOn_ = on;
        refreshCamera();
    });
    connect(&session_, &MeetingSession::closeRequested, this, [this] {
        // The page leaves the navigator it was pushed on (the root one, where
        // the floating controller opens it), else it closes as sub-pages do.
        if (Navigator* nav = Navigator::of(this); nav && nav->remove(this)) return;
        closePage(this);
    });
    // Comes last because building reads micOn_ and cameraOn_. The refresh methods called by the
    // signals above do nothing until the bar exists.
    build();
}

void MeetingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A page can be shown again and again, but started_ lets the session start only once. Without
    // a current meeting the flag stays false, so a later show tries again.
    if (started_ || !state_.currentMeeting()) return;
    started_ = true;
    session_.start();
}

void MeetingPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0x12, 0x12, 0x1C));
    gradient.setColorAt(1, QColor(0x08, 0x08, 0x0E));
    p.fillRect(rect(), gradient);
}

// Returns null when the bar has no such button, as for a live viewer without microphone or camera;
// callers have to test for it.
MeetingBarButton* MeetingPage::barButton(const QString& label) const {
    for (MeetingBarButton* b : bar_)
        if (b->text() == label) return b;
    return nullptr;
}

void MeetingPage::build() {
    if (!state_.currentMeeting()) return;  // nothing to show, nothing to press
    const MeetingInfo& meeting = *state_.currentMeeting();
    // The creator of a live room gets the same page as a member of an ordinary meeting; only other
    // people in a live room count as audience.
    const bool liveAudience = meeting.isLive() && !meeting.isCreator;

    content_ = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(12, 8, 12, 16);
    column->setSpacing(8);
    column->addWidget(buildHeader());
    // The stretch factor gives the stage the height that the header and the bar leave over.
    column->addWidget(buildStage(liveAudience), 1);
    column->addWidget(buildBottomBar(liveAudience));
    addChatBadge();
    if (grid_) {
        // After the grid has placed its tiles for the same change.
        connect(&room_, &MeetingTRTC::participantsChanged, this, &MeetingPage::orderFocusChain);
        connect(&room_, &MeetingTRTC::isSharingScreenChanged, this, &MeetingPage::orderFocusChain);
        orderFocusChain();
    }
}

// Makes Tab run through the tiles in the grid's order and then through the bar in button order:
// tiles A and B give A, B, microphone, camera and so on. It runs again whenever participants or
// sharing change, since the tiles may be different ones then.
void MeetingPage::orderFocusChain() {
    if (!grid_ || bar_.isEmpty()) return;
    QWidget* last = nullptr;
    for (QWidget* tile : grid_->tiles()) {
        // A tile that does not take the focus by Tab is passed over, so the chain links the tiles
        // on either side of it.
        if (!(tile->focusPolicy() & Qt::TabFocus)) continue;
        if (last) QWidget::setTabOrder(last, tile);
        last = tile;
    }
    // With no tile to start from, the bar keeps the tab order it already has.
    if (!last) return;
    for (MeetingBarButton* button : std::as_const(bar_)) {
        QWidget::setTabOrder(last, button);
        last = button;
    }
}

// Relies on build() having checked that there is a current meeting. Each label or icon is filled
// once here and then kept up to date by a signal from the room or the state.
QWidget* MeetingPage::buildHeader() {
    const MeetingInfo& meeting = *state_.currentMeeting();
    auto* header = new QWidget(content_);
    header->setObjectName(QStringLiteral("meetingHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the background and border to the header itself; a bare rule would
    // also reach its child widgets.
    header->setStyleSheet(QStringLiteral(
        "#meetingHeader{background:rgba(20,20,30,0.72);border:1px solid rgba(255,255,255,0.08);"
        "border-radius:14px;}"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);

    auto* minimize = new QPushButton(QStringLiteral("—"), header);
    minimize->setAccessibleName(QStringLiteral("最小化"));
    minimize->setFixedSize(32, 32);
    minimize->setStyleSheet(QStringLiteral(
        "QPushButton{background:rgba(255,255,255,0.12);border-radius:16px;color:white;}"));
    connect(minimize, &QPushButton::clicked, this, [this] { session_.minimize(); });
    minimize_ = minimize;
    row->addWidget(minimize);

    auto* block = new QVBoxLayout;
    block->setSpacing(2);
    title_ = new QLabel(header);
    title_->setStyleSheet(QStringLiteral("color:white;font-weight:600;background:transparent;"));
    // The title is cut to 220 pixels with an ellipsis, and the tooltip keeps it in full.
    title_->setText(title_->fontMetrics().elidedText(meeting.title, Qt::ElideRight, 220));
    title_->setToolTip(meeting.title);
    sub_ = new QLabel(header);
    sub_->setStyleSheet(QStringLiteral("color:#9CA3AF;font-size:11px;background:transparent;"));
    block->addWidget(title_);
    block->addWidget(sub_);
    row->addLayout(block, 1);
    refreshSubLine();
    connect(&room_, &MeetingTRTC::memberIdsChanged, this, &MeetingPage::refreshSubLine);

    auto* network = new QPushButton(header);
    network->setFlat(true);
    network->setFixedSize(28, 24);
    network->setAccessibleName(QStringLiteral("网络状态"));
    network_ = network;
    connect(network, &QPushButton::clicked, this, [this] {
        // Read at the moment of the click, so an open popup keeps showing that level even if the
        // network changes.
        const MeetingNetworkRow r = meetingNetworkRow(room_.networkLevel());
        // A Qt::Popup window closes on a click outside it, and WA_DeleteOnClose then frees it, so
        // no pointer to it is kept.
        auto* popup = new QLabel(r.label, this, Qt::Popup);
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->setAlignment(Qt::AlignCenter);
        popup->setStyleSheet(QStringLiteral("background:#1F1F2B;border-radius:12px;padding:12px;"
                                            "color:%1;")
                                 .arg(r.color.name()));
        popup->adjustSize();
        // A popup is a window of its own and takes screen coordinates. Its size must be settled by
        // adjustSize first, because both the centring and the 16 pixels above the page's lower
        // edge depend on it.
        popup->move(
            mapToGlobal(QPoint((width() - popup->width()) / 2, height() - popup->height() - 16)));
        popup->show();
    });
    row->addWidget(network);
    refreshNetwork();
    connect(&room_, &MeetingTRTC::networkLevelChanged, this, &MeetingPage::refreshNetwork);

    duration_ = new QLabel(header);
    // Digits of one width, so the chip does not jitter every second.
    QFont tabular = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont shown = duration_->font();
    // A font's size is set in pixels or in points, and pixelSize() is -1 for the latter, so
    // whichever one the label uses is copied.
    if (shown.pixelSize() > 0)
        tabular.setPixelSize(shown.pixelSize());
    else
        tabular.setPointSizeF(shown.pointSizeF());
    duration_->setFont(tabular);
    duration_->setStyleSheet(QStringLiteral(
        "color:white;background:rgba(255,255,255,0.12);border-radius:8px;padding:2px 6px;"));
    row->addWidget(duration_);
    refreshDuration();
    connect(&state_, &MeetingState::elapsedSecondsChanged, this, &MeetingPage::refreshDuration);
    addLinkMicFeatures(row);
    return header;
}

QWidget* MeetingPage::buildStage(bool liveAudience) {
    auto* area = new QWidget(content_);
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    if (liveAudience) {
        auto* card = new QWidget(area);
        card->setObjectName(QStringLiteral("meetingWaiting"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(
            QStringLiteral("#meetingWaiting{background:#16161F;border-radius:16px;}"));
        auto* col = new QVBoxLayout(card);
        col->setAlignment(Qt::AlignCenter);
        auto* text = new QLabel(QStringLiteral("等待主播开始..."), card);
        text->setStyleSheet(QStringLiteral("color:#9CA3AF;background:transparent;"));
        waiting_ = new QLabel(card);
        waiting_->setStyleSheet(QStringLiteral("color:#D1D5DB;background:transparent;"));
        // Used for the first text and for each later change of members; the label is the
        // connection's context, so the updates end with it.
        auto online = [this] {
            waiting_->setText(QString::number(room_.memberIds().size()) +
                              QStringLiteral(" 人在线"));
        };
        online();
        connect(&room_, &MeetingTRTC::memberIdsChanged, waiting_, online);
        col->addWidget(text, 0, Qt::AlignHCenter);
        col->addWidget(waiting_, 0, Qt::AlignHCenter);
        stack->addWidget(card);
    } else {
        grid_ = new MeetingVideoGrid(room_, area);
        grid_->setHost(state_.currentMeeting()->isCreator, state_.currentMeeting()->id);
        grid_->setLive(state_.currentMeeting()->isLive());
        stack->addWidget(grid_);
    }
    auto* banner = new NetworkNoticeBanner(room_, area);
    // 8 from the stage's top and 12 from its sides, as wide as the stage allows.
    new StagePlacer(area, banner, [](const QWidget& stage, QWidget& notice) {
        // A stage 400 wide gives a notice of 376; the lower bound of 0 avoids a negative width on
        // a stage narrower than 24.
        notice.setGeometry(12, 8, std::max(0, stage.width() - 24), notice.sizeHint().height());
    });
    addMediaFeatures(area);
    addHandFeatures(area);
    addChatFeatures(area);
    return area;
}

QWidget* MeetingPage::buildBottomBar(bool liveAudience) {
    auto* bar = new QWidget(content_);
    bar->setObjectName(QStringLiteral("meetingBottomBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    const QColor red(0xEF, 0x44, 0x44);
    // Buttons enter bar_ and the layout in the same order, and orderFocusChain relies on that to
    // match the Tab order to what is seen.
    auto add = [&](const QString& icon, const QString& label) {
        auto* b = new MeetingBarButton(icon, label, bar);
        bar_.append(b);
        row->addWidget(b);
        return b;
    };
    if (!liveAudience) {
        MeetingBarButton* mic = add(QStringLiteral("🎤"), QStringLiteral("麦克风"));
        mic->setCheckable(true);
        connect(mic, &QAbstractButton::clicked, this, [this] {
            if (MuteControlService::instance().mutedByHost()) return;
            // The switch flips and the room goes with it.
            const bool on = !micOn_;
            // Toggles only when the room disagrees with the wanted state: to switch on, micMuted()
            // must still be true. If the room is already there, a toggle would do the opposite of
            // what was asked.
            if (room_.micMuted() == on) room_.toggleMute();
            // Set by hand as well, since no signal from the room can be counted on when nothing
            // was toggled.
            micOn_ = on;
            refreshMic();
        });
        connect(&MuteControlService::instance(), &MuteControlService::mutedByHostChanged, this,
                &MeetingPage::refreshMic);
        MeetingBarButton* camera = add(QStringLiteral("📷"), QStringLiteral("摄像头"));
        camera->setCheckable(true);
        connect(camera, &QAbstractButton::clicked, this, [this] {
            const bool on = !cameraOn_;
            // The same rule as for the microphone, but cameraOn() has the opposite sense, hence
            // the different comparison.
            if (room_.cameraOn() != on) room_.toggleCamera();
            cameraOn_ = on;
            refreshCamera();
        });
        MeetingBarButton* share = add(QStringLiteral("🖥"), QStringLiteral("共享"));
        share->setCheckable(true);
        connect(share, &QAbstractButton::clicked, this, [this] { toggleScreenShare(); });
        connect(&room_, &MeetingTRTC::isSharingScreenChanged, this, [this](bool sharing) {
            // A share that ended (here or by the engine) leaves the camera as the room holds it.
            if (!sharing) {
                cameraOn_ = room_.cameraOn();
                refreshCamera();
            }
            refreshShare();
        });
        MeetingBarButton* more = add(QStringLiteral("⋯"), QStringLiteral("更多"));
        connect(more, &QAbstractButton::clicked, this, [this] { openMoreSheet(); });
        // The buttons start without a state, so they are brought in line with the room now that
        // they are in bar_.
        refreshMic();
        refreshCamera();
        refreshShare();
    } else {
        MeetingBarButton* chat = add(QStringLiteral("💬"), QStringLiteral("聊天"));
        connect(chat, &QAbstractButton::clicked, this, [this] { openChatPanel(); });
        MeetingBarButton* linkMic = add(QStringLiteral("🎙"), QStringLiteral("连麦"));
        connect(linkMic, &QAbstractButton::clicked, this, [this] { openLinkMicSheet(); });
        MeetingBarButton* emoji = add(QStringLiteral("😀"), QStringLiteral("表情"));
        connect(emoji, &QAbstractButton::clicked, this, [this] { openEmojiPanel(); });
    }
    MeetingBarButton* out =
        add(QStringLiteral("✕"), liveAudience ? QStringLiteral("离开") : QStringLiteral("结束"));
    // A fixed fill and icon colour keep this button red with a white icon, whatever its active
    // state.
    out->setFill(red);
    out->setIconColor(QColor(Qt::white));
    connect(out, &QAbstractButton::clicked, this, [this] { session_.leave(this); });
    return bar;
}

// An ordinary meeting shows its code and the count, such as "123 • 👤 3 人"; a live room leaves out
// the code and shows "👤 3 在线".
void MeetingPage::refreshSubLine() {
    const MeetingInfo& meeting = *state_.currentMeeting();
    const QString count = QString::number(room_.memberIds().size()) +
                          (meeting.isLive() ? QStringLiteral(" 在线") : QStringLiteral(" 人"));
    const QString online = QStringLiteral("👤 ") + count;
    sub_->setText(meeting.isLive() ? online : meeting.code + QStringLiteral(" • ") + online);
}

void MeetingPage::refreshNetwork() {
    const int level = room_.networkLevel();
    const MeetingNetworkRow r = meetingNetworkRow(level);
    const bool down = networkQualityFromNumber(level) == NetworkQualityLevel::down;
    QPixmap pix(16, 12);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    if (down) {
        p.setPen(QPen(r.color, 2));
        p.drawLine(2, 2, 14, 10);
        p.drawLine(2, 10, 14, 2);
    } else {
        // The three bars stand at x 0, 6 and 12 with heights 4, 8 and 12 on a common base line.
        // For two lit bars, the first two take the colour and the tallest stays faint.
        for (int i = 0; i < 3; ++i) {
            const int h = 4 + i * 4;
            p.fillRect(i * 6, 12 - h, 4, h, i < r.bars ? r.color : QColor(255, 255, 255, 50));
        }
    }
    // The painter has to let go of the pixmap before the pixmap is copied into the icon.
    p.end();
    network_->setIcon(QIcon(pix));
    network_->setAccessibleDescription(r.label);
    network_->setToolTip(r.label);
}

void MeetingPage::refreshDuration() {
    duration_->setText(calls::formatCallDuration(state_.elapsedSeconds()));
}

void MeetingPage::refreshMic() {
    if (auto* b = barButton(QStringLiteral("麦克风"))) {
        // A mute by the host overrides the look but leaves micOn_ alone, so once it is lifted the
        // button shows the user's own setting again.
        const bool active = micOn_ && !MuteControlService::instance().mutedByHost();
        b->setActive(active);
        b->setIcon(active ? QStringLiteral("🎤") : QStringLiteral("🔇"));
    }
}

void MeetingPage::refreshCamera() {
    if (auto* b = barButton(QStringLiteral("摄像头"))) {
        b->setActive(cameraOn_);
        b->setIcon(cameraOn_ ? QStringLiteral("📷") : QStringLiteral("🚫"));
    }
}

void MeetingPage::refreshShare() {
    // Read from the room each time; unlike microphone and camera, sharing has no copy in the page
    // that could differ from it.
    if (auto* b = barButton(QStringLiteral("共享"))) b->setActive(room_.isSharingScreen());
}

void MeetingPage::openMoreSheet() {
    if (!state_.currentMeeting()) return;
    const bool live = state_.currentMeeting()->isLive();
    // The sheet's actions hold this guarded pointer instead of `this`, because the page can be
    // destroyed while the sheet is open.
    const QPointer<MeetingPage> self(this);
    // Each action runs only while the page it came from is still there.
    auto act = [self](void (MeetingPage::*method)()) {
        return [self, method] {
            if (self) (self.data()->*method)();
        };
    };
    QList<MeetingSheetItem> items;
    items.append({QStringLiteral("💬"), QStringLiteral("聊天"), act(&MeetingPage::openChatPanel)});
    // Written out because its target is the room and not a method of the page, which is what act()
    // takes.
    items.append({QStringLiteral("🔄"), QStringLiteral("翻转"), [self] {
                      if (self) self->room_.switchCamera();
                  }});
    items.append({QStringLiteral("😀"), QStringLiteral("表情"), act(&MeetingPage::openEmojiPanel)});
    items.append({QStringLiteral("✨"), QStringLiteral("美颜"), act(&MeetingPage::openBeautyPanel)});
    items.append({QStringLiteral("↗"), QStringLiteral("分享"), act(&MeetingPage::shareMeeting)});
    items.append(
        {QStringLiteral("👥"), QStringLiteral("参与者"), act(&MeetingPage::openParticipantsPanel)});
    if (live)
        items.append(
            {QStringLiteral("🎙"), QStringLiteral("连麦"), act(&MeetingPage::openLinkMicSheet)});
    items.append(
        {QStringLiteral("⚙"), QStringLiteral("设备"), act(&MeetingPage::openDevicePicker)});
    auto* sheet = new MeetingMoreSheet(std::move(items));
    for (MeetingSheetButton* b : sheet->buttons()) {
        // The chat button is found by its label, so this text must match the one in the list
        // above.
        if (b->text() != QStringLiteral("聊天")) continue;
        MeetingChatService& chat = MeetingChatService::instance();
        b->setBadge(chat.unreadCount());
        // The count is set once and then followed; with the button as context, the connection ends
        // when the sheet's buttons are deleted.
        connect(&chat, &MeetingChatService::unreadCountChanged, b, &MeetingSheetButton::setBadge);
    }
    // A page that goes (a forced leave) takes its sheet with it.
    connect(this, &QObject::destroyed, sheet, [sheet] {
        if (auto* layer = ui::ModalLayer::of(sheet)) layer->close();
    });
    auto shown = ui::showModalBottomSheet(this, sheet);
    // Focus on the first button lets the arrow keys work at once; it is set only if the sheet
    // really ended up in a layer.
    if (!sheet->buttons().isEmpty() && ui::ModalLayer::of(sheet))
        sheet->buttons().first()->setFocus(Qt::PopupFocusReason);
}

void MeetingPage::openDevicePicker() {
    // The picker stands above the control the sheet came from.
    QWidget* anchor = barButton(QStringLiteral("更多"));
    // A live viewer's bar has no "更多" button, and a hidden one gives no useful position, so the
    // page itself serves as the anchor.
    if (anchor == nullptr || !anchor->isVisible()) anchor = this;
    calls::showDevicePicker(anchor, room_.deviceSelection());
}

}  // namespace zelvora::meetings
