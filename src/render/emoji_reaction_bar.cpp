/*
 * Shows a row of emojis that a single widget paints and hit-tests itself, fading and scaling it in
 * and out. setShown flips visible_ at once and starts the animation, whose values feed t_.
 * Painting follows t_ while input checks visible_, so a bar on its way out is still drawn but
 * takes no taps. Mouse and keys both end in activateControl, and emojiRect is the one geometry
 * behind drawing, hit tests and control rects.
 */
#include "render/emoji_reaction_bar.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <cmath>

#include "render/render_metrics.h"
#include "ui/curves.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
QFont emojiFont() {
    return bodyFont(28);
}
double emojiSide() {
    return scaledWidth(6);
}
double padXInEmojiReactionBar() {
    return scaledWidth(12);
}
double padY() {
    return scaledHeight(8);
}
// Free space under the bar: it counts in the size hint, but paintEvent leaves it out of the
// rounded background.
double below() {
    return scaledHeight(8);
}
// The widest emoji sets the width of every cell, so the cells form an even grid and emojiRect can
// multiply by the index.
double cellWidth() {
    const QFontMetricsF fm(emojiFont());
    double w = 0;
    for (const QString& e : EmojiReactionBar::emojis()) w = std::max(w, fm.horizontalAdvance(e));
    return w + 2 * emojiSide();
}
double cellHeight() {
    return QFontMetricsF(emojiFont()).height();
}
}  // namespace

const QStringList& EmojiReactionBar::emojis() {
    // The position in this list is the control index used for focus, hit tests and activation.
    // U+FE0F asks for the colour form of the heart.
    static const QStringList list = {
        QStringLiteral("👍"), QStringLiteral("\u2764\uFE0F"),
        QStringLiteral("😂"), QStringLiteral("👏"),
        QStringLiteral("🎉"), QStringLiteral("🔥"),
    };
    return list;
}

EmojiReactionBar::EmojiReactionBar(QString meetingId, bool visible, std::function<void()> onClose,
                                   ReactionSender sendReaction, QWidget* parent)
    : QWidget(parent),
      meetingId_(std::move(meetingId)),
      visible_(visible),
      onClose_(std::move(onClose)),
      sendReaction_(std::move(sendReaction)) {
    setAttribute(Qt::WA_TranslucentBackground);
    exposePaintedControls(this);  // before anything makes Qt cache a plain interface
    setAccessibleName(QStringLiteral("表情回应"));
    anim_.setDuration(kAnimationMs);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toDouble();
        update();
    });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        // Lands exactly on 0 or 1, since sizeHint, dismissed and paintEvent compare t_ with 0.
        t_ = anim_.direction() == QAbstractAnimation::Forward ? 1.0 : 0.0;
        if (t_ <= 0) {
            // Back at its start: no drawing, no room, no input.
            setFocusPolicy(Qt::NoFocus);
            hide();
        }
        update();
    });
    setVisible(visible_);
    setFocusPolicy(visible_ ? Qt::StrongFocus : Qt::NoFocus);
    if (visible_) run(true);
}

// Keeps the full size while the exit animation runs and drops to nothing only after it, so the
// fading bar isn't squeezed.
QSize EmojiReactionBar::sizeHint() const {
    if (dismissed() && !visible_) return QSize(0, 0);
    const double w = 2 * padXInEmojiReactionBar() + emojis().size() * cellWidth();
    const double h = 2 * padY() + cellHeight() + below();
    return QSize(qCeil(w), qCeil(h));
}

// Centres the row across the widget and sets it against the bottom. With a padding of 12, cells 50
// wide and a widget 400 wide, the total is 324, so cell 0 starts at 38 + 12 = 50 and cell 1 at
// 100.
QRect EmojiReactionBar::emojiRect(int i) const {
    const QSize s = sizeHint();
    const double total = 2 * padXInEmojiReactionBar() + emojis().size() * cellWidth();
    const double x0 = (width() - total) / 2 + padXInEmojiReactionBar();
    const double top = height() - s.height() + padY();
    return QRectF(x0 + i * cellWidth(), top, cellWidth(), cellHeight()).toAlignedRect();
}

void EmojiReactionBar::run(bool forward) {
    anim_.stop();
    anim_.setDirection(forward ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    // Reversing mid-way continues from where the bar is.
    anim_.setCurrentTime(qRound(t_ * kAnimationMs));
    anim_.start();
}

// Hiding only starts the exit here; hide() waits for the animation's finished handler, or nothing
// would be seen of the fade.
void EmojiReactionBar::setShown(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) {
        show();
        setFocusPolicy(Qt::StrongFocus);
        updateGeometry();
    }
    run(visible);
}

// Ignores an index outside the list, such as the initial focused_ of -1, and any call once the bar
// is being dismissed. Either callback may be empty.
void EmojiReactionBar::activateControl(int index) {
    if (index < 0 || index >= emojis().size() || !visible_) return;
    if (sendReaction_) sendReaction_(meetingId_, emojis().at(index));
    if (onClose_) onClose_();
}

void EmojiReactionBar::paintEvent(QPaintEvent*) {
    if (t_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double eased = ui::easeOutCubic().valueForProgress(t_);
    const double scale = std::lerp(0.8, 1.0, eased);
    p.setOpacity(eased);
    const QSize s = sizeHint();
    const QRectF bar((width() - (s.width())) / 2.0, height() - s.height(), s.width(),
                     s.height() - below());
    // Scaled around its bottom centre.
    const QPointF origin(bar.center().x(), bar.bottom());
    p.translate(origin);
    p.scale(scale, scale);
    p.translate(-origin);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, qRound(255 * 0.7)));
    p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    p.setFont(emojiFont());
    p.setPen(Qt::white);
    for (int i = 0; i < emojis().size(); ++i) {
        const QRect r = emojiRect(i);
        p.drawText(r, Qt::AlignCenter, emojis().at(i));
        // The brush is cleared so that the ring doesn't fill over the emoji, and the pen goes back
        // to white for the next one.
        if (hasFocus() && focused_ == i) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(0x58, 0xA6, 0xFF), 2));
            p.drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 6, 6);
            p.setPen(Qt::white);
        }
    }
}

void EmojiReactionBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !visible_) return;
    for (int i = 0; i < emojis().size(); ++i) {
        if (emojiRect(i).contains(e->position().toPoint())) {
            activateControl(i);
            return;
        }
    }
}

void EmojiReactionBar::moveFocus(int index) {
    focused_ = index;
    notifyControlFocus(this, index);
    update();
}

// Tab walks through the emojis first and leaves the widget only past an end: from the last of six,
// target 6 is out of range and the base class moves the focus on.
bool EmojiReactionBar::focusNextPrevChild(bool next) {
    const int n = static_cast<int>(emojis().size());
    const int target = focused_ + (next ? 1 : -1);
    if (hasFocus() && target >= 0 && target < n) {
        moveFocus(target);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

// Tab enters at the first emoji and Shift+Tab at the last; focus gained in another way keeps the
// earlier emoji if there was one.
void EmojiReactionBar::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    if (e->reason() == Qt::BacktabFocusReason)
        moveFocus(static_cast<int>(emojis().size()) - 1);
    else if (focused_ < 0 || e->reason() == Qt::TabFocusReason)
        moveFocus(0);
}

// focused_ is kept; the ring goes because paintEvent also asks for hasFocus().
void EmojiReactionBar::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

void EmojiReactionBar::keyPressEvent(QKeyEvent* e) {
    const int n = static_cast<int>(emojis().size());
    switch (e->key()) {
        case Qt::Key_Left:
            moveFocus(std::max(0, focused_ - 1));
            return;
        case Qt::Key_Right:
            moveFocus(std::min(n - 1, focused_ + 1));
            return;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            activateControl(focused_);
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

}  // namespace zelvora::render
