/*
 * Builds the bar's widgets once and then switches them with setInputs(), which derives visibility,
 * title, accessible name and keyboard focus from one HeaderInputs value. Button clicks leave as
 * signals, so a mode changes on screen only when the owner calls setInputs() again. The title
 * texts come from the functions in header_titles.
 */
#include "chat/header/chat_header_bar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "chat/header/header_titles.h"
#include "render/line_glyphs.h"
#include "ui/accessibility.h"
#include "ui/painters/animated_views.h"
#include "ui/tokens.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/glyph_button.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::chat {

// The middle slot: the whole of it takes taps, transparent parts included.
class HeaderTitleArea : public QAbstractButton {
public:
    explicit HeaderTitleArea(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::TabFocus);
    }
    // Both sizes come from the column layout that ChatHeaderBar installs on this widget; until
    // then they are invalid sizes.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The button has no look of its own: it paints just a focus ring, and that only after
        // keyboard input, so a mouse click leaves no ring behind.
        if (!hasFocus() || !ui::lastInputWasKeyboard()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // QAbstractButton handles Space itself; Enter is added here and goes through click(), so
        // both end in the same clicked signal.
        if (ui::isEnterKey(e)) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
};

ChatHeaderBar::ChatHeaderBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChatHeaderBar"));
    setFixedHeight(kHeight);

    back_ = new GlyphButton(render::lineGlyphPainter(render::LineGlyph::back),
                            QStringLiteral("返回"), 22, this);
    close_ = new GlyphButton(render::lineGlyphPainter(render::LineGlyph::close),
                             QStringLiteral("退出多选"), 22, this);
    settings_ = new GlyphButton(render::lineGlyphPainter(render::LineGlyph::settings),
                                QStringLiteral("聊天设置"), 24, this);
    for (GlyphButton* b : {back_, close_, settings_}) b->setFixedSize(40, 40);

    titleArea_ = new HeaderTitleArea(this);
    auto* column = new QVBoxLayout(titleArea_);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(0);
    // This stretch and the one at the end centre the title vertically, alone or together with the
    // typing row; a hidden typing row takes no room.
    column->addStretch(1);
    title_ = new ui::ElidedLabel(titleArea_);
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);

    typingRow_ = new QWidget(titleArea_);
    auto* typing = new QHBoxLayout(typingRow_);
    typing->setContentsMargins(0, 0, 0, 0);
    typing->setSpacing(4);
    typing->addStretch(1);
    typingText_ = new QLabel(QStringLiteral("输入中"), typingRow_);
    typingText_->setStyleSheet(QStringLiteral("color: #8E8E93;"));
    typing->addWidget(typingText_);
    dots_ = new ui::TypingDots(typingRow_);
    typing->addWidget(dots_);
    typing->addStretch(1);
    typingRow_->hide();
    column->addWidget(typingRow_);
    column->addStretch(1);

    // Equal slots on both sides keep the title centred whatever they hold.
    auto* leading = new QWidget(this);
    leading->setFixedSize(40, 40);
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    // Back and close share one slot. setInputs() never shows both, so the 40 px slot holds one
    // button or none and the title does not shift.
    back_->setParent(leading);
    close_->setParent(leading);
    leadingRow->addWidget(back_);
    leadingRow->addWidget(close_);
    auto* trailing = new QWidget(this);
    trailing->setFixedSize(40, 40);
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    settings_->setParent(trailing);
    trailingRow->addWidget(settings_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(leading);
    row->addWidget(titleArea_, 1);
    row->addWidget(trailing);

    connect(back_, &QAbstractButton::clicked, this, &ChatHeaderBar::backRequested);
    connect(close_, &QAbstractButton::clicked, this, &ChatHeaderBar::exitMultiSelectRequested);
    connect(settings_, &QAbstractButton::clicked, this, &ChatHeaderBar::settingsRequested);
    connect(titleArea_, &QAbstractButton::clicked, this, [this] {
        // Taps on group and official account titles are reported too; only multi-select silences
        // them, where the title shows a count.
        if (!in_.multiSelectMode) Q_EMIT titleTapped();
    });
    applyFonts();
    // Brings the widgets in line with the default inputs: back and settings shown, close and
    // typing row hidden, title "Chat" because the conversation map is empty.
    setInputs(in_);
}

void ChatHeaderBar::applyFonts() {
    TextStyle titleStyle = textStyle34Semibold();
    titleStyle.size = 16;
    title_->setFont(titleStyle.font());
    QFont small = typingText_->font();
    // QFont accepts only pixel sizes above 0, so a very small scale is held at 1.
    small.setPixelSize(std::max(1, qRound(TextStyle{12}.pixelSize())));
    typingText_->setFont(small);
}

// Applies a whole new set of inputs; nothing carries over from the previous call. A group named
// "A" with 5 members gives "A(5)", and multi-select with 3 chosen gives "已选 3 条" whatever the
// conversation is.
void ChatHeaderBar::setInputs(const HeaderInputs& inputs) {
    in_ = inputs;
    const bool multi = in_.multiSelectMode;
    back_->setVisible(!multi && !in_.inDetailPane);
    close_->setVisible(multi);
    settings_->setVisible(!multi);
    const QString title = multi ? selectionTitle(in_.selectedCount)
                                : conversationTitle(in_.conversation, in_.isGroup, in_.memberCount);
    if (title_->text() != title) title_->setText(title);
    // Multi-select hides the typing row even while the peer types; it comes back with the first
    // inputs outside multi-select.
    const bool typing = !multi && in_.isTyping;
    typingRow_->setVisible(typing);
    titleArea_->setAccessibleName(typing ? title + QStringLiteral("，输入中") : title);
    // The title opens a profile only in a one-to-one chat.
    titleArea_->setFocusPolicy(!multi && !in_.isGroup && !in_.isOfficialAccount &&
                                       !headerPeerId(in_.conversation).isEmpty()
                                   ? Qt::TabFocus
                                   : Qt::NoFocus);
}

QString ChatHeaderBar::titleText() const {
    return title_->text();
}

// isHidden() reads the widget's own flag, so this and the getters below answer correctly even
// while the bar itself is not on screen, where isVisible() would be false.
bool ChatHeaderBar::typingShown() const {
    return !typingRow_->isHidden();
}

bool ChatHeaderBar::backShown() const {
    return !back_->isHidden();
}

bool ChatHeaderBar::closeShown() const {
    return !close_->isHidden();
}

bool ChatHeaderBar::settingsShown() const {
    return !settings_->isHidden();
}

QWidget* ChatHeaderBar::titleArea() const {
    return titleArea_;
}

void ChatHeaderBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const AppPalette palette = paletteOf(this);
    QColor fill = palette.background();
    // Slightly translucent, so what the parent paints behind the bar shows through a little.
    fill.setAlphaF(0.94);
    p.fillRect(rect(), fill);
    QColor line = palette.isDark() ? QColor(255, 255, 255) : QColor(0, 0, 0);
    line.setAlphaF(0.10);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(line, 0.33));
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

}  // namespace zelvora::chat
