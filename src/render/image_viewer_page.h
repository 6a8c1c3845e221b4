#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "render/media_item.h"
#include "render/viewer_pages.h"
#include "ui/tokens.h"

class QAbstractButton;
class QLabel;

namespace zelvora::render {

class ViewerPager;
class ViewerThumbnailStrip;
class ViewerVideo;
class VideoProgressBar;

// The panel shadow of the media viewers (black at 8 %, 8 down, blur 24).
[[nodiscard]] BoxShadow viewerShadow();

// The full-window viewer of a conversation's pictures and videos: one item
// per page (a drag, the arrow keys, the side buttons or a thumbnail change
// it), pictures zoomable from 1× to 5×, videos played by a small pool of
// players (the current page and its neighbours), a counter, a strip of
// thumbnails and the actions "保存", "识别二维码" (pictures) and "更多".
// A tap shows or hides the bars; Escape closes. With a locate callback it
// offers "定位到聊天", which closes the viewer and hands the callback the
// shown item's message id.
class ImageViewerPage : public QWidget {
    Q_OBJECT
public:
    using Locate = std::function<void(const QString& messageId)>;

    static constexpr int kControlsMs = 200;
    static constexpr int kPageMs = 300;
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 5.0;
    // How far the top bar moves up when hidden (logical pixels).
    static constexpr double kTopBarHiddenOffset = 100;

    ImageViewerPage(MediaList items, int initialIndex, Locate onLocate = {},
                    QWidget* parent = nullptr);
    ~ImageViewerPage() override;

    [[nodiscard]] const MediaList& items() const { return items_; }
    [[nodiscard]] int index() const { return currentIndex_; }
    [[nodiscard]] int initialIndex() const { return initialIndex_; }
    [[nodiscard]] bool controlsVisible() const { return controlsVisible_; }

    // The page widget of an item (made when first shown); nullptr otherwise.
    [[nodiscard]] QWidget* pageWidget(int index) const;
    [[nodiscard]] ViewerImagePage* imagePage(int index) const;
    [[nodiscard]] ViewerVideoPage* videoPage(int index) const;
    // The current picture as shown (null while loading, for a video or when it failed).
    [[nodiscard]] QImage picture() const;
    [[nodiscard]] bool pictureFailed() const;
    // The hero tag of a page: "img_" + id for the item it opened on, else empty.
    [[nodiscard]] QString heroTagOf(int index) const;

    // The video players by item index, and what they reported.
    [[nodiscard]] QList<int> playerIndices() const;
    [[nodiscard]] ViewerVideo* player(int index) const { return players_.value(index); }
    [[nodiscard]] const QSet<int>& readyVideos() const { return readyVideos_; }
    [[nodiscard]] const QSet<int>& failedVideos() const { return failedVideos_; }

    [[nodiscard]] QAbstractButton* closeButton() const { return close_; }
    [[nodiscard]] QAbstractButton* previousButton() const { return previous_; }
    [[nodiscard]] QAbstractButton* nextButton() const { return next_; }
    // nullptr without a locate callback.
    [[nodiscard]] QAbstractButton* locateButton() const { return locate_; }
    [[nodiscard]] QAbstractButton* saveButton() const { return save_; }
    [[nodiscard]] QAbstractButton* qrButton() const { return qr_; }
    [[nodiscard]] QAbstractButton* moreButton() const { return more_; }
    [[nodiscard]] QLabel* counterLabel() const { return counter_; }
    [[nodiscard]] QWidget* topBar() const { return topBar_; }
    [[nodiscard]] QWidget* bottomPanel() const { return panel_; }
    [[nodiscard]] ViewerThumbnailStrip* strip() const { return strip_; }
    // The current video's seek bar; nullptr unless it is a ready video.
    [[nodiscard]] VideoProgressBar* progressBar() const { return progress_; }

    // Moves to page `index` as a swipe would (animated when asked).
    void showIndex(int index, bool animate = false);
    void showPrevious() { showIndex(currentIndex_ - 1, true); }
    void showNext() { showIndex(currentIndex_ + 1, true); }
    void closeViewer();
    // "定位到聊天": closes, then calls the callback with the shown item's id.
    void locateInChat();

    void preloadVideoPlayers(int index);
    void createVideoController(const MediaItem& item, int index);
    void retryVideo(const MediaItem& item, int index);
    void scrollThumbnailStrip(int index, bool animate);
    void toggleViewerControls();
    QCoro::Task<void> saveViewerMediaToAlbum();
    QCoro::Task<void> recognizeQrInViewerItem();
    // The sheets: "更多" and the picture's (long press or right click).
    QCoro::Task<void> showMoreSheet();
    QCoro::Task<void> showPictureSheet();

    [[nodiscard]] ViewerPager* pager() const { return pager_; }

Q_SIGNALS:
    void indexChanged(int index);
    // The current picture finished loading (or failed).
    void pictureSettled();
    void controlsVisibleChanged(bool visible);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onPageChanged(int index);
    void layoutControls();
    void applyCoveredMargins();
    void updateControls();
    void refreshVideoPage(int index);
    void bindProgressBar();
    void disposePlayer(int index);
    QWidget* makePage(int index);
    bool handleKey(QKeyEvent* e);
    void logVideo(const QString& text) const;

    MediaList items_;
    int initialIndex_ = 0;
    int currentIndex_ = 0;
    Locate onLocate_;
    bool controlsVisible_ = true;
    double controlsT_ = 1.0;
    QVariantAnimation controlsAnim_;
    ViewerPager* pager_ = nullptr;
    QHash<int, ViewerVideo*> players_;
    QSet<int> readyVideos_;
    QSet<int> failedVideos_;
    bool firstShown_ = false;

    QWidget* topBar_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QLabel* counter_ = nullptr;
    QMargins covered_;  // by the bars, for the picture pages
    QAbstractButton* locate_ = nullptr;
    QAbstractButton* previous_ = nullptr;
    QAbstractButton* next_ = nullptr;
    QWidget* panel_ = nullptr;
    ViewerThumbnailStrip* strip_ = nullptr;
    VideoProgressBar* progress_ = nullptr;
    QWidget* progressSlot_ = nullptr;
    QAbstractButton* save_ = nullptr;
    QAbstractButton* qr_ = nullptr;
    QAbstractButton* more_ = nullptr;
};

}  // namespace zelvora::render
