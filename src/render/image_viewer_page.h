#pragma once

#include <QCoroTask>
#include <functional>

#include "render/media_viewer.h"

class QAbstractButton;

namespace zelvora::render {

// The full-window viewer of a conversation's pictures and videos, in the
// shared viewer's look: a counter, a strip of thumbnails and the actions
// "保存", "识别二维码" (pictures) and "更多"; pictures zoom from 1× to 5×.
// With a locate callback it offers "定位到聊天", which closes the viewer
// and hands the callback the shown item's message id.
class ImageViewerPage : public MediaViewer {
    Q_OBJECT
public:
    using Locate = std::function<void(const QString& messageId)>;

    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 5.0;

    ImageViewerPage(MediaList items, int initialIndex, Locate onLocate = {},
                    QWidget* parent = nullptr);

    // nullptr without a locate callback.
    [[nodiscard]] QAbstractButton* locateButton() const { return locate_; }
    [[nodiscard]] QAbstractButton* saveButton() const { return save_; }
    [[nodiscard]] QAbstractButton* qrButton() const { return qr_; }
    [[nodiscard]] QAbstractButton* moreButton() const { return more_; }

    // "定位到聊天": closes, then calls the callback with the shown item's id.
    void locateInChat();
    QCoro::Task<void> saveViewerMediaToAlbum();
    QCoro::Task<void> recognizeQrInViewerItem();
    // The sheets: "更多" and the picture's (long press or right click).
    QCoro::Task<void> showMoreSheet();
    QCoro::Task<void> showPictureSheet();

private:
    void updateActions();

    Locate onLocate_;
    QAbstractButton* locate_ = nullptr;
    QAbstractButton* save_ = nullptr;
    QAbstractButton* qr_ = nullptr;
    QAbstractButton* more_ = nullptr;
};

}  // namespace zelvora::render
