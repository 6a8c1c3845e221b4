#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace zelvora::render {

class ViewerImagePage;
class ViewerPager;

// Pictures given by address, one per page on black, each zoomable (0.9× to
// 3×) and fetched through the image cache (tried three times, 100 ms
// apart). A counter shows from two pictures on; the bottom bar saves or
// scans the current picture; a long press or right click offers the same
// for the pressed picture. A tap on a picture, the close button or Escape
// closes it.
class ImageListViewerPage : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.9;
    static constexpr double kMaxZoom = 3.0;
    static constexpr int kFetchRetries = 3;
    static constexpr int kFetchRetryMs = 100;
    static constexpr int kScanNoticeMs = 10'000;

    ImageListViewerPage(QStringList urls, int initialIndex, QWidget* parent = nullptr);

    [[nodiscard]] const QStringList& urls() const { return urls_; }
    [[nodiscard]] int currentIndex() const { return currentIndex_; }
    [[nodiscard]] ViewerImagePage* imagePage(int index) const;
    [[nodiscard]] ViewerPager* pager() const { return pager_; }
    // nullptr with a single picture.
    [[nodiscard]] QLabel* counterLabel() const { return counter_; }
    [[nodiscard]] QAbstractButton* closeButton() const { return close_; }
    [[nodiscard]] QAbstractButton* saveButton() const { return save_; }
    [[nodiscard]] QAbstractButton* scanButton() const { return scan_; }

    void showIndex(int index);
    QCoro::Task<void> saveViewerImage(QString url);
    QCoro::Task<void> recognizeQrInListImage(QString url);
    // The sheet for the picture at `url` (the one pressed).
    QCoro::Task<void> showPictureSheet(QString url);
    void closeViewer();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutBars();
    QWidget* makePage(int index);

    QStringList urls_;
    int currentIndex_ = 0;
    ViewerPager* pager_ = nullptr;
    QWidget* topBar_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QLabel* counter_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QAbstractButton* save_ = nullptr;
    QAbstractButton* scan_ = nullptr;
};

}  // namespace zelvora::render
