#pragma once

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "render/viewer_video.h"

class QLabel;

namespace zelvora::ui {
class NetworkImage;
}

namespace zelvora::render {

// Closes a full-window viewer: pops its own route when it is the top one,
// else closes it where it was opened. The page beneath stays as it was.
void closeViewerRoute(QWidget* viewer);

// The viewers' "3 / 4" counter: white on a dark pill, readable on a light picture.
QLabel* viewerCounterLabel(QWidget* parent);

// Whoever pages between the viewer's pages: a page hands it the sideways
// drags it does not use itself.
class ViewerPagerHost {
public:
    virtual ~ViewerPagerHost() = default;
    virtual void pagerDragBegin() = 0;
    virtual void pagerDragMove(double dx) = 0;
    // `velocity` in logical pixels per millisecond, positive to the right.
    virtual void pagerDragEnd(double velocity) = 0;
};

// One picture of a viewer: loaded through the image cache at the size that
// fits the page (more when zoomed in), scaled to fit inside it, zoomable
// with the wheel or a double click and moved by dragging while zoomed. A
// white ring turns while it loads; a picture that cannot be loaded shows a
// broken-picture icon. A click is a tap; a long press or a right click asks
// for the picture's menu.
class ViewerImagePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    ViewerImagePage(QString url, bool localAllowed, double minZoom, double maxZoom,
                    QWidget* parent = nullptr);
    ~ViewerImagePage() override;

    void setPagerHost(ViewerPagerHost* host) { pager_ = host; }
    // The shared-element tag the opener's picture carries ("img_" + id).
    void setHeroTag(const QString& tag) { heroTag_ = tag; }
    [[nodiscard]] QString heroTag() const { return heroTag_; }
    // Failed fetches are tried again `count` times, `delayMs` apart.
    void setRetries(int count, int delayMs);
    // Shows the picture covering a fixed square, clipped to a circle (the avatar).
    void setCircle(double side);
    // The page's edges the viewer's bars cover: the picture fits in what
    // they leave and centres there.
    void setCoveredMargins(QMargins margins);
    [[nodiscard]] QMargins coveredMargins() const { return covered_; }
    // The picture's rect at zoom 1 (empty while loading or failed).
    [[nodiscard]] QRectF fittedRect() const;

    [[nodiscard]] QString url() const { return url_; }
    [[nodiscard]] double zoom() const { return zoom_; }
    void setZoom(double zoom, QPointF anchor);
    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] bool failed() const;
    // The picture as painted now (null while loading or failed).
    [[nodiscard]] QPixmap picture() const;
    [[nodiscard]] int attempts() const { return attempts_; }

Q_SIGNALS:
    void tapped();
    void menuRequested();
    // Loading ended, with a picture or without.
    void settled();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void load();
    void onImageChanged();
    [[nodiscard]] QRectF clearRect() const;
    [[nodiscard]] QRectF shownRect() const;
    void clampPan();

    QString url_;
    bool localAllowed_;
    double minZoom_;
    double maxZoom_;
    double zoom_ = 1.0;
    QPointF pan_;
    double circle_ = 0;
    QMargins covered_;
    ui::NetworkImage* image_;
    QPixmap last_;  // kept while a sharper copy loads
    QString heroTag_;
    ViewerPagerHost* pager_ = nullptr;
    int retries_ = 0;
    int retryDelayMs_ = 0;
    int attempts_ = 0;
    QTimer retry_;
    QTimer sharpen_;
    QTimer longPress_;
    QVariantAnimation spin_;
    bool pressed_ = false;
    bool dragging_ = false;
    bool paging_ = false;
    bool longPressed_ = false;
    QPointF pressPos_;
    QPointF lastPos_;
    qint64 lastMoveMs_ = 0;
    double velocity_ = 0;
};

// One video of the viewer: a white ring until its player is ready, then the
// video fitted on black with a large play symbol while it is not playing;
// after an error a circled play symbol, "视频加载失败" and "点击重试".
class ViewerVideoPage : public QWidget {
    Q_OBJECT
public:
    explicit ViewerVideoPage(QWidget* parent = nullptr);

    void setPagerHost(ViewerPagerHost* host) { pager_ = host; }
    void setState(ViewerVideo* video, bool ready, bool failed);
    [[nodiscard]] ViewerVideo* video() const { return video_; }
    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] bool failed() const { return failed_; }
    // Whether the large play symbol shows over the video.
    [[nodiscard]] bool showsPlaySymbol() const;

Q_SIGNALS:
    void tapped();
    void retryRequested();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void refresh();

    QPointer<ViewerVideo> video_;
    bool ready_ = false;
    bool failed_ = false;
    bool playing_ = false;
    VideoSurface* surface_;
    QMetaObject::Connection playingHook_;
    QVariantAnimation spin_;
    ViewerPagerHost* pager_ = nullptr;
    bool pressed_ = false;
    bool paging_ = false;
    QPointF pressPos_;
    QPointF lastPos_;
    qint64 lastMoveMs_ = 0;
    double velocity_ = 0;
};

}  // namespace zelvora::render
