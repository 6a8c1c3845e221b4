#pragma once

#include <QHash>
#include <QMargins>
#include <QSet>
#include <QVariantAnimation>
#include <QWidget>

#include "render/media_item.h"
#include "render/viewer_pages.h"
#include "ui/tokens.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;

namespace zelvora::render {

class ViewerPager;
class ViewerThumbnailStrip;
class ViewerVideo;
class VideoProgressBar;

// The panel shadow of the media viewers (black at 8 %, 8 down, blur 24).
[[nodiscard]] BoxShadow viewerShadow();

// What tells the viewers apart; their look is the same.
struct MediaViewerOptions {
    double minZoom = 1.0;
    double maxZoom = 5.0;
    // Failed picture fetches are tried again this often, this far apart.
    int fetchRetries = 0;
    int fetchRetryMs = 0;
    bool thumbnailStrip = true;
    // With a single item: a counter reading "1 / 1", or none.
    bool counterForOne = true;
    // A tap on a picture closes the viewer instead of showing or hiding the bars.
    bool tapCloses = false;
    // The page opened first carries "img_" + its id for the flight from the bubble.
    bool heroTags = true;
};

// The full-window media viewer both the chat and the moments open: one item
// per page on black (a drag, the arrow keys, the side buttons or a
// thumbnail change it), pictures zoomable and fitted into what the bars
// leave, videos played by a small pool of players (the current page and its
// neighbours), a close button and the "3 / 4" counter on top, and a dark
// rounded toolbar at the bottom holding the seek bar of a ready video, the
// thumbnail strip and the opener's actions. A tap shows or hides the bars
// (or closes, when asked); Escape closes.
class MediaViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kControlsMs = 200;
    static constexpr int kPageMs = 300;
    // How far the top bar moves up when hidden (logical pixels).
    static constexpr double kTopBarHiddenOffset = 100;

    MediaViewer(MediaList items, int initialIndex, MediaViewerOptions options,
                QWidget* parent = nullptr);
    ~MediaViewer() override;

    [[nodiscard]] const MediaList& items() const { return items_; }
    [[nodiscard]] int index() const { return currentIndex_; }
    [[nodiscard]] int initialIndex() const { return initialIndex_; }
    [[nodiscard]] bool controlsVisible() const { return controlsVisible_; }
    [[nodiscard]] const MediaViewerOptions& options() const { return options_; }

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
    // nullptr when a single item shows no counter.
    [[nodiscard]] QLabel* counterLabel() const { return counter_; }
    [[nodiscard]] QWidget* topBar() const { return topBar_; }
    // The toolbar at the bottom.
    [[nodiscard]] QWidget* bottomPanel() const { return panel_; }
    // nullptr without a strip.
    [[nodiscard]] ViewerThumbnailStrip* strip() const { return strip_; }
    // The current video's seek bar; nullptr unless it is a ready video.
    [[nodiscard]] VideoProgressBar* progressBar() const { return progress_; }
    [[nodiscard]] ViewerPager* pager() const { return pager_; }

    // Moves to page `index` as a swipe would (animated when asked).
    void showIndex(int index, bool animate = false);
    void showPrevious() { showIndex(currentIndex_ - 1, true); }
    void showNext() { showIndex(currentIndex_ + 1, true); }
    void closeViewer();

    void preloadVideoPlayers(int index);
    void createVideoController(const MediaItem& item, int index);
    void retryVideo(const MediaItem& item, int index);
    void scrollThumbnailStrip(int index, bool animate);
    void toggleViewerControls();

Q_SIGNALS:
    void indexChanged(int index);
    // The current picture finished loading (or failed).
    void pictureSettled();
    void controlsVisibleChanged(bool visible);
    // A long press or right click on the picture of page `index`.
    void pictureMenuRequested(int index);

protected:
    // An action of the toolbar, in the order added, spaced evenly.
    void addAction(QAbstractButton* button);
    // A control at the right of the top bar ("定位到聊天").
    void addTopBarControl(QAbstractButton* button);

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
    MediaViewerOptions options_;
    int initialIndex_ = 0;
    int currentIndex_ = 0;
    bool controlsVisible_ = true;
    double controlsT_ = 1.0;
    QVariantAnimation controlsAnim_;
    ViewerPager* pager_ = nullptr;
    QHash<int, ViewerVideo*> players_;
    QSet<int> readyVideos_;
    QSet<int> failedVideos_;
    bool firstShown_ = false;

    QWidget* topBar_ = nullptr;
    QHBoxLayout* topControls_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QLabel* counter_ = nullptr;
    QMargins covered_;  // by the bars, for the picture pages
    QAbstractButton* previous_ = nullptr;
    QAbstractButton* next_ = nullptr;
    QWidget* panel_ = nullptr;
    ViewerThumbnailStrip* strip_ = nullptr;
    VideoProgressBar* progress_ = nullptr;
    QWidget* progressSlot_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
};

}  // namespace zelvora::render
