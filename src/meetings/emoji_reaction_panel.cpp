/*
 * Draws a row of emoji buttons on a pill that grows and fades in and out, and sends the emoji that
 * is clicked. setShown runs the animation, each tick of which goes through apply; that sets
 * progress_, from which the button positions, their opacity and the painted pill all follow. The
 * buttons leave the arrow keys and Escape to the panel, which moves the focus or runs the close
 * action.
 */
#include "meetings/emoji_reaction_panel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

#include "meetings/meeting_emoji_service.h"
#include "ui/accessibility.h"
#include "ui/curves.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::meetings {
namespace {

constexpr double kReactionPillPadY = 6;
constexpr double kReactionPillPadX = 8;

// Rounds to whole pixels and never goes below 1, because Qt accepts only a pixel size above zero.
QFont reactionEmojiFont(double px) {
    QFont f = TextStyle{14}.font();
    f.setPixelSize(std::max(1, int(std::lround(px))));
    return f;
}

}  // namespace

EmojiReactionButton::EmojiReactionButton(const QString& emoji, QWidget* parent)
    : QAbstractButton(parent) {
    setText(emoji);
    setAccessibleName(emoji);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void EmojiReactionButton::setAppearance(double scale, double opacity) {
    scale_ = scale;
    opacity_ = opacity;
    update();
}

void EmojiReactionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pressed look is multiplied into the fade, so a button held down at half opacity is drawn
    // at 0.3.
    p.setOpacity(opacity_ * (isDown() ? 0.6 : 1.0));
    p.setFont(reactionEmojiFont(scaledFont(EmojiReactionPanel::kEmojiSize) * scale_));
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus() && ui::lastInputWasKeyboard())
        ui::paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0,
                           QColor(Qt::white));
}

void EmojiReactionButton::keyPressEvent(QKeyEvent* e) {
    // The bar moves along its row and closes on Escape.
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right || e->key() == Qt::Key_Escape) {
        // An ignored key event goes on to the parent widget, here the panel; the base class would
        // handle the arrows in its own way.
        e->ignore();
        return;
    }
    if (ui::isEnterKey(e)) {
        e->accept();
        // Emits clicked just as a tap does, so Enter sends the emoji and closes too.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

const QStringList& EmojiReactionPanel::emojis() {
    static const QStringList list{QStringLiteral("👍"), QStringLiteral("❤️"),
                                  QStringLiteral("😂"), QStringLiteral("👏"),
                                  QStringLiteral("🎉"), QStringLiteral("🔥")};
    return list;
}

EmojiReactionPanel::EmojiReactionPanel(MeetingEmojiService& service, QString meetingId,
                                       QWidget* parent)
    : QWidget(parent), service_(service), meetingId_(std::move(meetingId)) {
    setObjectName(QStringLiteral("EmojiReactionPanel"));
    setAccessibleName(QStringLiteral("表情"));
    setAttribute(Qt::WA_TranslucentBackground);
    ui::watchInputModality();
    // The default action, which setCloseAction replaces. With an empty function the bar stays
    // open, hence the checks before each call.
    close_ = [this] { setShown(false); };
    for (const QString& emoji : emojis()) {
        auto* b = new EmojiReactionButton(emoji, this);
        // Sending comes first, so it does not depend on what the close action does.
        connect(b, &QAbstractButton::clicked, this, [this, emoji] {
            service_.send(meetingId_, emoji);
            if (close_) close_();
        });
        buttons_.append(b);
    }
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kAnimationMs);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { apply(v.toDouble()); });
    // Lands on the exact end value and hides the widget only if the flag still says hidden.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        apply(shown_ ? 1.0 : 0.0);
        if (!shown_) hide();
    });
    resize(sizeHint());
    apply(0);
    // An explicit hide keeps the panel from appearing along with its parent.
    hide();
}

// With both scaling helpers returning their input, a cell is 28 * 1.3 + 12 = 48.4 wide; six cells
// and the padding make 306.4, rounded up to 307. The height is 39.2 + 12 = 51.2, so 52.
QSize EmojiReactionPanel::sizeHint() const {
    const double cell = scaledFont(kEmojiSize) * 1.3 + 2 * scaledWidth(kEmojiGap);
    const double w = cell * double(emojis().size()) + 2 * kReactionPillPadX;
    const double h = scaledFont(kEmojiSize) * 1.4 + 2 * kReactionPillPadY;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void EmojiReactionPanel::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    if (shown) {
        show();
        raise();
    }
    // From wherever it stands now, so a quick flip turns back smoothly.
    const double at = animation_->state() == QAbstractAnimation::Running
                          ? animation_->currentValue().toDouble()
                          : (shown ? 0.0 : 1.0);
    animation_->stop();
    animation_->setDirection(shown ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    animation_->start();
    // start() jumps to the beginning for the direction, so the position has to be set after it.
    // Hiding 100 ms into the showing reads 0.4, goes back to 100 ms and has 100 ms left to run.
    animation_->setCurrentTime(int(std::lround(at * kAnimationMs)));
    if (shown && !buttons_.isEmpty() && ui::lastInputWasKeyboard())
        buttons_.first()->setFocus(Qt::TabFocusReason);
    Q_EMIT shownChanged(shown);
}

void EmojiReactionPanel::apply(double linear) {
    // The curve is applied here and not in the animation, whose value thus stays linear and can be
    // turned back into a time by setShown.
    progress_ = ui::easeOutCubic().valueForProgress(std::clamp(linear, 0.0, 1.0));
    placeButtons();
    update();
}

// Shrinks each cell towards the bottom centre. In a panel of 307 by 52 at scale 0.8 the first
// cell's left edge moves from 8 to 153.5 - 145.5 * 0.8 = 37.1, and its top from 6 to 15.2.
void EmojiReactionPanel::placeButtons() {
    const double s = scale();
    const QPointF anchor(width() / 2.0, height());
    const double cell =
        (width() - 2 * kReactionPillPadX) / double(std::max<qsizetype>(1, buttons_.size()));
    for (int i = 0; i < buttons_.size(); ++i) {
        const QRectF full(kReactionPillPadX + i * cell, kReactionPillPadY, cell,
                          height() - 2 * kReactionPillPadY);
        const QRectF scaled(anchor.x() + (full.left() - anchor.x()) * s,
                            anchor.y() + (full.top() - anchor.y()) * s, full.width() * s,
                            full.height() * s);
        buttons_[i]->setGeometry(scaled.toAlignedRect());
        buttons_[i]->setAppearance(s, progress_);
    }
}

void EmojiReactionPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeButtons();
}

void EmojiReactionPanel::paintEvent(QPaintEvent*) {
    if (progress_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(progress_);
    const QPointF anchor(width() / 2.0, height());
    // The same mapping as in placeButtons; anchor and scale must agree in both, or the buttons
    // would drift off the pill.
    p.translate(anchor);
    p.scale(scale(), scale());
    p.translate(-anchor);
    const QRectF pill = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 153));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
}

void EmojiReactionPanel::keyPressEvent(QKeyEvent* e) {
    // Gives -1 when no emoji button has the focus, and the arrows then go to the base class.
    const int at = int(buttons_.indexOf(qobject_cast<EmojiReactionButton*>(focusWidget())));
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        if (close_) close_();
        return;
    }
    if (at >= 0 && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        const int n = int(buttons_.size());
        // Wraps at both ends: with six buttons, Left from 0 gives (0 + 5) % 6 = 5 and Right from 5
        // gives 0. Adding n - 1 instead of subtracting 1 keeps the remainder from going negative.
        const int next = (at + (e->key() == Qt::Key_Left ? n - 1 : 1)) % n;
        buttons_[next]->setFocus(Qt::TabFocusReason);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace zelvora::meetings
