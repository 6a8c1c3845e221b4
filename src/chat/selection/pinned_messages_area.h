#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include "chat/selection/pinned_messages_bar.h"

namespace zelvora::messaging {
class ChatMessageState;
}

namespace zelvora::chat {

// The chat page's pinned area: no room while the chat has no pinned
// message, else the pinned bar, kept in step with the chat state's pinned
// list. Height changes animate over 300 ms; the bar goes (and a later one
// starts collapsed) once the list is empty.
class PinnedMessagesArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 300;

    // `onTap` is the jump to a pinned message; an unpin sends the request.
    PinnedMessagesArea(messaging::ChatMessageState& state,
                       std::function<void(const QVariantMap&)> onTap, QWidget* parent = nullptr);

    // Where an unpin goes (by default straight to the chat's socket).
    void setOnUnpin(std::function<void(const QString&)> onUnpin) { onUnpin_ = std::move(onUnpin); }

    // The bar while the list is not empty; nullptr otherwise.
    PinnedMessagesBar* bar() const { return bar_; }
    // The height the area is heading for.
    int targetHeight() const { return target_; }

    QSize sizeHint() const override;

    // Reads the chat state again (called on its changes).
    void sync();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void animateTo(int height);

    QPointer<messaging::ChatMessageState> state_;
    std::function<void(const QVariantMap&)> onTap_;
    std::function<void(const QString&)> onUnpin_;
    QPointer<PinnedMessagesBar> bar_;
    QPointer<PinnedMessagesBar> leaving_;
    QVariantAnimation anim_;
    int target_ = 0;
};

}  // namespace zelvora::chat
