#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "render/media_item.h"

class QAbstractButton;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;

namespace zelvora::render {

// The full-window viewer of pictures and videos: one item at a time, fitted
// to the window on black, with previous and next (the arrow keys too) and
// Esc to close. A video shows its thumbnail, when it has one, under a play
// mark. With a locate callback it offers "定位到聊天", which closes the
// viewer and hands the callback the shown item's message id.
class ImageViewerPage : public QWidget {
    Q_OBJECT
public:
    using Locate = std::function<void(const QString& messageId)>;
    static constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;

    ImageViewerPage(MediaList items, int index, Locate locate = {}, QWidget* parent = nullptr);
    ~ImageViewerPage() override;

    [[nodiscard]] const MediaList& items() const { return items_; }
    [[nodiscard]] int index() const { return index_; }
    // The decoded picture on screen (fitted to the window when it was read);
    // null while loading, for a video without thumbnail, or when it failed.
    [[nodiscard]] QImage picture() const { return picture_; }
    [[nodiscard]] bool pictureFailed() const { return failed_; }
    // nullptr without a locate callback.
    [[nodiscard]] QAbstractButton* locateButton() const { return locate_; }
    [[nodiscard]] QAbstractButton* closeButton() const { return close_; }
    [[nodiscard]] QAbstractButton* previousButton() const { return previous_; }
    [[nodiscard]] QAbstractButton* nextButton() const { return next_; }
    [[nodiscard]] QLabel* counterLabel() const { return counter_; }

    void showIndex(int index);
    void showPrevious() { showIndex(index_ - 1); }
    void showNext() { showIndex(index_ + 1); }
    // Pops the viewer's own route (or closes it where it was opened).
    void closeViewer();
    // "定位到聊天": closes, then calls the callback with the shown item's id.
    void locateInChat();

Q_SIGNALS:
    void indexChanged(int index);
    // The shown item's picture was decoded, or failed.
    void pictureSettled();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(int key);
    void layoutControls();
    void updateControls();
    void loadCurrent();
    void decode(const QByteArray& bytes, int generation);
    void settle(const QImage& image, int generation);

    MediaList items_;
    int index_ = 0;
    Locate locateCallback_;
    QImage picture_;
    bool failed_ = false;
    // Bumped with every item change, so a late answer for another item is dropped.
    int generation_ = 0;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* previous_ = nullptr;
    QAbstractButton* next_ = nullptr;
    QAbstractButton* locate_ = nullptr;
    QLabel* counter_ = nullptr;
};

}  // namespace zelvora::render
