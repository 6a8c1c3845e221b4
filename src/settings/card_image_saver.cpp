#include "settings/card_image_saver.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/clock.h"
#include "platform/private_files.h"
#include "settings/busy_spinner.h"
#include "settings/settings_rows.h"
#include "ui/accessibility.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::settings {
namespace {

std::optional<QString>& downloadsOverride() {
    static std::optional<QString> folder;
    return folder;
}

class SaveCardButton : public PressableButton {
public:
    explicit SaveCardButton(QWidget* parent)
        : PressableButton(QStringLiteral("保存到相册"), parent) {
        setObjectName(QStringLiteral("save"));
        setFixedSize(std::max(180, scaledWidthPx(400) / 2), std::max(40, scaledHeightPx(88) / 2));
        QFont f = font();
        f.setPixelSize(std::max(14, int(scaledFont(32) / 2)));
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
        if (!busy) {
            p.setPen(Qt::white);
            p.drawText(rect(), Qt::AlignCenter, text());
        }
        p.setOpacity(1);
        if (hasFocus()) ui::paintFocusRing(p, QRectF(rect()), height() / 2.0);
    }
};

bool writeCardPng(const QString& folder, const QString& path, const QByteArray& png) {
    // The folder is the user's (Downloads): made when missing, never narrowed.
    if (!QDir().mkpath(folder)) return false;
    return writePrivateFile(path, png);
}

}  // namespace

void setDownloadsFolderOverride(std::optional<QString> folder) {
    downloadsOverride() = std::move(folder);
}

QString cardSaveFolder() {
    QString downloads = downloadsOverride()
                            ? *downloadsOverride()
                            : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty()) return downloads;
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

void copyTextWithToast(QWidget* context, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    showToast(context, QStringLiteral("已复制"));
}

CardSaver::CardSaver(QWidget* page, QWidget* card, QString filePrefix)
    : CardSaver(page, card,
                CardSaveOptions{std::move(filePrefix), {}, ui::AppToastType::error, {}}) {}

CardSaver::CardSaver(QWidget* page, QWidget* card, CardSaveOptions options)
    : page_(page), card_(card), options_(std::move(options)) {
    auto* button = new SaveCardButton(page);
    button_ = button;
    spinner_ = new BusySpinner(20, 2, Qt::white, button);
    spinner_->move((button->width() - 20) / 2, (button->height() - 20) / 2);
    spinner_->hide();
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
    QPointer<QWidget> page = page_;
    // The saver lives as long as its page; nothing below touches it once
    // the page has gone.
    CardSaver* self = this;
    bool ok = true;
    QByteArray png;
    // A card that is not on screen is not saved, and nothing is said.
    if (card_ && card_->isVisible()) {
        QImage image(card_->size(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(1.0);
        image.fill(Qt::transparent);
        card_->render(&image, QPoint(), QRegion(),
                      QWidget::DrawChildren | QWidget::DrawWindowBackground);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ok = image.save(&buffer, "PNG");
    }
    if (ok && !png.isEmpty()) {
        const QString folder = options_.folder ? options_.folder() : cardSaveFolder();
        const QString path = folder + QLatin1Char('/') + options_.filePrefix +
                             QString::number(Clock::current().nowMs()) + QStringLiteral(".png");
        const ui::AppToastType failureKind = options_.failureKind;
        if (folder.isEmpty()) {
            ok = false;
        } else {
            // Started before the co_await, not inside it: GCC 12 destroys the
            // captures of a lambda temporary in a co_await expression twice.
            QFuture<bool> writing = QtConcurrent::run(writeCardPng, folder, path, png);
            ok = co_await writing;
        }
        if (page) {
            QString message = QStringLiteral("保存失败");
            if (ok) {
                self->lastPath_ = path;
                message = QStringLiteral("已保存到 ") + path;
            }
            showToast(page, message, ok ? ui::AppToastType::info : failureKind);
        }
    }
    if (page) {
        self->setSaving(false);
        if (self->options_.finished) self->options_.finished();
    }
}

}  // namespace zelvora::settings
