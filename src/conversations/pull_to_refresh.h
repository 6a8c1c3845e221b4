#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace zelvora::conversations {

class ConversationListView;

// The pull-to-refresh area around the conversation list: pulling the list
// down past its top shows a header above it (it follows the list, it is not
// drawn behind it) that tells what releasing will do.
class PullToRefreshArea : public QWidget {
    Q_OBJECT
public:
    enum class State { idle, canRefresh, refreshing, completed };
    static constexpr int kCompletedMs = 600;

    PullToRefreshArea(ConversationListView* list, QWidget* parent = nullptr);

    State state() const { return state_; }
    // "下拉刷新", "释放刷新", "加载中..." or "刷新完成".
    QString headerText() const;
    // How far the list is pushed down, in pixels.
    double offset() const { return offset_; }
    // Header height at which releasing refreshes.
    static double triggerDistance();

    // The refresh ended (the list answered, or its wait ran out): the header
    // says so for a moment, then goes.
    void complete();

    // The pull gesture, in pixels pulled; release ends it.
    void pull(double distance);
    void release();

Q_SIGNALS:
    void refreshRequested();
    void stateChanged(zelvora::conversations::PullToRefreshArea::State state);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void setState(State s);
    void setOffset(double value);
    void animateOffset(double to);
    void layoutChildren();

    QPointer<ConversationListView> list_;
    State state_ = State::idle;
    double offset_ = 0;
    QVariantAnimation* settle_ = nullptr;
    QTimer* completedTimer_ = nullptr;
    QTimer* spin_ = nullptr;
};

}  // namespace zelvora::conversations
