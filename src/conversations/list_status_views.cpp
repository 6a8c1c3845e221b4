/*
 * Paints the chat list's status strips, its loading skeleton and its empty state by hand, in
 * scaled sizes. The connection and syncing strips translate their state into showText or hideStrip
 * of a common base, which sets text, height, visibility and the repaint timer together. The
 * skeleton and the empty state lay themselves out afresh on each paint.
 */
#include "conversations/list_status_views.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "conversations/list_glyphs.h"
#include "ui/icons/icon_set.h"
#include "ui/tokens.h"

namespace zelvora::conversations {
namespace {
const QColor kStripBackground{0xF6, 0xF8, 0xFA};
const QColor kStripText{0x5F, 0x68, 0x6F};
const QColor kMark{0x99, 0x97, 0xA5};
const QColor kBase{0xEE, 0xEE, 0xEE};
const QColor kHighlight{0xF8, 0xF8, 0xF8};
const QColor kListStatusViewsDivider{0xD9, 0xD9, 0xD9};

}  // namespace

// --- strips -----------------------------------------------------------------------------------

StatusStrip::StatusStrip(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The timer merely asks for repaints, about 30 a second. The spinner's angle comes from
    // clock_, so late ticks do not slow it down.
    spin_ = new QTimer(this);
    spin_->setInterval(33);
    connect(spin_, &QTimer::timeout, this, [this] { update(); });
    clock_.start();
    // Needs spin_ to exist, since it stops the timer; the strip starts hidden.
    hideStrip();
}

QSize StatusStrip::sizeHint() const {
    return {100, text_.isEmpty() ? 0 : int(std::lround(scaledHeight(32)))};
}

void StatusStrip::showText(const QString& text, bool spinning) {
    // Set before the height, because sizeHint() gives 0 while the text is empty.
    text_ = text;
    spinning_ = spinning;
    setAccessibleName(text);
    setFixedHeight(sizeHint().height());
    setVisible(true);
    if (spinning)
        spin_->start();
    else
        spin_->stop();
    update();
}

void StatusStrip::hideStrip() {
    text_.clear();
    spinning_ = false;
    spin_->stop();
    setFixedHeight(0);
    setVisible(false);
}

void StatusStrip::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kStripBackground);
    const QFont font = textStyle24().font();
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text_);
    const double icon = scaledSquare(14);
    const double gap = scaledWidth(6);
    // Centres icon, gap and text as one block: widths 14, 6 and 80 in a strip 300 wide give left =
    // 100.
    const double left = (width() - icon - gap - textWidth) / 2;
    const QRectF box(left, (height() - icon) / 2, icon, icon);
    // One turn a second: at 2750 ms the phase is 0.75.
    if (spinning_)
        paintActivityIndicator(p, box.center(), icon / 2, (clock_.elapsed() % 1000) / 1000.0,
                               kMark);
    else
        ui::paintIcon(p, box, ui::glyph::networkDown, kMark);
    p.setFont(font);
    p.setPen(kStripText);
    // The 2 extra units of width keep rounding from clipping the end of the text.
    p.drawText(QRectF(left + icon + gap, 0, textWidth + 2, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text_);
}

ConnectionStatusStrip::ConnectionStatusStrip(QWidget* parent) : StatusStrip(parent) {
    setObjectName(QStringLiteral("ConnectionStatusStrip"));
}

void ConnectionStatusStrip::setStatus(WsStatus status) {
    switch (status) {
        case WsStatus::connected:
            hideStrip();
            break;
        case WsStatus::connecting:
            showText(QStringLiteral("连接中..."), true);
            break;
        case WsStatus::disconnected:
            showText(QStringLiteral("连接已断开"), false);
            break;
    }
}

SyncingStrip::SyncingStrip(QWidget* parent) : StatusStrip(parent) {
    setObjectName(QStringLiteral("SyncingStrip"));
}

void SyncingStrip::setState(bool syncing, bool loading) {
    // Loading takes precedence, so a sync during loading shows no strip.
    if (syncing && !loading)
        showText(QStringLiteral("收取中..."), true);
    else
        hideStrip();
}

// --- skeleton --------------------------------------------------------------------------------

ConversationListSkeleton::ConversationListSkeleton(QWidget* parent) : ui::ShimmerWidget(parent) {
    setObjectName(QStringLiteral("ConversationListSkeleton"));
    setAccessibleName(QStringLiteral("加载中..."));
    setShimmerColours(kBase, kHighlight);
}

void ConversationListSkeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const double rowHeight = scaledHeight(57);
    p.setPen(Qt::NoPen);
    p.setBrush(shimmerBrush());
    const double inset = scaledWidth(16);
    const double avatar = scaledSquare(44);
    // At least 1, so that a small scale does not thin the divider below one unit.
    const double line = std::max(1.0, scaledHeight(0.5));
    for (int i = 0; i < kRows; ++i) {
        const double top = i * rowHeight;
        // The divider is taken off first, so the avatar and bars are centred in the area above it.
        const double content = rowHeight - line;
        p.drawEllipse(QRectF(inset, top + (content - avatar) / 2, avatar, avatar));
        // At scale 1 the bars take 14 + 6 + 12 = 32 of a content height of 56, so barTop is 12
        // below the row's top; the second bar starts 20 down, past the first bar and the gap.
        const double bars = scaledHeight(14) + scaledHeight(6) + scaledHeight(12);
        const double barTop = top + (content - bars) / 2;
        const double left = scaledWidth(72);
        p.drawRoundedRect(QRectF(left, barTop, scaledWidth(100), scaledHeight(14)), scaledSquare(4), scaledSquare(4));
        p.drawRoundedRect(
            QRectF(left, barTop + scaledHeight(20), scaledWidth(180), scaledHeight(12)), scaledSquare(4),
            scaledSquare(4));
        // fillRect takes its own colour, so the divider does not shimmer.
        p.fillRect(QRectF(scaledWidth(72), top + content, width() - scaledWidth(72), line),
                   kListStatusViewsDivider);
    }
}

// --- empty state -----------------------------------------------------------------------------

ConversationListEmptyState::ConversationListEmptyState(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ConversationListEmptyState"));
    // The texts are painted rather than held by labels, so assistive tools get them through these
    // properties.
    setAccessibleName(QStringLiteral("暂无消息"));
    setAccessibleDescription(QStringLiteral("快去添加好友聊天吧"));
}

void ConversationListEmptyState::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const double circle = scaledSquare(72);
    const QFont title = textStyle30().font();
    const QFont hint = textStyle24().font();
    const double titleHeight = QFontMetricsF(title).height();
    const double hintHeight = QFontMetricsF(hint).height();
    // Summed before drawing so that the whole stack can be centred; top then moves down it. With
    // text heights 20 and 16 at scale 1, the block is 72 + 20 + 20 + 6 + 16 = 134, and a widget
    // height of 334 puts the disc at 100.
    const double block = circle + scaledHeight(20) + titleHeight + scaledHeight(6) + hintHeight;
    double top = (height() - block) / 2;
    const QRectF disc((width() - circle) / 2, top, circle, circle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF6, 0xF8, 0xFA));
    p.drawEllipse(disc);
    const double glyph = scaledSquare(32);
    ui::paintIcon(
        p, QRectF(disc.center().x() - glyph / 2, disc.center().y() - glyph / 2, glyph, glyph),
        ui::glyph::chat, kMark);
    top = disc.bottom() + scaledHeight(20);
    p.setFont(title);
    p.setPen(QColor(0x5F, 0x68, 0x6F));
    p.drawText(QRectF(0, top, width(), titleHeight), Qt::AlignCenter, QStringLiteral("暂无消息"));
    top += titleHeight + scaledHeight(6);
    p.setFont(hint);
    p.setPen(kMark);
    p.drawText(QRectF(0, top, width(), hintHeight), Qt::AlignCenter,
               QStringLiteral("快去添加好友聊天吧"));
}

}  // namespace zelvora::conversations
