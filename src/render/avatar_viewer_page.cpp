/*
 * Shows one avatar filling the page, with a close button over it and a save path behind its menu.
 * The picture widget reports taps, menu requests and the end of loading by signal; a tap, the
 * button and Escape all end in closeViewer(). Saving runs as two coroutines, first the sheet and
 * then the save to the album. The page may be destroyed while either one waits, so both hold a
 * QPointer to it and test that before touching members.
 */
#include "render/avatar_viewer_page.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include "render/media_glyphs.h"
#include "render/media_save.h"
#include "render/viewer_pages.h"
#include "render/viewer_sheet.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/network_image_loader.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::render {

namespace {

// The dialog of a running save: a ring no tap outside closes.
class AvatarSaveProgress : public QWidget {
public:
    AvatarSaveProgress() {
        // Leaves the corners outside the rounded panel see-through.
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(QStringLiteral("正在保存"));
        setUpSpinner(anim_, this);
        anim_.start();
    }
    // The ring is inset by 26 on each side, so 88 leaves it a 36-unit square.
    QSize sizeHint() const override { return QSize(88, 88); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2C, 0x2C, 0x2E));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        paintProgressRing(p, QRectF(rect()).adjusted(26, 26, -26, -26), -1, 3, QColor(0, 0, 0, 0),
                          Qt::white, anim_.currentValue().toDouble());
    }

private:
    QVariantAnimation anim_;
};

}  // namespace

AvatarViewerPage::AvatarViewerPage(QString url, QString heroTag, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), heroTag_(std::move(heroTag)) {
    setObjectName(QStringLiteral("AvatarViewerPage"));
    setAccessibleName(QStringLiteral("头像"));
    setFocusPolicy(Qt::StrongFocus);
    picture_ = new ViewerImagePage(url_, false, kMinZoom, kMaxZoom, this);
    picture_->setHeroTag(heroTag_);
    picture_->setCircle(scaledWidth(280));
    connect(picture_, &ViewerImagePage::tapped, this, &AvatarViewerPage::closeViewer);
    connect(picture_, &ViewerImagePage::menuRequested, this, [this] {
        if (!url_.isEmpty()) showSaveSheet();
    });
    connect(picture_, &ViewerImagePage::settled, this, [this] {
        // A picture that did not load is not kept: the next opening asks again.
        if (picture_->failed() && !url_.isEmpty()) ui::NetworkImageLoader::instance().evict(url_);
    });

    auto* close = new ui::IconButton(QStringLiteral("关闭"), this);
    close->setBackground(QColor(255, 255, 255, 40));
    close->setIcon(QIcon(ui::iconPixmap(ui::glyph::xmark, 22, Qt::white)));
    close->setIconSize(QSize(22, 22));
    close->setFixedSize(44, 44);
    close->setFocusPolicy(Qt::StrongFocus);
    connect(close, &QAbstractButton::clicked, this, &AvatarViewerPage::closeViewer);
    close_ = close;
}

void AvatarViewerPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    picture_->setGeometry(rect());
    close_->move(qRound(scaledWidth(16)), qRound(scaledHeight(12)));
    // The picture covers the whole page, so the button must stay above it to be seen and clicked.
    close_->raise();
}

void AvatarViewerPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    picture_->setGeometry(rect());
    // Gives the page the keyboard as soon as it appears, so Escape works without a click first.
    setFocus(Qt::OtherFocusReason);
}

void AvatarViewerPage::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        closeViewer();
        return;
    }
    QWidget::keyPressEvent(e);
}

void AvatarViewerPage::closeViewer() {
    closeViewerRoute(this);
}

// Each action carries a key, and the sheet's answer is compared with it: "save" starts the save,
// while the cancel entry has an empty key and so does nothing.
QCoro::Task<void> AvatarViewerPage::showSaveSheet() {
    if (url_.isEmpty()) co_return;
    QPointer<AvatarViewerPage> self(this);
    QList<ViewerSheetAction> actions;
    actions.append(
        {ui::glyph::save, QString::fromUtf8("保存到相册"), QString::fromLatin1("save"), false});
    actions.append({ui::glyph::xmark, QString::fromUtf8("取消"), QString(), true});
    const QString chosen = co_await showViewerSheet(this, actions, true);
    // The page can go away while the sheet is open, so self is tested before the member call.
    if (self && chosen == QLatin1String("save")) co_await self->saveImageToAlbum();
}

QCoro::Task<void> AvatarViewerPage::saveImageToAlbum() {
    QPointer<AvatarViewerPage> self(this);
    QWidget* progress = new AvatarSaveProgress;
    // The dialog can be deleted before the save ends, so it is watched on its own and not reached
    // through the page.
    QPointer<QWidget> dialog(progress);
    // Shown, not awaited: it closes when the save ends.
    ui::showModalDialog(this, progress, false);
    AlbumSaveRequest request;
    request.url = url_;
    request.tempPrefix = QStringLiteral("avatar_");
    request.askAccess = false;  // a refusal shows as the save's failure
    const AlbumSave saved = co_await saveMediaToAlbum(request);
    // Done before the page is checked, so the progress dialog closes even if only the page has
    // gone.
    if (dialog)
        if (ui::ModalLayer* layer = ui::ModalLayer::of(dialog)) layer->close();
    if (!self) co_return;
    if (saved.ok())
        showToast(this, albumSavedText(saved.savedPath), ui::AppToastType::success);
    else
        showToast(this, QStringLiteral("保存失败: ") + saved.error, ui::AppToastType::error);
}

}  // namespace zelvora::render
