/*
 * Builds the form for a new moment and shows it as a dialog or a pushed page. A setter changes a
 * member first, then refreshRows() or the grid's rebuild() carries the change to the widgets; only
 * the text lives in its own editor. Clicks start coroutines that run on after the handler returns,
 * so pickMomentImages() and chooseVisibility() check a QPointer before they touch the page after a
 * wait. close() ends the page once, guarded by ended_, and reports through finished.
 * openPostMomentPage() turns that signal, or the page's destruction, into an awaited bool.
 */
#include "moments/publish_moment_page.h"

#include <QApplication>
#include <QBasicTimer>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "moments/moment_picture_pick.h"
#include "moments/moment_service.h"
#include "moments/moments_feed_keys.h"
#include "moments/moments_feed_page.h"
#include "moments/publish_moment_texts.h"
#include "net/upload_service.h"
#include "platform/log.h"
#include "render/media_preview_page.h"
#include "render/viewer_video.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/pane_focus.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/action_sheet.h"
#include "ui/widgets/pull_to_refresh_list.h"

namespace zelvora::moments {

// Only private_ gives "private"; any other value comes out as "public".
QString visibilityName(VisibilityType v) {
    return v == VisibilityType::private_ ? QStringLiteral("private") : QStringLiteral("public");
}

// All four keys are written each time, even when the address is empty or a coordinate is 0.
QJsonObject PublishLocation::toJson() const {
    return QJsonObject{
        {"name", name}, {"address", address}, {"latitude", latitude}, {"longitude", longitude}};
}

// Ends the page's one result: the first of `finished` or the page's end.
class PublishResultRelay : public QObject {
    Q_OBJECT
public:
    // Listens to both ends: finished covers a page that went through close(), destroyed one that
    // was deleted without it, which counts as not published.
    explicit PublishResultRelay(PublishMomentPage* page) {
        connect(page, &PublishMomentPage::finished, this, &PublishResultRelay::give);
        connect(page, &QObject::destroyed, this, [this] { give(false); });
    }
    void give(bool published) {
        // A page that has finished is usually destroyed soon after, so the second call must not
        // overwrite the first result.
        if (given_) return;
        given_ = true;
        // Held back to the next turn of the event loop. close() emits finished before it takes the
        // page down, so a waiter resumes only after that is done, and a result given while the
        // page is being shown still finds the waiter connected.
        QTimer::singleShot(0, this, [this, published] { Q_EMIT done(published); });
    }
Q_SIGNALS:
    void done(bool published);

private:
    bool given_ = false;
};

namespace {

// A small ring in place of the text while a post goes out.
class PublishButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // refreshRows() calls this on each state change, so it must stand being called again with the
    // same value. Disabling the button stops further clicks while a post runs.
    void setBusy(bool busy) {
        busy_ = busy;
        setEnabled(!busy);
        setAccessibleDescription(busy ? QStringLiteral("正在发表") : QString());
        // A running timer is left alone; starting it again on each refresh would put off the next
        // step of the ring.
        if (busy && !spin_.isActive()) spin_.start(80, this);
        if (!busy) spin_.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor bg = AppPalette::primaryBlue();
        if (busy_) bg.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        // The inset of 1 leaves room for the focus outline below: a pen 2 wide drawn on the same
        // edge reaches 1 outwards and so stays inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        if (hasFocus()) {
            p.setPen(QPen(QColor(0x0F, 0x17, 0x2A), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        if (busy_) {
            ui::paintActivityIndicator(p, QRectF(rect()).center(), 7, phase_, Qt::white);
            return;
        }
        QFont f = font();
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void timerEvent(QTimerEvent*) override {
        // Twelve steps of 80 ms make one turn in 0.96 s. The remainder keeps the phase below 1
        // however long the upload takes.
        phase_ = std::fmod(phase_ + 1.0 / 12, 1.0);
        update();
    }

private:
    bool busy_ = false;
    double phase_ = 0;
    QBasicTimer spin_;
};

// The one video's preview (the cover, a play mark and a remove mark).
class PublishVideoTile : public QPushButton {
public:
    explicit PublishVideoTile(PublishMomentPage* page) : QPushButton(page), page_(page) {
        setObjectName(QStringLiteral("publishVideo"));
        setAccessibleName(QStringLiteral("视频"));
        remove_ = new QPushButton(QStringLiteral("✕"), this);
        remove_->setAccessibleName(QStringLiteral("移除视频"));
        remove_->setStyleSheet(QStringLiteral(
            "QPushButton{color:white;background:rgba(0,0,0,128);border-radius:11px;padding:0;}"));
        QObject::connect(remove_, &QPushButton::clicked, page, [page] {
            // Run after the click has been handled, because setVideo() hides the tile that holds
            // the pressed mark.
            QTimer::singleShot(0, page, [page] { page->setVideo(std::nullopt, std::nullopt); });
        });
        QObject::connect(this, &QPushButton::clicked, page, [page] { page->openVideoPreview(); });
    }
    // Also reloads the cover from the page, so it must be called again whenever the cover path
    // changes, even if the side stays the same. Without a path the pixmap is empty and
    // paintEvent() leaves the plain fill.
    void setSide(int side) {
        setFixedSize(side, side);
        // With a side of 120 the mark runs from x 94 to 116, which leaves 4 to the right edge, the
        // same as at the top.
        remove_->setGeometry(side - 26, 4, 22, 22);
        cover_ = page_->videoCoverPath() ? QPixmap(*page_->videoCoverPath()) : QPixmap();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        p.fillPath(clip, paletteOf(this).fill());
        if (!cover_.isNull())
            p.drawPixmap(rect(), cover_.scaled(size(), Qt::KeepAspectRatioByExpanding,
                                               Qt::SmoothTransformation));
        const QPointF c = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 102));
        p.drawEllipse(c, 18, 18);
        QPolygonF play;
        // The tip reaches 9 to the right and the base only 6 to the left, which puts the
        // triangle's centre of mass 1 left of the circle's centre. Equal distances would make the
        // mark look pushed to the left.
        play << c + QPointF(-6, -9) << c + QPointF(-6, 9) << c + QPointF(9, 0);
        p.setBrush(Qt::white);
        p.drawPolygon(play);
    }

private:
    PublishMomentPage* page_;
    QPushButton* remove_;
    QPixmap cover_;
};

// A row of the form: a glyph, a title, an optional subtitle and a chevron.
class PublishFormRow : public QPushButton {
public:
    PublishFormRow(char32_t glyph, QColor tint, QWidget* parent)
        : QPushButton(parent), glyph_(glyph), tint_(tint) {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(48);
    }
    void setTexts(const QString& title, const QString& subtitle, bool accentTitle) {
        title_ = title;
        subtitle_ = subtitle;
        accentTitle_ = accentTitle;
        // The row paints its own texts and never sets the button's text, so a screen reader gets
        // them from this name.
        setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral("，") + subtitle);
        update();
    }
    void setBusy(bool busy) {
        busy_ = busy;
        setEnabled(!busy);
        setAccessibleDescription(busy ? QStringLiteral("定位中") : QString());
        update();
    }
    QSize sizeHint() const override { return QSize(200, 48); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = paletteOf(this);
        if (hasFocus()) {
            p.setPen(QPen(AppPalette::primaryBlue(), 2));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        // Space is handed out from both ends of r: the glyph takes the left, the chevron or ring
        // the right, then the subtitle, and the title gets what remains. In a row 200 wide r runs
        // from 12 to 187, the texts start at 42 and the chevron at 169.
        QRect r = rect().adjusted(12, 0, -12, 0);
        QFont f = font();
        p.setFont(f);
        ui::paintIcon(p, QRectF(r.left(), r.center().y() - 10, 20, 20), glyph_, tint_);
        r.setLeft(r.left() + 30);
        const int chevron = 18;
        const QRect right(r.right() - chevron, r.top(), chevron, r.height());
        if (busy_) {
            // The phase is fixed at 0, so this ring stands still; the row has no timer, unlike
            // PublishButton.
            ui::paintActivityIndicator(p, QRectF(right).center(), 7, 0.0, palette.textHint());
        } else {
            ui::paintIcon(
                p, QRectF(right.left(), right.center().y() - chevron / 2.0, chevron, chevron),
                ui::glyph::chevronRight, palette.textHint());
        }
        r.setRight(right.left() - 8);
        int subtitleWidth = 0;
        if (!subtitle_.isEmpty()) {
            // Stays 0 without a subtitle. The extra 4 is slack, so the title box ends clear of the
            // right-aligned text.
            subtitleWidth = p.fontMetrics().horizontalAdvance(subtitle_) + 4;
            p.setPen(palette.textSecondary());
            p.drawText(r, Qt::AlignVCenter | Qt::AlignRight, subtitle_);
        }
        p.setPen(accentTitle_ ? AppPalette::primaryBlue() : palette.textPrimary());
        // The subtitle is drawn in full and the title gives way to it. In the row 200 wide, texts
        // may reach 161; a subtitle of 40 counts as 44, so the title is cut with an ellipsis at
        // 109.
        const QRect titleBox = r.adjusted(0, 0, -subtitleWidth - 8, 0);
        p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(title_, Qt::ElideRight, titleBox.width()));
    }

private:
    char32_t glyph_;
    QColor tint_;
    QString title_;
    QString subtitle_;
    bool accentTitle_ = false;
    bool busy_ = false;
};

}  // namespace

// ---- the page --------------------------------------------------------------

PublishMomentPage::PublishMomentPage(bool isDialog, PublishMomentContext context, QWidget* parent)
    : QWidget(parent), isDialog_(isDialog), ctx_(context) {
    setObjectName(QStringLiteral("PublishMomentPage"));
    setAccessibleName(QStringLiteral("发表动态"));
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    left_ = new QPushButton(isDialog_ ? QStringLiteral("取消") : QStringLiteral("‹"), this);
    left_->setObjectName(QStringLiteral("publishLeft"));
    left_->setAccessibleName(isDialog_ ? QStringLiteral("取消") : QStringLiteral("返回"));
    left_->setFlat(true);
    markKeyboardFocus(left_, 6);
    // The result is false here because only submitMoment() closes the page with true.
    connect(left_, &QPushButton::clicked, this, [this] { close(false); });
    auto* title = new QLabel(QStringLiteral("发表动态"), this);
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    auto* publish = new PublishButton(QStringLiteral("发表"), this);
    publish_ = publish;
    publish_->setObjectName(QStringLiteral("publishSubmit"));
    publish_->setAccessibleName(QStringLiteral("发表"));
    publish_->setFixedSize(64, 32);
    publish_->setCursor(Qt::PointingHandCursor);
    // Dropping the returned task does not stop the work: a QCoro coroutine starts at once and runs
    // on without its task object. The rows below rely on the same.
    connect(publish_, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto submitting = submitMoment(); });
    bar->addWidget(left_);
    bar->addWidget(title, 1);
    bar->addWidget(publish_);
    outer->addLayout(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own: Tab goes from control to control.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 8, 16, 16);
    form_ = new QWidget(holder);
    form_->setMaximumWidth(500);
    centre->addWidget(form_);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    text_ = new QPlainTextEdit(form_);
    text_->setObjectName(QStringLiteral("publishText"));
    text_->setPlaceholderText(QStringLiteral("这一刻的想法..."));
    text_->setAccessibleName(QStringLiteral("这一刻的想法"));
    text_->setFrameShape(QFrame::NoFrame);
    // Otherwise Tab would type a tab character and the keyboard could not leave the field that
    // way.
    text_->setTabChangesFocus(true);
    // Where the keyboard lands when the page opens (typing goes in at once).
    ui::setPaneFocusTarget(text_);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cut must come first, so that the height is measured on the text that stays. limitText()
    // blocks the signal while it writes, so this handler does not run again for the shortened
    // text.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        limitText();
        fitTextHeight();
    });
    column->addWidget(text_);
    // No textChanged has come yet, so the empty field gets its starting height of three lines
    // here.
    fitTextHeight();

    grid_ = new MomentImageGrid(this);
    // The constructor wants the page, but the widget belongs inside the scrolled form. setParent()
    // also hides a widget; refreshRows() at the end of this constructor settles whether the grid
    // or the video shows.
    grid_->setParent(form_);
    column->addWidget(grid_);
    auto* video = new PublishVideoTile(this);
    video->setParent(form_);
    video->setSide(120);
    video->hide();
    videoPreview_ = video;
    column->addWidget(videoPreview_, 0, Qt::AlignLeft);

    auto* locationRow = new PublishFormRow(ui::glyph::location, AppPalette::primaryBlue(), form_);
    locationRow_ = locationRow;
    locationRow_->setObjectName(QStringLiteral("publishLocation"));
    connect(locationRow_, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto locating = toggleMomentLocation(); });
    column->addWidget(locationRow_);
    auto* divider = new QFrame(form_);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:rgba(128,128,128,0.2);"));
    column->addWidget(divider);
    auto* visibilityRow = new PublishFormRow(ui::glyph::eye, QColor(0xFF, 0xAE, 0x00), form_);
    visibilityRow_ = visibilityRow;
    visibilityRow_->setObjectName(QStringLiteral("publishVisibility"));
    connect(visibilityRow_, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto choosing = chooseVisibility(); });
    column->addWidget(visibilityRow_);
    column->addStretch(1);
    scroll_->setWidget(holder);
    outer->addWidget(scroll_, 1);

    // Both calls use controls made above, and refreshRows() casts the rows and the publish button
    // without a check, so they stay last.
    orderTabs();
    refreshRows();
}

// Public, and does nothing until the controls it links exist. The chain is built from the tiles
// present at the time of the call, so it has to be run again once the tiles change.
void PublishMomentPage::orderTabs() {
    if (!text_ || !grid_ || !locationRow_ || !visibilityRow_ || !publish_) return;
    QList<QWidget*> chain{left_, text_};
    for (QWidget* tile : grid_->tiles()) {
        chain.append(tile);
        // A picture's remove mark comes right after it.
        for (QPushButton* mark : tile->findChildren<QPushButton*>()) chain.append(mark);
    }
    chain << locationRow_ << visibilityRow_ << publish_;
    // Linked from front to back: setTabOrder() puts the second widget after the first, so each
    // pair builds on the place given by the one before.
    for (int i = 1; i < chain.size(); ++i) setTabOrder(chain.at(i - 1), chain.at(i));
    // Enter presses each button of the page, as Space does.
    for (QWidget* w : std::as_const(chain))
        if (auto* button = qobject_cast<QPushButton*>(w)) button->setAutoDefault(true);
}

void PublishMomentPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Only the first show moves the focus; a page that is hidden and shown again leaves it where
    // the user had it.
    if (focusGiven_) return;
    focusGiven_ = true;
    // After the opener's own focus move (a dialog's layer takes the focus
    // when it shows): the text, unless the user is already elsewhere in the page.
    QTimer::singleShot(0, this, [this] {
        QWidget* focus = QApplication::focusWidget();
        if (ended_ || !text_->isVisible() || (focus && isAncestorOf(focus))) return;
        text_->setFocus(Qt::OtherFocusReason);
    });
}

void PublishMomentPage::keyPressEvent(QKeyEvent* e) {
    // Escape is the left control: the page ends without a result.
    if (e->key() == Qt::Key_Escape && !e->isAutoRepeat()) {
        e->accept();
        close(false);
        return;
    }
    QWidget::keyPressEvent(e);
}

// Takes the largest dialog size, shrinks it to the parent's window less 32 each way, then applies
// the minimum, which wins. A window of 480 by 600 gives 448 by 568; one 300 wide would give 268
// and is raised to 320.
QSize PublishMomentPage::sizeHint() const {
    QSize room(kMaxDialogWidth, kMaxDialogHeight);
    if (const QWidget* top = parentWidget() ? parentWidget()->window() : nullptr)
        room = room.boundedTo(top->size() - QSize(32, 32));
    return room.expandedTo(QSize(320, 360));
}

MomentService& PublishMomentPage::service() const {
    return ctx_.service ? *ctx_.service : MomentService::instance();
}

UploadService& PublishMomentPage::uploads() const {
    return ctx_.uploads ? *ctx_.uploads : UploadService::instance();
}

void PublishMomentPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fitTextHeight();
}

// Counts UTF-16 units, not visible characters, so an emoji outside the basic plane uses two of the
// 2000.
void PublishMomentPage::limitText() {
    const QString text = text_->toPlainText();
    if (text.size() <= kMaxTextUnits) return;
    int cut = kMaxTextUnits;
    // Never half of a surrogate pair.
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    const QSignalBlocker block(text_);
    QTextCursor cursor = text_->textCursor();
    // setPlainText() puts the cursor back at the start, so its position is saved first and held
    // within the shortened text. It also clears the undo history.
    const int position = std::min(cursor.position(), cut);
    text_->setPlainText(text.left(cut));
    cursor = text_->textCursor();
    cursor.setPosition(position);
    text_->setTextCursor(cursor);
}

void PublishMomentPage::fitTextHeight() {
    // Grows with its lines up to five, then scrolls.
    const QFontMetrics fm(text_->font());
    int lines = 0;
    // A block is one paragraph and may wrap into several lines. One without laid-out lines still
    // counts as one: paragraphs of 1 and 3 lines give 4, and an empty text gives 1, raised to 3
    // below.
    for (QTextBlock b = text_->document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    lines = std::clamp(lines, 3, kMaxTextLines);
    const int margins = int(text_->document()->documentMargin() * 2) +
                        text_->contentsMargins().top() + text_->contentsMargins().bottom();
    // With a line spacing of 18 and margins of 8 in all, three lines come to 62.
    text_->setFixedHeight(lines * fm.lineSpacing() + margins);
}

// The one place that maps the page's state to its rows, the publish button and the media area. The
// casts hold because the constructor made these very types. stateChanged goes out on each call,
// even if nothing differs.
void PublishMomentPage::refreshRows() {
    auto* location = static_cast<PublishFormRow*>(locationRow_);
    location->setTexts(location_ ? location_->name : QStringLiteral("所在位置"), QString(),
                       bool(location_));
    location->setBusy(isLocating_);
    static_cast<PublishFormRow*>(visibilityRow_)
        ->setTexts(QStringLiteral("谁可以看"), visibilityTypeLabel(visibility_), false);
    static_cast<PublishButton*>(publish_)->setBusy(isPublishing_);
    const bool video = bool(videoFile_);
    grid_->setVisible(!video);
    videoPreview_->setVisible(video);
    Q_EMIT stateChanged();
}

bool PublishMomentPage::hasMomentMedia() const {
    return !images_.isEmpty() || videoFile_.has_value();
}

void PublishMomentPage::removeImage(int index) {
    if (index < 0 || index >= images_.size()) return;
    images_.removeAt(index);
    grid_->rebuild();
    Q_EMIT imagesChanged();
}

void PublishMomentPage::moveImage(int from, int to) {
    if (from < 0 || to < 0 || from >= images_.size() || to >= images_.size() || from == to) return;
    // The target index counts after the removal: moving 0 to 2 in a, b, c, d gives b, c, a, d.
    images_.move(from, to);
    grid_->rebuild();
    Q_EMIT imagesChanged();
}

void PublishMomentPage::setVisibility(VisibilityType v) {
    visibility_ = v;
    refreshRows();
}

void PublishMomentPage::setVideo(std::optional<QString> file, std::optional<QString> coverPath) {
    videoFile_ = std::move(file);
    // Reads the member just set, so a cover is kept only together with a video. Both members must
    // be in place before setSide(), which loads the cover through the page.
    videoCoverPath_ = videoFile_ ? std::move(coverPath) : std::nullopt;
    static_cast<PublishVideoTile*>(videoPreview_)->setSide(120);
    refreshRows();
}

void PublishMomentPage::openVideoPreview() {
    if (!videoFile_) return;
    presentOrPush(this, new render::MediaPreviewPage(*videoFile_, true));
}

void PublishMomentPage::close(bool published) {
    if (ended_) return;
    // Set before the signal, so a handler that leads back here, or a later Escape, finds the page
    // already ended and finished is not sent twice.
    ended_ = true;
    Q_EMIT finished(published);
    // The layer the page really sits in decides how it closes, not isDialog_. A layer gets true or
    // an empty value as its result.
    if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) {
        layer->close(published ? QVariant(true) : QVariant());
        return;
    }
    closePage(this);
}

QCoro::Task<void> PublishMomentPage::addMomentMedia() {
    if (videoFile_) {
        showToast(this, publishText("已选择视频，如需更换请先移除"), ui::AppToastType::warning);
        co_return;
    }
    co_await pickMomentImages();
}

QCoro::Task<void> PublishMomentPage::pickMomentImages() {
    if (images_.size() >= kMaxImages) {
        showToast(this, publishText("最多只能选择 9 张图片"), ui::AppToastType::warning);
        co_return;
    }
    QPointer<PublishMomentPage> self(this);
    // Only the free places are offered: with 7 pictures chosen, the picker is asked for 2.
    const auto picked = co_await pickImages(kMaxImages - int(images_.size()));
    if (!picked) {
        logLine(publishTag(), publishText("选取图片发生错误: ") + picked.error());
        if (self) showToast(this, publishText("选取图片失败，请重试"), ui::AppToastType::error);
        co_return;
    }
    if (!self || picked->isEmpty()) co_return;
    for (const QString& file : *picked)
        if (images_.size() < kMaxImages) images_.append(file);
    grid_->rebuild();
    Q_EMIT imagesChanged();
}

QCoro::Task<void> PublishMomentPage::chooseVisibility() {
    QPointer<PublishMomentPage> self(this);
    // "谁可以看": the two audiences, in the order of their values, and "取消".
    const QString title = QStringLiteral("谁可以看");
    const QStringList choices{visibilityTypeLabel(VisibilityType::public_),
                              visibilityTypeLabel(VisibilityType::private_)};
    const int choice = co_await ui::showActionSheet(this, title, choices);
    // A negative answer means no choice was made and leaves the audience as it was.
    if (!self || choice < 0) co_return;
    setVisibility(choice == 1 ? VisibilityType::private_ : VisibilityType::public_);
}

QCoro::Task<bool> openPostMomentPage(QWidget* context, PublishMomentContext publishContext) {
    if (!context) co_return false;
    const bool wide = isWideLayout(context);
    auto* page = new PublishMomentPage(wide, publishContext);
    // Made before the page is shown, so an end during showing is not missed. It has no parent, as
    // it must outlive the page to report its destruction, and is deleted below once the result is
    // in.
    auto* relay = new PublishResultRelay(page);
    if (wide) [[maybe_unused]]
        auto shown = ui::showModalDialog(context, page, false);
    else
        pushSlidePage(context, page);
    const bool published = co_await qCoro(relay, &PublishResultRelay::done);
    relay->deleteLater();
    co_return published;
}

void installPublishPage() {
    setPublishPageFactory([](bool dialog, std::function<void()> onPublished) -> QWidget* {
        auto* page = new PublishMomentPage(dialog);
        // The page is the context object, so the connection and the callback it holds go away with
        // the page. A page that ends without a post does not call back.
        QObject::connect(page, &PublishMomentPage::finished, page, [onPublished](bool published) {
            if (published && onPublished) onPublished();
        });
        return page;
    });
}

}  // namespace zelvora::moments

#include "publish_moment_page.moc"
