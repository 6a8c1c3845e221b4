#pragma once

#include <QCoroTask>
#include <QStringList>

#include "render/media_viewer.h"

class QAbstractButton;

namespace zelvora::render {

// Pictures given by address in the shared viewer's look, each zoomable
// (0.9× to 3×) and fetched through the image cache (tried three times,
// 100 ms apart). A counter shows from two pictures on; the toolbar saves or
// scans the current picture; a long press or right click offers the same
// for the pressed picture. A tap on a picture, the close button or Escape
// closes it.
class ImageListViewerPage : public MediaViewer {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.9;
    static constexpr double kMaxZoom = 3.0;
    static constexpr int kFetchRetries = 3;
    static constexpr int kFetchRetryMs = 100;
    static constexpr int kScanNoticeMs = 10'000;

    ImageListViewerPage(QStringList urls, int initialIndex, QWidget* parent = nullptr);

    [[nodiscard]] const QStringList& urls() const { return urls_; }
    [[nodiscard]] int currentIndex() const { return index(); }
    [[nodiscard]] QAbstractButton* saveButton() const { return save_; }
    [[nodiscard]] QAbstractButton* scanButton() const { return scan_; }

    QCoro::Task<void> saveViewerImage(QString url);
    QCoro::Task<void> recognizeQrInListImage(QString url);
    // The sheet for the picture at `url` (the one pressed).
    QCoro::Task<void> showPictureSheet(QString url);

private:
    QStringList urls_;
    QAbstractButton* save_ = nullptr;
    QAbstractButton* scan_ = nullptr;
};

}  // namespace zelvora::render
