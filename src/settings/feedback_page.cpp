/*
 * Collects a feedback text and up to four pictures, uploads the pictures one after another, then
 * posts the text with the resulting addresses. The list of local picture paths drives the picture
 * area: a change to it is followed by a full rebuild of the tiles. Picking and submitting are
 * coroutines that suspend on the picker, the uploads and the server, and each checks after
 * resuming that the page still exists. A submitting flag keeps a second send from starting, and it
 * is cleared on failure so that the user can try again with the same input.
 */
#include "settings/feedback_page.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "moments/moment_picture_pick.h"
#include "moments/moment_service.h"
#include "platform/image_picker.h"
#include "settings/busy_spinner.h"
#include "settings/feedback_api.h"
#include "settings/page_frame.h"
#include "settings/settings_card.h"
#include "settings/settings_rows.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::settings {
namespace {

// Removes each occurrence, not just a leading one, so "Exception: Exception: x" becomes "x". The
// text is a by-value copy, so the caller's string stays as it was.
QString withoutExceptionPrefix(QString text) {
    return text.remove(QStringLiteral("Exception: "));
}

// The dashed-free add tile: a grey border, the card fill and a "+" glyph.
class FeedbackAddTile : public PressableButton {
public:
    // The side is the fixed edge of the square tile and the glyph is the pixel size of the "+".
    // The page uses one size for the lone tile and another beside chosen pictures.
    FeedbackAddTile(int side, int glyph, QWidget* parent = nullptr)
        : PressableButton(QStringLiteral("添加图片"), parent), glyph_(glyph) {
        setObjectName(QStringLiteral("FeedbackAddImage"));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) p.setOpacity(0.4);
        // The half-pixel inset centres the one-pixel border on a pixel row, so it is drawn crisp
        // and is not cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(0xD1D5DB), 1));
        p.setBrush(paletteOf(this).card());
        p.drawRoundedRect(r, AppRadius::r12(), AppRadius::r12());
        if (hasFocus()) {
            p.setPen(QPen(AppPalette::primaryBlue(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), AppRadius::r12(), AppRadius::r12());
        }
        QFont f = font();
        // The floor of 10 pixels keeps the "+" readable when the scaled glyph size comes out very
        // small.
        f.setPixelSize(std::max(10, glyph_));
        p.setFont(f);
        p.setPen(QColor(0x9CA3AF));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("+"));
    }

private:
    int glyph_;
};

// One chosen picture, scaled to cover, clipped round.
class FeedbackImageTile : public QWidget {
public:
    FeedbackImageTile(const QString& path, int side, QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("FeedbackImage"));
        setFixedSize(side, side);
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Decodes to about twice the tile's edge, which leaves detail for dense screens without
        // holding the full picture in memory. With a side of 60, a 4000x3000 picture is read as
        // 160x120: the shorter edge reaches 120 and the longer one follows the ratio. If the
        // format doesn't report a size beforehand, the picture is read at full size.
        if (size.isValid())
            reader.setScaledSize(size.scaled(side * 2, side * 2, Qt::KeepAspectRatioByExpanding));
        image_ = reader.read();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), AppRadius::r12(), AppRadius::r12());
        p.setClipPath(clip);
        // A file that could not be decoded leaves a null image. The tile then shows plain grey but
        // keeps its place, so its remove mark still works.
        if (image_.isNull()) {
            p.fillRect(rect(), QColor(0xE5E7EB));
            return;
        }
        // Fills the tile and centres the overflow, which the clip path cuts away. A 160x120 image
        // in a 60x60 tile is drawn 80x60 with x at -10, losing 10 pixels on each side.
        const QSize cover = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - cover.width()) / 2, (height() - cover.height()) / 2,
                           cover.width(), cover.height());
        p.drawImage(target, image_);
    }

private:
    QImage image_;
};

// The small remove mark on a picture: a translucent black circle with "×".
class FeedbackRemoveMark : public PressableButton {
public:
    // The parent is the picture's tile, so the mark is placed in the tile's coordinates and is
    // deleted along with it.
    explicit FeedbackRemoveMark(QWidget* parent)
        : PressableButton(QStringLiteral("移除图片"), parent) {
        setObjectName(QStringLiteral("FeedbackRemoveImage"));
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(hasFocus() ? QPen(Qt::white, 1.5) : Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        p.setPen(QPen(Qt::white, 1.6));
        const QRectF c = QRectF(rect()).adjusted(7, 7, -7, -7);
        p.drawLine(c.topLeft(), c.bottomRight());
        p.drawLine(c.topRight(), c.bottomLeft());
    }
};

// The label is created without a parent; the layout it is added to gives it one and with that its
// owner.
QLabel* feedbackGreyText(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(textStyle24().font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0x9CA3AF));
    label->setPalette(pal);
    return label;
}

}  // namespace

// The pill submit button: "提交反馈", or a spinner on a half-opaque fill while sending.
class FeedbackSubmitButton : public PressableButton {
public:
    explicit FeedbackSubmitButton(QWidget* parent = nullptr)
        : PressableButton(QStringLiteral("提交反馈"), parent),
          spinner_(new BusySpinner(20, 2.5, Qt::white, this)) {
        setObjectName(QStringLiteral("FeedbackSubmit"));
        setFixedHeight(std::max(40, int(scaledHeight(100) / 2)));
        spinner_->hide();
    }
    // Switches everything that shows a running send together: the enabled state, the spinner, the
    // spoken description and the fill. Disabling the button also stops clicks and key presses from
    // emitting clicked while the send runs.
    void setBusy(bool busy) {
        busy_ = busy;
        setEnabled(!busy);
        spinner_->setVisible(busy);
        setAccessibleDescription(busy ? QStringLiteral("正在提交") : QString());
        update();
    }
    bool busy() const { return busy_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The spinner is a plain child outside any layout, so it has to be centred again whenever
        // the button changes size.
        spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) p.setOpacity(0.4);
        QColor fill = AppPalette::primaryBlue();
        if (busy_) fill.setAlphaF(0.5);
        p.setPen(hasFocus() ? QPen(fill.darker(130), 2) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0, height() / 2.0);
        // The label is left out while busy because the spinner child occupies the same centre.
        if (busy_) return;
        p.setPen(Qt::white);
        // The button is drawn at half its design height, and so is its label.
        p.setFont(TextStyle{16, 500, 1.3, 0}.font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    BusySpinner* spinner_;
    bool busy_ = false;
};

FeedbackPage::FeedbackPage(ApiClient& api, moments::MomentService& moments, QWidget* parent)
    : QWidget(parent),
      api_(std::make_unique<FeedbackApi>(api)),
      moments_(moments),
      field_(new QPlainTextEdit),
      imageStack_(new QStackedLayout),
      strip_(new QWidget),
      stripLayout_(new QHBoxLayout(strip_)),
      submit_(new FeedbackSubmitButton) {
    setObjectName(QStringLiteral("FeedbackPage"));
    QVBoxLayout* page = settingsPageColumn(this, QStringLiteral("意见反馈"));
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s12()),
                               int(AppSpacing::s16()), int(AppSpacing::s24()));
    column->setSpacing(0);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    page->addWidget(scroll, 1);

    // The text field in its card.
    field_->setObjectName(QStringLiteral("FeedbackContent"));
    field_->setPlaceholderText(QStringLiteral("请描述您遇到的问题或建议..."));
    field_->setAccessibleName(QStringLiteral("反馈内容"));
    field_->setFrameShape(QFrame::NoFrame);
    // Tab moves the focus to the next control instead of typing a tab character, so keyboard users
    // can leave the field.
    field_->setTabChangesFocus(true);
    field_->setFont(bodyTextStyleLarge().font());
    const QFontMetrics fm(field_->font());
    // Room for eight lines plus 16 pixels for the document's margins: a line spacing of 20 gives
    // 176. Longer text scrolls inside the field.
    field_->setFixedHeight(fm.lineSpacing() * 8 + 16);
    // At most 2000 characters (a character of two units counts once here; the
    // send checks units).
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = field_->toPlainText();
        const QList<uint> points = text.toUcs4();
        if (points.size() <= kMaxFeedbackLength) return;
        // Cutting a list of code points can't split a surrogate pair, as cutting the UTF-16 string
        // at a fixed index could.
        const QString cut = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                                              kMaxFeedbackLength);
        // Replacing the text would emit textChanged and enter this handler again, so the field's
        // signals are held back until the lambda returns.
        QSignalBlocker block(field_);
        field_->setPlainText(cut);
        // setPlainText puts the cursor at the start; moving it to the end lets the user go on
        // where the text was cut.
        field_->moveCursor(QTextCursor::End);
    });
    auto* fieldBox = new QWidget;
    auto* fieldLayout = new QVBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(int(AppSpacing::s12()), int(AppSpacing::s8()),
                                    int(AppSpacing::s12()), int(AppSpacing::s8()));
    fieldLayout->addWidget(field_);
    column->addWidget(settingsCard({fieldBox}));
    column->addSpacing(int(AppSpacing::s8()));

    // The pictures: one big add tile, or the strip.
    auto* bigAdd =
        new FeedbackAddTile(std::max(64, int(scaledSquare(160) / 2)), int(scaledHeight(56) / 2));
    // The returned task is dropped here. The coroutine still runs to its end, which is why it
    // guards itself against the page being deleted.
    connect(bigAdd, &QAbstractButton::clicked, this, [this] { pickFeedbackImages(); });
    auto* bigHolder = new QWidget;
    auto* bigBox = new QHBoxLayout(bigHolder);
    bigBox->setContentsMargins(0, 0, 0, 0);
    bigBox->addWidget(bigAdd);
    bigBox->addStretch(1);
    // The order of insertion matters: this holder becomes index 0 and the strip index 1, the
    // numbers that rebuildImages switches between.
    imageStack_->addWidget(bigHolder);
    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->setSpacing(int(AppSpacing::s8()));
    imageStack_->addWidget(strip_);
    auto* images = new QWidget;
    images->setLayout(imageStack_);
    column->addWidget(images);
    column->addSpacing(int(AppSpacing::s8()));
    column->addWidget(feedbackGreyText(QStringLiteral("添加图片（最多4张）")));
    column->addSpacing(int(AppSpacing::s8()));
    column->addWidget(
        feedbackGreyText(QStringLiteral("提交后，Zelvora团队将通过官方账号消息通知您处理结果。")));
    column->addSpacing(int(AppSpacing::s24()));
    connect(submit_, &QAbstractButton::clicked, this, [this] { submitFeedback(); });
    column->addWidget(submit_);
    column->addStretch(1);
    // The list is still empty here, so this selects the big add tile as the first state.
    rebuildImages();
}

FeedbackPage::~FeedbackPage() = default;

QWidget* FeedbackPage::submitButton() const {
    return submit_;
}

// Builds the whole strip anew from the list instead of patching it, because removing one picture
// shifts the number and the captured index of those after it.
void FeedbackPage::rebuildImages() {
    while (QLayoutItem* item = stripLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A rebuild can start from the click of a remove mark that sits inside one of these
            // tiles. Deleting the tile at once would destroy the button during its own signal, so
            // it is hidden now and deleted from the event loop.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, which is separate from the widget and must be deleted
        // here; the trailing stretch has no widget at all.
        delete item;
    }
    if (images_.isEmpty()) {
        imageStack_->setCurrentIndex(0);
        return;
    }
    // Half the scaled design size, enlarged by 1.5 and kept at 48 or more: a scaled size of 80
    // gives 60, and one of 60 gives 45, raised to 48.
    const int side = std::max(48, int(scaledSquare(80) / 2 * 1.5));
    for (qsizetype i = 0; i < images_.size(); ++i) {
        auto* tile = new FeedbackImageTile(images_[i], side);
        auto* remove = new FeedbackRemoveMark(tile);
        remove->move(side - remove->width() - 2, 2);
        remove->setAccessibleName(QStringLiteral("移除第 %1 张图片").arg(i + 1));
        // Captured by value and valid until the next rebuild, which replaces the marks along with
        // the indices they hold.
        const int index = int(i);
        connect(remove, &QAbstractButton::clicked, this, [this, index] { removeImage(index); });
        stripLayout_->addWidget(tile);
    }
    // The add tile stays even when four pictures are chosen; a click then leads to the warning in
    // pickFeedbackImages.
    auto* add = new FeedbackAddTile(side, int(scaledHeight(28) / 2 * 1.5));
    connect(add, &QAbstractButton::clicked, this, [this] { pickFeedbackImages(); });
    stripLayout_->addWidget(add);
    stripLayout_->addStretch(1);
    imageStack_->setCurrentIndex(1);
}

void FeedbackPage::removeImage(int index) {
    if (index < 0 || index >= images_.size()) return;
    images_.removeAt(index);
    rebuildImages();
}

void FeedbackPage::setSubmitting(bool on) {
    submitting_ = on;
    submit_->setBusy(on);
}

// Asks the picker for no more pictures than there are places left, so with three chosen it
// requests one. The chosen files are appended to the list in the order they come back.
QCoro::Task<void> FeedbackPage::pickFeedbackImages() {
    const qsizetype n = images_.size();
    if (n >= kMaxFeedbackImages) {
        showToast(this, QStringLiteral("最多只能选择 4 张图片"), ui::AppToastType::warning);
        co_return;
    }
    // The page may be closed while the picker is open. The guarded pointer turns null then, and
    // nothing of the page may be touched after that.
    QPointer<FeedbackPage> self(this);
    // Re-encoded like the publish page's: no full-size originals, no GPS tags.
    const auto picked = co_await moments::pickImages(int(kMaxFeedbackImages - n));
    if (!self) co_return;
    if (!picked) {
        showToast(this, QStringLiteral("选取图片失败，请重试"), ui::AppToastType::error);
        co_return;
    }
    // An empty answer is not an error: the pictures stay as they are and no toast appears.
    if (picked->isEmpty()) co_return;
    for (const QString& file : *picked) {
        // The count taken before the wait may be out of date. If two picks start with two pictures
        // each and both return two, the second finds the list full and adds none.
        if (images_.size() >= kMaxFeedbackImages) break;
        images_.append(file);
    }
    rebuildImages();
}

QCoro::Task<void> FeedbackPage::submitFeedback() {
    if (submitting_) co_return;
    const QString content = field_->toPlainText().trimmed();
    if (content.isEmpty()) {
        showToast(this, QStringLiteral("请输入反馈内容"), ui::AppToastType::warning);
        co_return;
    }
    // Counts UTF-16 units, so a character outside the basic plane weighs two: 1,500 emoji pass the
    // field's own limit but make 3,000 units and are refused here.
    if (content.size() > kMaxFeedbackLength) {
        showToast(this, QStringLiteral("反馈内容不能超过2000字"), ui::AppToastType::warning);
        co_return;
    }
    QPointer<FeedbackPage> self(this);
    setSubmitting(true);
    // Works on a copy, since pictures can still be added or removed during the uploads. The loop
    // then goes over the list as it was when the send began.
    const QStringList files = images_;
    QStringList urls;
    // One upload finishes before the next starts, so the addresses keep the order of the pictures.
    // The first failure ends the send before the feedback is posted; a new attempt uploads the
    // pictures from the start.
    for (const QString& file : files) {
        tl::expected<QString, QString> uploaded;
        uploaded = co_await moments_.uploadImageFile(file);
        if (!self) co_return;
        if (!uploaded) {
            setSubmitting(false);
            const QString text = uploaded.error().isEmpty()
                                     ? moments::MomentService::uploadFailedText()
                                     : uploaded.error();
            showToast(this, withoutExceptionPrefix(text), ui::AppToastType::error);
            co_return;
        }
        urls.append(*uploaded);
    }
    ApiResult answer;
    answer = co_await api_->submitFeedbackRequest(content, urls);
    if (!self) co_return;
    setSubmitting(false);
    if (answer.success) {
        showToast(this, QStringLiteral("反馈已提交，请留意官方账号通知"),
                  ui::AppToastType::success);
        // Closing comes last because the page may go away with it; the toast is shown while it is
        // still there.
        closePage(this);
        co_return;
    }
    // On failure the page stays open with its text and pictures, and the button is already enabled
    // again for another attempt.
    const QString message =
        answer.message.isEmpty() ? QStringLiteral("提交失败，请稍后重试") : answer.message;
    showToast(this, withoutExceptionPrefix(message), ui::AppToastType::error);
}

}  // namespace zelvora::settings
