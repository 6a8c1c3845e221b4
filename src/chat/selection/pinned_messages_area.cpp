/*
 * Keeps a pinned-messages bar in step with the chat state and animates the room it takes. Each
 * change of the state runs sync(), which creates, updates or retires the bar and then has
 * animateTo() move the area's fixed height to what the bar needs. A retired bar is held in
 * leaving_ until the closing animation finishes, so at most one current and one departing bar
 * exist.
 */
#include "chat/selection/pinned_messages_area.h"

#include "chat/selection/pin_requests.h"
#include "chat/selection/pinned_messages_bar.h"
#include "messaging/chat_message_state.h"
#include "ui/curves.h"

namespace zelvora::chat {

PinnedMessagesArea::PinnedMessagesArea(messaging::ChatMessageState& state,
                                       std::function<void(const QVariantMap&)> onTap,
                                       QWidget* parent)
    : QWidget(parent), state_(&state), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("PinnedMessagesArea"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    anim_.setDuration(kAnimationMs);
    anim_.setEasingCurve(ui::easeOutCubic());
    connect(&anim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setFixedHeight(v.toInt()); });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        setFixedHeight(target_);
        // The old bar is deleted only after a full close. If the area has reopened by then,
        // target_ is not 0 and sync() has already removed it.
        if (leaving_ && target_ == 0) delete leaving_.data();
    });
    connect(&state, &messaging::ChatMessageState::changed, this, &PinnedMessagesArea::sync);
    sync();
}

QSize PinnedMessagesArea::sizeHint() const {
    return {QWidget::sizeHint().width(), target_};
}

void PinnedMessagesArea::sync() {
    if (!state_ || state_->disposed()) return;
    const QVariantList items = state_->pinnedMessages();
    if (items.isEmpty()) {
        if (bar_) {
            // Shown while the area closes over it, then gone.
            leaving_ = bar_;
            leaving_->setEnabled(false);
            bar_ = nullptr;
        }
        animateTo(0);
        return;
    }
    if (!bar_) {
        // Pins came back before the close finished: the old bar goes at once, and the new one
        // grows from whatever height the area has now.
        if (leaving_) delete leaving_.data();
        bar_ = new PinnedMessagesBar(this);
        bar_->setOnTap([this](const QVariantMap& item) {
            if (onTap_) onTap_(item);
        });
        // onUnpin_ is read at the moment of the click, so a handler set after the bar was made
        // still takes effect.
        bar_->setOnUnpin([this](const QString& messageId) {
            if (onUnpin_)
                onUnpin_(messageId);
            else if (state_)
                sendUnpinMessage(*state_, messageId);
        });
        // Expanding or folding changes the bar's height without a change of the chat state, so the
        // area has to follow this signal as well.
        connect(bar_, &PinnedMessagesBar::contentChanged, this, [this] {
            if (!bar_) return;
            const int wanted = bar_->sizeHint().height();
            bar_->resize(width(), wanted);
            animateTo(wanted);
        });
        bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
        bar_->show();
    }
    // Set before the items: a new bar is still empty at this point, so its rows are built once,
    // already with the right unpin buttons.
    bar_->setMayUnpin(canPinMessages(*state_));
    bar_->setItems(items);
    animateTo(bar_->sizeHint().height());
}

void PinnedMessagesArea::animateTo(int height) {
    // Skips only when the area is already at rest at that height. During a run, even the same
    // target starts a fresh run from the current height.
    if (height == target_ && anim_.state() != QAbstractAnimation::Running &&
        this->height() == height)
        return;
    target_ = height;
    // stop() does not emit finished, so an interrupted close does not delete the leaving bar.
    anim_.stop();
    anim_.setStartValue(this->height());
    anim_.setEndValue(height);
    anim_.start();
    updateGeometry();
}

void PinnedMessagesArea::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The bar keeps its full height and the area clips it while animating.
    for (PinnedMessagesBar* b : {bar_.data(), leaving_.data()})
        if (b) b->setGeometry(0, 0, width(), b->sizeHint().height());
}

}  // namespace zelvora::chat
