#pragma once

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace zelvora::meetings {

class MeetingTRTC;

// Announces a network that got worse: shown on a crossing from good (2 or
// less) to poor or worse (3 or more), at most once per kNoticeCooldownMs, for
// kNoticeShowMs, sliding and fading in and out over 300 ms.
class NetworkNoticeBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNoticeShowMs = 3000;
    static constexpr int kNoticeCooldownMs = 10000;
    static constexpr int kNoticeAnimationMs = 300;

    explicit NetworkNoticeBanner(MeetingTRTC& room, QWidget* parent = nullptr);

    // The level's text ("poor" for any other level).
    [[nodiscard]] static QString noticeText(int level);
    [[nodiscard]] static bool isRedLevel(int level) { return level >= 4 && level <= 6; }

    [[nodiscard]] QString message() const { return message_; }
    [[nodiscard]] int noticeCount() const { return notices_; }
    [[nodiscard]] bool showing() const { return showing_; }
    [[nodiscard]] bool coolingDown() const { return cooldown_; }
    // 0 hidden .. 1 shown.
    [[nodiscard]] double progress() const { return progress_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void onLevel(int level);
    void showNotice(int level);

    MeetingTRTC& room_;
    QVariantAnimation animation_;
    QTimer hideTimer_;
    QTimer cooldownTimer_;
    int lastLevel_ = 0;
    bool cooldown_ = false;
    bool showing_ = false;
    double progress_ = 0;
    int notices_ = 0;
    QString message_;
};

}  // namespace zelvora::meetings
