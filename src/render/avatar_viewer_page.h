#pragma once

#include <QCoroTask>
#include <QWidget>

class QAbstractButton;

namespace zelvora::render {

class ViewerImagePage;

// One avatar full-window: a 280-unit circle on black, zoomable from 0.5× to
// 4×. A tap anywhere but the picture's menu closes it; a long press or a
// right click offers "保存到相册". A picture that cannot be loaded is dropped
// from the image cache, so the next opening fetches it again.
class AvatarViewerPage : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 4.0;

    AvatarViewerPage(QString url, QString heroTag, QWidget* parent = nullptr);

    [[nodiscard]] QString url() const { return url_; }
    [[nodiscard]] QString heroTag() const { return heroTag_; }
    [[nodiscard]] ViewerImagePage* picture() const { return picture_; }
    [[nodiscard]] QAbstractButton* closeButton() const { return close_; }

    QCoro::Task<void> showSaveSheet();
    QCoro::Task<void> saveImageToAlbum();
    void closeViewer();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QString url_;
    QString heroTag_;
    ViewerImagePage* picture_ = nullptr;
    QAbstractButton* close_ = nullptr;
};

}  // namespace zelvora::render
