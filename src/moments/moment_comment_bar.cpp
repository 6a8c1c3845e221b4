/*
 * Builds the bar for commenting on a moment, with an optional picture and an emoji area that
 * slides open under the input. The send button, plain Return and a sticker each end in a coroutine
 * that closes the sheet, calls onSent_ and then has the service add the comment. sending_ keeps a
 * second send from starting while one runs. The bar can be deleted during a wait, so the
 * coroutines copy what they need later and check a QPointer before touching the bar again.
 */
#include "moments/moment_comment_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "moments/moment_service.h"
#include "platform/clock.h"
#include "render/emoji_sticker_panel.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::moments {
namespace {

void setCommentBarGlyph(QPushButton* b, char32_t glyph) {
    b->setIcon(QIcon(ui::iconPixmap(glyph, 24, QColor(0x5F, 0x68, 0x6F), b->devicePixelRatioF())));
    b->setIconSize(QSize(24, 24));
}

// An icon button of the bar, never smaller than a pointer can hit.
QPushButton* commentBarButton(QWidget* parent, const char* name, char32_t glyph,
                              const QString& accessible) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(accessible);
    b->setToolTip(accessible);
    const int side = std::max(36, qRound(scaledWidth(36)));
    b->setFixedSize(side, side);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    setCommentBarGlyph(b, glyph);
    return b;
}

}  // namespace

MomentCommentBar::MomentCommentBar(QString momentId, QString authorName,
                                   std::function<void(QString)> onSent,
                                   std::optional<QString> replyToUserId,
                                   std::optional<QString> replyToUserDisplayName,
                                   bool /*keyboardVisible*/, MomentService* service,
                                   QWidget* parent)
    : QWidget(parent),
      momentId_(std::move(momentId)),
      authorName_(std::move(authorName)),
      onSent_(std::move(onSent)),
      replyToUserId_(std::move(replyToUserId)),
      replyToName_(std::move(replyToUserDisplayName)),
      service_(service) {
    setObjectName(QStringLiteral("momentCommentBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    panel_ = new QWidget(this);
    auto* panelColumn = new QVBoxLayout(panel_);
    const int pad = qRound(scaledWidth(12));
    panelColumn->setContentsMargins(pad, pad, pad, pad);
    thumb_ = new QLabel(panel_);
    thumb_->setObjectName(QStringLiteral("commentAttachment"));
    thumb_->setFixedSize(80, 80);
    thumb_->setScaledContents(true);
    thumb_->hide();
    // A child of the picture, so it hides along with it; at x 60 and 20 wide it ends flush with
    // the picture's edge at 80.
    remove_ = new QPushButton(QStringLiteral("✕"), thumb_);
    remove_->setObjectName(QStringLiteral("commentAttachmentRemove"));
    remove_->setAccessibleName(QStringLiteral("移除图片"));
    remove_->setFixedSize(20, 20);
    remove_->move(60, 0);
    remove_->setStyleSheet(QStringLiteral(
        "QPushButton{color:white;background:rgba(0,0,0,128);border-radius:10px;border:none;}"));
    connect(remove_, &QPushButton::clicked, this, [this] { setAttachedImage(std::nullopt); });
    panelColumn->addWidget(thumb_, 0, Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    emoji_ = commentBarButton(panel_, "commentEmoji", ui::glyph::smiley, QStringLiteral("表情"));
    picture_ = commentBarButton(panel_, "commentPicture", ui::glyph::photo, QStringLiteral("图片"));
    input_ = new QPlainTextEdit(panel_);
    input_->setObjectName(QStringLiteral("commentInput"));
    input_->setPlaceholderText(hint());
    input_->setAccessibleName(hint());
    input_->setTabChangesFocus(true);
    input_->setFrameShape(QFrame::NoFrame);
    // With a line spacing of 20 the input grows from 32 for one line to 92 for four; longer text
    // scrolls.
    const int line = QFontMetrics(input_->font()).lineSpacing();
    input_->setMinimumHeight(line + 12);
    input_->setMaximumHeight(line * 4 + 12);
    // Key presses arrive at the edit itself and mouse presses at its viewport, so eventFilter()
    // has to watch both.
    input_->installEventFilter(this);
    input_->viewport()->installEventFilter(this);
    connect(input_, &QPlainTextEdit::textChanged, this, &MomentCommentBar::enforceLimit);
    // Connected to the document, not the edit: enforceLimit() blocks the edit's signals while it
    // replaces the text, and the height must still follow.
    connect(input_->document(), &QTextDocument::contentsChanged, this, [this, line] {
        const int lines = std::clamp(input_->document()->lineCount(), 1, 4);
        input_->setFixedHeight(lines * line + 12);
    });
    send_ = new QPushButton(QStringLiteral("发送"), panel_);
    send_->setObjectName(QStringLiteral("commentSend"));
    send_->setAccessibleName(QStringLiteral("发送"));
    send_->setStyleSheet(QStringLiteral(
        "QPushButton{background:#0272FC;color:white;border-radius:16px;padding:6px 14px;"
        "font-weight:500;}QPushButton:disabled{background:#C7C7CC;}"));
    row->addWidget(emoji_, 0, Qt::AlignBottom);
    row->addSpacing(4);
    row->addWidget(picture_, 0, Qt::AlignBottom);
    row->addSpacing(8);
    row->addWidget(input_, 1);
    row->addSpacing(8);
    row->addWidget(send_, 0, Qt::AlignBottom);
    panelColumn->addLayout(row);
    column->addWidget(panel_);

    emojiArea_ = new QWidget(this);
    emojiArea_->setObjectName(QStringLiteral("commentEmojiArea"));
    emojiArea_->setFixedHeight(0);
    auto* areaLayout = new QVBoxLayout(emojiArea_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    QPointer<MomentCommentBar> self(this);
    auto* panel = new render::EmojiStickerPanel(
        [self](const QString& e) {
            if (self) self->insertEmoji(e);
        },
        [self](const QVariantMap& s) {
            if (self) self->chooseSticker(s);
        },
        {}, emojiArea_);
    // The panel keeps its full height and only the area around it is animated, so opening uncovers
    // the panel instead of squeezing its layout.
    panel->setFixedHeight(kEmojiAreaHeight);
    areaLayout->addWidget(panel, 0, Qt::AlignTop);
    column->addWidget(emojiArea_);
    emojiAnim_ = new QVariantAnimation(this);
    emojiAnim_->setDuration(kEmojiAreaMs);
    {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1, 1));
        emojiAnim_->setEasingCurve(curve);
    }
    connect(emojiAnim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { emojiArea_->setFixedHeight(v.toInt()); });

    connect(emoji_, &QPushButton::clicked, this, &MomentCommentBar::toggleEmojiPanel);
    // A QCoro task that is dropped still runs to its end, so a slot can start one without waiting
    // for it.
    connect(picture_, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto picking = pickCommentImage(); });
    connect(send_, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto sending = sendComment(); });
    // The zero delay moves the focus call to the event loop, after the code that is building the
    // bar has returned.
    QTimer::singleShot(0, input_, [self] {
        if (self) self->input_->setFocus();
    });
}

QString MomentCommentBar::hint() const {
    if (replyToName_) return QStringLiteral("回复 ") + *replyToName_ + QStringLiteral("...");
    return QStringLiteral("评论 ") + authorName_ + QStringLiteral("...");
}

int MomentCommentBar::emojiAreaHeight() const {
    return emojiArea_->height();
}

void MomentCommentBar::enforceLimit() {
    const QString text = input_->toPlainText();
    if (text.size() <= kMaxUnits) return;
    int cut = kMaxUnits;
    // Never half a surrogate pair.
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    QTextCursor cursor = input_->textCursor();
    // setPlainText() sends the cursor to the start, so its place is saved first, limited to the
    // new end in case it stood in the part cut off.
    const int position = std::min(cursor.position(), cut);
    // Without the blocker, setPlainText() would emit textChanged and enter this method again.
    const QSignalBlocker block(input_);
    input_->setPlainText(text.left(cut));
    cursor = input_->textCursor();
    cursor.setPosition(position);
    input_->setTextCursor(cursor);
}

void MomentCommentBar::setEmojiPanelOpen(bool open) {
    // Repeated calls with the same state end here, as when two clicks within the opening delay
    // have each started a timer.
    if (emojiPanelOpen_ == open) return;
    emojiPanelOpen_ = open;
    setCommentBarGlyph(emoji_, open ? ui::glyph::keyboard : ui::glyph::smiley);
    emoji_->setAccessibleName(open ? QStringLiteral("键盘") : QStringLiteral("表情"));
    emoji_->setToolTip(emoji_->accessibleName());
    emojiAnim_->stop();
    // Starts from the height reached so far, so a change of direction in mid-slide makes no jump.
    emojiAnim_->setStartValue(emojiArea_->height());
    emojiAnim_->setEndValue(open ? kEmojiAreaHeight : 0);
    emojiAnim_->start();
}

void MomentCommentBar::toggleEmojiPanel() {
    if (emojiPanelOpen_) {
        setEmojiPanelOpen(false);
        input_->setFocus();
        return;
    }
    emoji_->setFocus();  // the input lets go first
    QPointer<MomentCommentBar> self(this);
    QTimer::singleShot(Clock::current().delayMs(kEmojiOpenDelayMs), this, [self] {
        if (self) self->setEmojiPanelOpen(true);
    });
}

QCoro::Task<void> MomentCommentBar::pickCommentImage() {
    QPointer<MomentCommentBar> self(this);
    const GalleryPick pick = co_await pickGalleryImage(kPictureQuality);
    // Without a picked file the earlier attachment stays as it is.
    if (!self || !pick.file) co_return;
    self->setAttachedImage(pick.file);
    self->setEmojiPanelOpen(false);
    self->input_->setFocus();
}

// nullopt takes the picture away. The remove button also depends on sending_, so it stays hidden
// while a send runs; setSending() shows it again afterwards.
void MomentCommentBar::setAttachedImage(const std::optional<QString>& path) {
    attachedImage_ = path;
    thumb_->setVisible(path.has_value());
    if (path) thumb_->setPixmap(QPixmap(*path));
    remove_->setVisible(path.has_value() && !sending_);
}

void MomentCommentBar::insertEmoji(const QString& emoji) {
    QTextCursor cursor = input_->textCursor();
    const int length = int(input_->toPlainText().size());
    // The selection's base; a selection is not replaced.
    int p = cursor.anchor();
    if (p < 0 || p > length) p = length;
    cursor.clearSelection();
    cursor.setPosition(p);
    cursor.insertText(emoji);
    // An emoji can take several UTF-16 units, so the cursor moves on by its size: a two-unit emoji
    // inserted at 1 leaves it at 3.
    cursor.setPosition(p + int(emoji.size()));
    input_->setTextCursor(cursor);
}

void MomentCommentBar::chooseSticker(const QVariantMap& sticker) {
    if (sending_) return;
    // original_url is preferred to url; with neither, nothing is sent and the panel stays open.
    QString url = sticker.value(QStringLiteral("original_url")).toString();
    if (url.isEmpty()) url = sticker.value(QStringLiteral("url")).toString();
    if (url.isEmpty()) return;
    setEmojiPanelOpen(false);
    [[maybe_unused]] auto sending = sendStickerComment(url);
}

// Takes its argument by value because remove() edits in place; "Exception: timeout" becomes
// "timeout".
QString MomentCommentBar::toastText(QString error) {
    return error.remove(QStringLiteral("Exception: "));
}

void MomentCommentBar::setSending(bool sending) {
    sending_ = sending;
    send_->setEnabled(!sending);
    send_->setText(sending ? QStringLiteral("…") : QStringLiteral("发送"));
    send_->setAccessibleDescription(sending ? QStringLiteral("正在发送") : QString());
    remove_->setVisible(attachedImage_.has_value() && !sending);
}

void MomentCommentBar::closeSheet() {
    if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) layer->close();
}

QCoro::Task<void> MomentCommentBar::sendComment() {
    // Disabling the button does not stop Return, which gets here through eventFilter(), so the
    // flag is checked as well.
    if (sending_) co_return;
    const QString text = input_->toPlainText().trimmed();
    if (text.isEmpty() && !attachedImage_) co_return;
    QPointer<MomentCommentBar> self(this);
    MomentService& service = service_ ? *service_ : MomentService::instance();
    // These copies live in the coroutine frame; the members may be gone with the bar by the time
    // addComment() needs them.
    const QString momentId = momentId_;
    const std::optional<QString> replyTo = replyToUserId_;
    // Set before the first wait, so that a second Return during the upload is turned away.
    setSending(true);
    QString content = text;
    if (attachedImage_) {
        const auto uploaded = co_await service.uploadImageFile(*attachedImage_);
        if (!self) co_return;  // the sheet went during the upload: nothing is sent
        if (!uploaded) {
            // After a failed upload the sheet stays open with its text and picture, and ending the
            // sending state allows another try.
            showToast(self, toastText(uploaded.error()), ui::AppToastType::error);
            self->setSending(false);
            co_return;
        }
        // Text "hi" with a picture becomes "hi", a line break and the upload's result; a picture
        // alone sends just that result.
        content = text.isEmpty() ? *uploaded : text + QLatin1Char('\n') + *uploaded;
    }
    // Copied before closeSheet(), since closing may delete the bar. The callback gets the content
    // before the service has answered.
    const auto onSent = onSent_;
    closeSheet();
    if (onSent) onSent(content);
    // The request belongs to the service, not to the closing sheet.
    co_await service.addComment(momentId, content, replyTo);
    if (self) self->setSending(false);
}

// chooseSticker() has checked sending_ before calling this. The address goes out as a comment of
// its own; typed text and an attached picture are not part of it.
QCoro::Task<void> MomentCommentBar::sendStickerComment(QString url) {
    QPointer<MomentCommentBar> self(this);
    MomentService& service = service_ ? *service_ : MomentService::instance();
    const QString momentId = momentId_;
    const std::optional<QString> replyTo = replyToUserId_;
    const auto onSent = onSent_;
    setSending(true);
    closeSheet();
    if (onSent) onSent(url);
    co_await service.addComment(momentId, url, replyTo);
    if (self) self->setSending(false);
}

bool MomentCommentBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift with Return falls through to the edit, which breaks the line. Plain Return is
        // swallowed even when sendComment() finds nothing to send, so it adds no line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            [[maybe_unused]] auto sending = sendComment();
            return true;
        }
    }
    // A press in the text closes the emoji area, and since the filter returns false the edit still
    // gets the press and places its cursor.
    if (watched == input_->viewport() && event->type() == QEvent::MouseButtonPress &&
        emojiPanelOpen_)
        setEmojiPanelOpen(false);
    return false;
}

void MomentCommentBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).card());
    const double r = scaledRadius(16);
    // The rectangle runs one radius past the bottom, so the lower corners fall outside the widget
    // and only the upper ones look round.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
}

}  // namespace zelvora::moments
