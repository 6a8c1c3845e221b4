#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QVariantAnimation;

namespace zelvora::render {

class ViewerVideo;
class VideoProgressBar;
class VideoSurface;

// One video full-window (a moments post's, or the one the user picked before
// posting): no list, one player. A ring while it loads; a tap plays or
// pauses a ready video and closes one that is not ready; after an error
// "视频加载失败" / "点击重试" starts a new player. A seek bar and "保存" /
// "关闭" at the bottom; Escape closes. A local path is read only when the
// opener says it is the user's own file.
class MediaPreviewPage : public QWidget {
    Q_OBJECT
public:
    explicit MediaPreviewPage(QString url, bool localAllowed = false, QWidget* parent = nullptr);
    ~MediaPreviewPage() override;

    [[nodiscard]] QString url() const { return url_; }
    [[nodiscard]] ViewerVideo* player() const { return player_; }
    [[nodiscard]] bool isPlaying() const { return isPlaying_; }
    [[nodiscard]] bool isSaving() const { return isSaving_; }
    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] bool showsPlaySymbol() const { return ready_ && !isPlaying_ && !failed_; }
    [[nodiscard]] QAbstractButton* saveButton() const { return save_; }
    [[nodiscard]] QAbstractButton* closeButton() const { return close_; }
    [[nodiscard]] QAbstractButton* bottomCloseButton() const { return bottomClose_; }
    [[nodiscard]] VideoProgressBar* progressBar() const { return progress_; }
    [[nodiscard]] int playersMade() const { return playersMade_; }

    void initPreviewPlayer();
    QCoro::Task<void> savePreviewVideoToAlbum();
    void closePreview();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void refresh();
    void layoutParts();

    QString url_;
    bool localAllowed_;
    QPointer<ViewerVideo> player_;
    bool isPlaying_ = false;
    bool isSaving_ = false;
    bool failed_ = false;
    bool ready_ = false;
    int playersMade_ = 0;
    bool pressed_ = false;
    VideoSurface* surface_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QWidget* card_ = nullptr;
    QAbstractButton* save_ = nullptr;
    QAbstractButton* bottomClose_ = nullptr;
    VideoProgressBar* progress_ = nullptr;
    QVariantAnimation* spin_ = nullptr;
};

}  // namespace zelvora::render
