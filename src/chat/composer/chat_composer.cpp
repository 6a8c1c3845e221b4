/*
 * Builds the message composer as one column and shows the state it is handed. The owner passes a
 * full set of inputs to setInputs, which derives from it the mention picker, reply preview, call
 * button, length counter and emoji panel. User actions travel the other way: clicks, picks and
 * send requests are connected to the composer's own members for the owner to act on. Key presses
 * in the input pass through filterKey first, so an open mention picker can take them. The input's
 * height is the one thing changed here directly, by dragging the strip.
 */
#include "chat/composer/chat_composer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "chat/composer/composer_input.h"
#include "chat/composer/composer_keys.h"
#include "chat/composer/composer_texts.h"
#include "chat/composer/mention_picker_panel.h"
#include "chat/composer/reply_preview.h"
#include "chat/composer/resize_strip.h"
#include "render/line_glyphs.h"
#include "ui/tokens.h"
#include "ui/widgets/glyph_button.h"

namespace zelvora::chat {

// The input must not be null. It is made elsewhere but reparented below, so from then on it is
// deleted with the composer unless it is moved out again. The sticker loader is kept because each
// new emoji panel needs it.
ChatComposer::ChatComposer(ComposerInput* input,
                           render::EmojiStickerPanel::FavouritesLoader stickers, QWidget* parent)
    : QWidget(parent), input_(input), stickers_(std::move(stickers)) {
    setObjectName(QStringLiteral("ChatComposer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The order of the addWidget calls is the order on screen from top to bottom: picker, reply,
    // strip, toolbar, divider, input, counter, panel.
    picker_ = new MentionPickerPanel(this);
    column->addWidget(picker_);
    reply_ = new ReplyPreview(this);
    column->addWidget(reply_);
    strip_ = new ResizeStrip(this);
    column->addWidget(strip_);

    auto* toolbar = new QWidget(this);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(8, 0, 8, 0);
    tools->setSpacing(2);
    emoji_ = new GlyphButton(render::lineGlyphPainter(render::LineGlyph::emoji),
                             QStringLiteral("表情"), 20, toolbar);
    file_ = new GlyphButton(render::lineGlyphPainter(render::LineGlyph::folder),
                            QStringLiteral("文件"), 20, toolbar);
    media_ = new GlyphButton(render::lineGlyphPainter(render::LineGlyph::image),
                             QStringLiteral("图片/视频"), 20, toolbar);
    call_ = new GlyphButton(render::lineGlyphPainter(render::LineGlyph::phone),
                            QStringLiteral("语音通话"), 20, toolbar);
    for (GlyphButton* b : {emoji_, file_, media_, call_}) {
        b->setFixedSize(36, 36);
        tools->addWidget(b);
    }
    tools->addStretch(1);
    column->addWidget(toolbar);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    // paintEvent finds the divider by this name to draw its line; a different name here would make
    // the line vanish.
    divider->setObjectName(QStringLiteral("composerDivider"));
    column->addWidget(divider);

    inputBox_ = new QWidget(this);
    auto* box = new QVBoxLayout(inputBox_);
    box->setContentsMargins(8, 0, 8, 0);
    input_->setParent(inputBox_);
    box->addWidget(input_);
    column->addWidget(inputBox_);

    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("lengthCounter"));
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counter_->setContentsMargins(0, 0, 16, 4);
    counter_->hide();
    column->addWidget(counter_);

    // Holds the emoji panel, which is created when first needed, at a fixed height; hidden, it
    // takes no room in the column.
    panelBox_ = new QWidget(this);
    panelBox_->setFixedHeight(kPanelHeight);
    auto* panelLayout = new QVBoxLayout(panelBox_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelBox_->hide();
    column->addWidget(panelBox_);

    connect(emoji_, &QAbstractButton::clicked, this, &ChatComposer::toggleEmojiPanel);
    connect(file_, &QAbstractButton::clicked, this, &ChatComposer::pickFile);
    connect(media_, &QAbstractButton::clicked, this, &ChatComposer::pickMedia);
    connect(call_, &QAbstractButton::clicked, this, [this] { Q_EMIT startCall(0); });
    connect(reply_, &ReplyPreview::cancelRequested, this, &ChatComposer::cancelReply);
    connect(picker_, &MentionPickerPanel::mentionPicked, this, &ChatComposer::mentionPicked);
    connect(strip_, &ResizeStrip::dragged, this, &ChatComposer::dragStrip);
    connect(input_, &ComposerInput::sendRequested, this, &ChatComposer::sendRequested);
    connect(input_, &ComposerInput::tapped, this, &ChatComposer::inputTapped);
    // The filter holds a bare pointer to the composer, so an input moved to another parent must be
    // given a new filter before the composer goes.
    input_->keyFilter = [this](QKeyEvent* e) { return filterKey(e); };

    applyInputHeight();
    counter_->setFont(textStyle22().font());
    // Runs the initial inputs through the normal path, so that visibility and glyphs match them
    // before the owner's first call.
    setInputs(in_);
}

void ChatComposer::applyFonts() {
    input_->applyFont();
    reply_->applyFonts();
    counter_->setFont(textStyle22().font());
}

QList<GlyphButton*> ChatComposer::toolbarButtons() const {
    QList<GlyphButton*> out;
    for (GlyphButton* b : {emoji_, file_, media_, call_})
        if (!b->isHidden()) out.append(b);
    return out;
}

// Takes the complete state, not a change to it: whatever the caller leaves at its default is shown
// as such. The emoji panel is the exception, as it lives on between calls while it stays open.
void ChatComposer::setInputs(const ComposerInputs& inputs) {
    in_ = inputs;

    // Stays empty outside groups or when no picker is asked for. Visibility follows the entries,
    // so a query without matches hides the picker as well.
    QList<MentionEntry> entries;
    if (in_.showMentionPicker && in_.isGroup)
        entries = mentionEntries(in_.members, in_.memberOrder, in_.myUserId, in_.mentionQuery,
                                 canMentionAll(in_.isGroup, in_.conversation, in_.myUserId));
    picker_->setEntries(entries);
    picker_->setVisible(!entries.isEmpty());

    if (in_.replyTarget) {
        reply_->setContent(
            replySenderName(*in_.replyTarget, in_.members, in_.myUserId, in_.conversation),
            messageSummary(*in_.replyTarget));
        reply_->show();
    } else {
        reply_->hide();
    }

    call_->setVisible(!in_.isGroup && !in_.isOfficialAccount);
    emoji_->setGlyph(render::lineGlyphPainter(in_.emojiPanelOpen ? render::LineGlyph::keyboard
                                                                 : render::LineGlyph::emoji));

    const bool showCounter = in_.textLength >= kCounterFromLength;
    if (showCounter) {
        counter_->setText(QString::number(in_.textLength) + QStringLiteral("/") +
                          QString::number(kMaxMessageLength));
        // Exactly kMaxMessageLength still counts as within the limit and keeps the grey text; one
        // more turns it red.
        const bool over = in_.textLength > kMaxMessageLength;
        counter_->setStyleSheet(over ? QStringLiteral("color: #EF4444;")
                                     : QStringLiteral("color: #8E8E93;"));
        counter_->setProperty("over", over);
    }
    counter_->setVisible(showCounter);

    // The test of panel_ keeps an open panel across repeated calls; without it each change of
    // inputs would build another one and lose the chosen tab.
    if (in_.emojiPanelOpen && !panel_) {
        // A new panel each time it opens: it starts on the emoji tab.
        panel_ = new render::EmojiStickerPanel(
            [this](const QString& e) { Q_EMIT emojiSelected(e); },
            [this](const QVariantMap& s) { Q_EMIT stickerSelected(s); }, stickers_, panelBox_);
        panelBox_->layout()->addWidget(panel_);
    } else if (!in_.emojiPanelOpen && panel_) {
        // Deferred because this call may have come from one of the panel's own callbacks, where
        // deleting it at once would destroy an object still in use. Clearing the pointer right
        // away lets the next opening make a new panel.
        panel_->deleteLater();
        panel_ = nullptr;
    }
    panelBox_->setVisible(in_.emojiPanelOpen);
}

// Returns true when the picker used the key and false to leave it to the input. With the picker
// hidden or empty, the arrows, Tab and Enter keep their usual meaning.
bool ChatComposer::filterKey(QKeyEvent* e) {
    if (!picker_->isVisible() || picker_->entries().isEmpty()) return false;
    switch (e->key()) {
        case Qt::Key_Up:
            picker_->moveCurrent(-1);
            return true;
        case Qt::Key_Down:
            picker_->moveCurrent(1);
            return true;
        case Qt::Key_Tab:
            // When nothing could be picked the result is false, and the key goes on to the input.
            return picker_->pickCurrent();
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The highlighted row (the first match until the arrows move
            // it) is picked; Shift+Enter still breaks the line.
            if (e->modifiers().testFlag(Qt::ShiftModifier)) return false;
            return picker_->pickCurrent();
        default:
            return false;
    }
}

void ChatComposer::dragStrip(double dy) {
    // The strip lies above the input, so dragging up (negative dy) makes it taller: -30 turns 120
    // into 150, as far as the limits allow.
    inputHeight_ = std::clamp(inputHeight_ - dy, double(kMinInputHeight), double(kMaxInputHeight));
    applyInputHeight();
}

void ChatComposer::resetInputHeight() {
    inputHeight_ = kInitialInputHeight;
    applyInputHeight();
}

void ChatComposer::applyInputHeight() {
    // Rounded here and not in the stored height, so small drags add up: three steps of -0.4 make
    // 1.2, where rounding each step would lose them all.
    inputBox_->setFixedHeight(int(std::lround(inputHeight_)));
}

void ChatComposer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const AppPalette palette = paletteOf(this);
    p.fillRect(rect(), palette.background());
    if (QWidget* divider = findChild<QWidget*>(QStringLiteral("composerDivider"))) {
        p.setPen(QPen(palette.divider(), 0.5));
        // The divider is a direct child, so its geometry is already in the composer's coordinates;
        // being 1 high, its centre is its top row.
        const double y = divider->geometry().center().y();
        p.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}

}  // namespace zelvora::chat
