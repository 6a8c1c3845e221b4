#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/widgets/refresh_controller.h"

class QAbstractScrollArea;
class QTimer;
class QVariantAnimation;

namespace zelvora::ui {

// The texts of the refresh header ("下拉刷新", "释放刷新", "加载中...",
// "刷新完成", "Refresh failed").
[[nodiscard]] QString refreshHeaderText(RefreshController::HeaderState state);
// The pull-down header in `box` (its full trigger height): a glyph for the
// state (arrow, turned arrow, turning ring, tick, cross) and the text.
// `phase` (0..1) turns the ring.
void paintRefreshHeader(QPainter& p, const QRectF& box, RefreshController::HeaderState state,
                        double phase);
// A ring of twelve spokes turning with `phase` (0..1).
void paintActivityIndicator(QPainter& p, const QPointF& centre, double radius, double phase,
                            const QColor& colour);

// A scrolling list with pull-to-refresh and load-more around any scroll area
// (an item view, a painted list): pulling past the top (drag or wheel) shows
// the header, which refreshes on release; F5 refreshes; reaching the end, or
// pulling past it, loads more, with the footer below the list saying how it
// went ("加载失败，点击重试" retries on a click or Enter).
class PullToRefreshList : public QWidget {
    Q_OBJECT
public:
    // The list takes `content` as its child. Without a controller it makes one.
    explicit PullToRefreshList(QAbstractScrollArea* content,
                               RefreshController* controller = nullptr, QWidget* parent = nullptr);

    RefreshController* controller() const { return controller_; }
    QAbstractScrollArea* content() const { return content_; }

    // Whether pulling down (and F5) refreshes; on by default.
    void setRefreshEnabled(bool on) { refreshEnabled_ = on; }
    bool refreshEnabled() const { return refreshEnabled_; }
    // Whether the list loads more at its end with its own footer; on by
    // default. Off, the end asks nothing and no footer shows (for a page
    // that pages by itself, or not at all).
    void setLoadMoreEnabled(bool on);
    bool loadMoreEnabled() const { return loadMoreEnabled_; }

    // Footer texts; the defaults are those of the moments feed.
    void setFooterTexts(const QString& idle, const QString& releaseToLoad, const QString& failed,
                        const QString& noMore);
    QString footerText() const;
    QString headerText() const { return refreshHeaderText(controller_->headerState()); }
    // Whether the footer is on screen below the list.
    bool footerShown() const { return footerShown_; }
    // How far the content is pushed down by the header, in pixels.
    double headerOffset() const { return offset_; }

    static double triggerDistance();  // header height at which a release refreshes
    static double footerHeight();     // 55

    // The pull gestures in pixels pulled (the list resists: it moves half);
    // release ends them. Wheel and drag feed them; tests may too.
    void pull(double distance);
    void release();
    void pullUp(double distance);
    void releaseUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void onHeaderState(RefreshController::HeaderState s);
    void onFooterState(RefreshController::FooterState s);
    void setOffset(double value);
    void animateOffset(double to);
    void layoutChildren();
    void updateFooter();
    bool atTop() const;
    bool atEnd() const;

    QAbstractScrollArea* content_ = nullptr;
    RefreshController* controller_ = nullptr;
    class RefreshFooter* footer_ = nullptr;
    double offset_ = 0;
    double wheelPull_ = 0;
    double wheelPullUp_ = 0;
    double footerPull_ = 0;
    bool footerShown_ = false;
    bool refreshEnabled_ = true;
    bool loadMoreEnabled_ = true;
    bool dragging_ = false;
    int lastValue_ = 0;
    double dragStartY_ = 0;
    QVariantAnimation* settle_ = nullptr;
    QTimer* settledTimer_ = nullptr;
    QTimer* spin_ = nullptr;
    QTimer* wheelIdle_ = nullptr;
    QString footerIdle_ = QStringLiteral("上拉加载更多");
    QString footerRelease_ = QStringLiteral("释放加载更多");
    QString footerFailed_ = QStringLiteral("加载失败，点击重试");
    QString footerNoMore_ = QStringLiteral("没有更多动态了");
};

}  // namespace zelvora::ui
