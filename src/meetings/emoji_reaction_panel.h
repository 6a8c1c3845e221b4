#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace zelvora::meetings {

class MeetingEmojiService;

// One emoji of the reaction bar, drawn at the bar's current scale and opacity.
class EmojiReactionButton : public QAbstractButton {
    Q_OBJECT
public:
    EmojiReactionButton(const QString& emoji, QWidget* parent);
    void setAppearance(double scale, double opacity);

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    double scale_ = 1;
    double opacity_ = 1;
};

// The row of reactions on a dark translucent pill. Showing it scales it from
// 0.8 to 1 about its bottom centre while it fades in (250 ms, ease-out-cubic),
// hiding runs the same backwards and then it is gone. A tap on an emoji sends
// it to the meeting and then runs the close action (by default: hide).
class EmojiReactionPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 250;
    static constexpr double kEmojiSize = 28;
    static constexpr double kEmojiGap = 6;
    [[nodiscard]] static const QStringList& emojis();

    EmojiReactionPanel(MeetingEmojiService& service, QString meetingId, QWidget* parent = nullptr);

    // The visible flag: the panel animates towards it.
    void setShown(bool shown);
    [[nodiscard]] bool isShown() const { return shown_; }
    void setCloseAction(std::function<void()> close) { close_ = std::move(close); }
    [[nodiscard]] const QList<EmojiReactionButton*>& buttons() const { return buttons_; }
    // 0 hidden .. 1 fully shown, after the curve.
    [[nodiscard]] double progress() const { return progress_; }
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void shownChanged(bool shown);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void apply(double linear);
    void placeButtons();
    [[nodiscard]] double scale() const { return 0.8 + 0.2 * progress_; }

    MeetingEmojiService& service_;
    QString meetingId_;
    std::function<void()> close_;
    QList<EmojiReactionButton*> buttons_;
    QVariantAnimation* animation_ = nullptr;
    bool shown_ = false;
    double progress_ = 0;
};

}  // namespace zelvora::meetings
