/*
 * Renders a card widget to a PNG and stores it in the photo album, with a pill button that starts
 * the save and shows that it is running. A press goes through save(), which drops it while a save
 * is under way; run() then renders at once and suspends only for the album write. setSaving keeps
 * the flag, the button and the spinner in step.
 */
#include "settings/card_image_saver.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "platform/clock.h"
#include "platform/photo_album.h"
#include "settings/busy_spinner.h"
#include "settings/settings_rows.h"
#include "ui/accessibility.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::settings {
namespace {

class SaveCardButton : public PressableButton {
public:
    explicit SaveCardButton(QWidget* parent)
        : PressableButton(QStringLiteral("保存到相册"), parent) {
        setObjectName(QStringLiteral("save"));
        setFixedSize(std::max(userTextPx(180), scaledWidthPx(400) / 2),
                     std::max(userTextPx(40), scaledHeightPx(88) / 2));
        QFont f = font();
        f.setPixelSize(userTextPx(std::max(14, int(scaledFont(32) / 2))));
        f.setWeight(QFont::Bold);
        setFont(f);
    }
    bool busy = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) p.setOpacity(0.4);
        p.setPen(Qt::NoPen);
        p.setBrush(AppPalette::primaryBlue());
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The label is left out while busy because the spinner sits in the middle of the same
        // pill.
        if (!busy) {
            p.setPen(Qt::white);
            p.drawText(rect(), Qt::AlignCenter, text());
        }
        // Back to full opacity, so the focus ring does not fade while the button is held down.
        p.setOpacity(1);
        if (hasFocus()) ui::paintFocusRing(p, QRectF(rect()), height() / 2.0);
    }
};

}  // namespace

void copyTextWithToast(QWidget* context, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    showToast(context, QStringLiteral("已复制"));
}

CardSaver::CardSaver(QWidget* page, QWidget* card, QString filePrefix)
    : CardSaver(page, card, CardSaveOptions{std::move(filePrefix), ui::AppToastType::error, {}}) {}

CardSaver::CardSaver(QWidget* page, QWidget* card, CardSaveOptions options)
    : page_(page), card_(card), options_(std::move(options)) {
    auto* button = new SaveCardButton(page);
    button_ = button;
    spinner_ = new BusySpinner(20, 2, Qt::white, button);
    spinner_->move((button->width() - 20) / 2, (button->height() - 20) / 2);
    spinner_->hide();
    // With the page as context, the connection ends when the page is destroyed, and the bare
    // `this` is not used after that.
    QObject::connect(button, &QAbstractButton::clicked, page, [this] { save(); });
}

void CardSaver::setSaving(bool saving) {
    saving_ = saving;
    static_cast<SaveCardButton*>(button_)->busy = saving;
    spinner_->setVisible(saving);
    button_->setCursor(saving ? Qt::ArrowCursor : Qt::PointingHandCursor);
    button_->setAccessibleName(saving ? QStringLiteral("保存到相册，正在保存")
                                      : QStringLiteral("保存到相册"));
    button_->update();
}

void CardSaver::save() {
    if (saving_) return;
    setSaving(true);
    run();
}

QCoro::Task<void> CardSaver::run() {
    // Kept in the coroutine's own frame, so it can be tested after the await even if the saver is
    // gone.
    QPointer<QWidget> page = page_;
    // The saver lives as long as its page; nothing below touches it once
    // the page has gone.
    CardSaver* self = this;
    bool ok = true;
    QByteArray png;
    // A card that is not on screen is not saved, and nothing is said.
    if (card_ && card_->isVisible()) {
        // One image pixel per logical pixel: a 300 x 400 card gives a 300 x 400 picture on any
        // screen. The transparent fill matters because a new QImage holds undefined pixels, which
        // would show wherever the card paints nothing.
        QImage image(card_->size(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(1.0);
        image.fill(Qt::transparent);
        card_->render(&image, QPoint(), QRegion(),
                      QWidget::DrawChildren | QWidget::DrawWindowBackground);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ok = image.save(&buffer, "PNG");
    }
    // A hidden card leaves `ok` true but `png` empty, so both are tested; either way the button is
    // still released below.
    if (ok && !png.isEmpty()) {
        // Into the album, beside the pictures saved from the viewers.
        const QString name = options_.filePrefix + QString::number(Clock::current().nowMs());
        const ui::AppToastType failureKind = options_.failureKind;
        const PhotoAlbum::Saved saved = co_await PhotoAlbum::current().savePictureBytes(png, name);
        if (page) {
            QString message = QStringLiteral("保存失败");
            if (saved) {
                self->lastPath_ = *saved;
                message = QStringLiteral("已保存到 ") + QDir::toNativeSeparators(*saved);
            }
            showToast(page, message, saved ? ui::AppToastType::info : failureKind);
        }
    }
    if (page) {
        // The saving state ends before the callback runs, so `finished` finds isSaving() false and
        // may start another save.
        self->setSaving(false);
        if (self->options_.finished) self->options_.finished();
    }
}

}  // namespace zelvora::settings
