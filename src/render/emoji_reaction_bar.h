#pragma once

#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "render/painted_controls.h"

namespace zelvora::render {

// The meeting room's row of six reaction emojis. A tap hands the emoji to
// sendReaction (the meeting's reaction service, given by the meeting room)
// and then calls onClose. Hidden, it draws nothing and takes no
// room once its exit animation has finished.
class EmojiReactionBar : public QWidget, public PaintedControls {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 250;
    using ReactionSender = std::function<void(const QString& meetingId, const QString& emoji)>;
    static const QStringList& emojis();

    EmojiReactionBar(QString meetingId, bool visible, std::function<void()> onClose,
                     ReactionSender sendReaction, QWidget* parent = nullptr);

    void setShown(bool visible);
    bool shown() const { return visible_; }
    // 0 when dismissed, 1 when fully shown.
    double progress() const { return t_; }
    bool dismissed() const { return t_ <= 0 && anim_.state() != QAbstractAnimation::Running; }
    [[nodiscard]] QVariantAnimation* animation() { return &anim_; }
    // Rect of emoji `i` in widget coordinates (at full scale).
    QRect emojiRect(int i) const;

    QSize sizeHint() const override;

    int controlCount() const override { return static_cast<int>(emojis().size()); }
    QString controlName(int index) const override { return emojis().value(index); }
    QRect controlRect(int index) const override { return emojiRect(index); }
    int focusedControl() const override { return focused_; }
    void activateControl(int index) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void run(bool forward);
    void moveFocus(int index);

    QString meetingId_;
    bool visible_;
    std::function<void()> onClose_;
    ReactionSender sendReaction_;
    QVariantAnimation anim_;
    double t_ = 0;
    int focused_ = -1;
};

}  // namespace zelvora::render
