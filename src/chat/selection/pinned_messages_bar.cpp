/*
 * Shows the pinned messages either as one collapsed row or as a header with a row for each
 * message. A change of the items, of the right to unpin or of the expanded flag goes through
 * rebuild(), which discards the whole content widget and builds a new one from the stored values.
 * rebuild() ends by emitting contentChanged, which tells the owner to measure the bar again. Taps
 * and unpins leave through the onTap_ and onUnpin_ callbacks; the bar itself does not alter the
 * list.
 */
#include "chat/selection/pinned_messages_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "chat/selection/clamped_text.h"
#include "chat/selection/pinned_summary.h"
#include "chat/selection/selection_glyphs.h"
#include "chat/selection/tap_row.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::chat {

namespace {
// A missing or null value reads as an empty string.
QString textOf(const QVariantMap& item, const char* key) {
    const QVariant v = item.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// A thin line, indented from the start.
class Divider : public QWidget {
public:
    Divider(int indent, QColor color, QWidget* parent)
        : QWidget(parent), indent_(indent), color_(color) {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel pen runs along the middle of the one-pixel-high widget, and antialiasing
        // turns it into a softer line than a full pixel would give.
        p.setPen(QPen(color_, 0.5));
        p.drawLine(QPointF(indent_, 0.5), QPointF(width(), 0.5));
    }

private:
    int indent_;
    QColor color_;
};
}  // namespace

PinnedMessagesBar::PinnedMessagesBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PinnedMessagesBar"));
    setAccessibleName(QStringLiteral("置顶消息"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rebuild();
}

// Leaves expanded_ as it is, so an open bar stays open when its list changes, even down to a
// single message.
void PinnedMessagesBar::setItems(const QVariantList& items) {
    // The chat state reports every change of the chat; most leave the pins be.
    if (items == items_ && content_) return;
    items_ = items;
    rebuild();
}

void PinnedMessagesBar::setMayUnpin(bool mayUnpin) {
    if (mayUnpin == mayUnpin_) return;
    mayUnpin_ = mayUnpin;
    rebuild();
}

void PinnedMessagesBar::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    rebuild();
}

QString PinnedMessagesBar::titleText() const {
    return title_ ? title_->text() : QString();
}

// Follows the rows built last: one entry while collapsed, one for each pinned message while
// expanded.
QStringList PinnedMessagesBar::summaries() const {
    QStringList out;
    for (const ClampedText* t : summaryLabels_) out.append(t->text());
    return out;
}

QLabel* PinnedMessagesBar::label(const QString& text, double size, int weight, const QColor& color,
                                 QWidget* parent) const {
    auto* l = new QLabel(text, parent);
    TextStyle style;
    style.size = size;
    style.weight = weight;
    l->setFont(style.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    // Names and titles are shown literally; with QLabel's default format, text that looks like
    // markup would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

ClampedText* PinnedMessagesBar::summaryText(const QVariantMap& item, QWidget* parent) {
    auto* t = new ClampedText(2, parent);
    TextStyle style;
    style.size = 13;
    t->setFont(style.font());
    t->setColor(paletteOf(this).textPrimary());
    t->setText(pinnedSummary(item));
    // Registered in the order of building, which is the order summaries() reports. rebuild() has
    // to clear this list before the labels are deleted.
    summaryLabels_.append(t);
    return t;
}

QWidget* PinnedMessagesBar::accentBar(int height, QWidget* parent) const {
    auto* bar = new QWidget(parent);
    // At least one pixel wide, so that the bar does not vanish at a small scale. The corner radius
    // is half the nominal width of 3, which rounds the ends.
    bar->setFixedSize(std::max(1, scaledWidthPx(3)), height);
    bar->setAutoFillBackground(false);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;")
                           .arg(kAccent.name())
                           .arg(scaledRadius(1.5)));
    return bar;
}

QAbstractButton* PinnedMessagesBar::unpinButton(const QString& messageId, double size,
                                                QWidget* parent) {
    auto* b = new ui::IconButton(QStringLiteral("取消置顶"), parent);
    const int icon = scaledWidthPx(size);
    b->setIcon(selectionGlyph(SelectionGlyph::unpin, icon, paletteOf(this).textSecondary()));
    b->setIconSize(QSize(icon, icon));
    // The clickable square adds a margin of 4 on both sides of the icon: size 18 gives 26 at a
    // scale of 1.
    b->setFixedSize(icon + 2 * scaledWidthPx(4), icon + 2 * scaledWidthPx(4));
    // The id is captured by value, so the button keeps meaning its own message whatever happens to
    // items_ later.
    connect(b, &QAbstractButton::clicked, this, [this, messageId] {
        if (onUnpin_) onUnpin_(messageId);
    });
    unpinButtons_.append(b);
    return b;
}

void PinnedMessagesBar::rebuild() {
    // These lists and pointers refer to widgets inside the old content, so they are emptied before
    // it goes away.
    rows_.clear();
    unpinButtons_.clear();
    summaryLabels_.clear();
    title_ = nullptr;
    indicator_ = nullptr;
    // The old rows may be the sender of the click that led here.
    if (content_) {
        // deleteLater waits for the event loop, so the old content is hidden now to keep it from
        // showing beside the new.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    // With no items the content widget gets no layout, which sizeHint() reads as a height of 0.
    if (!items_.isEmpty()) {
        if (expanded_)
            buildExpanded(content_);
        else
            buildCollapsed(content_);
    }
    content_->setGeometry(0, 0, width(), std::max(0, height() - 1));
    content_->show();
    updateGeometry();
    // Comes last, so that a listener calling sizeHint() measures the new content.
    Q_EMIT contentChanged();
}

// Needs at least one item, which rebuild() checks before calling. Only the first item is shown;
// the others are told by the count in the title.
void PinnedMessagesBar::buildCollapsed(QWidget* host) {
    const int count = int(items_.size());
    const QVariantMap first = items_.first().toMap();
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new TapRow(host);
    outer->addWidget(row);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(scaledWidthPx(16), scaledHeightPx(10), scaledWidthPx(16), scaledHeightPx(10));
    line->setSpacing(0);
    line->addWidget(accentBar(scaledHeightPx(32), row), 0, Qt::AlignVCenter);
    line->addSpacing(scaledWidthPx(10));
    auto* pin = new QLabel(row);
    pin->setPixmap(selectionGlyph(SelectionGlyph::pin, scaledWidthPx(16), kAccent).pixmap(scaledWidthPx(16), scaledWidthPx(16)));
    line->addWidget(pin, 0, Qt::AlignVCenter);
    line->addSpacing(scaledWidthPx(8));
    auto* column = new QVBoxLayout;
    column->setSpacing(scaledHeightPx(2));
    title_ = label(pinnedTitle(count), 11, 600, kAccent, row);
    column->addWidget(title_);
    column->addWidget(summaryText(first, row));
    line->addLayout(column, 1);
    // A single message can be unpinned right here if that is allowed. From two on, the place goes
    // to the chevron and unpinning has to wait for the expanded list. A single message without the
    // right to unpin gets neither.
    if (count < 2 && mayUnpin_) {
        line->addWidget(unpinButton(textOf(first, "messageId"), 18, row), 0, Qt::AlignVCenter);
    } else if (count >= 2) {
        auto* more = new QLabel(row);
        more->setPixmap(
            selectionGlyph(SelectionGlyph::chevronDown, scaledWidthPx(20), paletteOf(this).textSecondary())
                .pixmap(scaledWidthPx(20), scaledWidthPx(20)));
        more->setAccessibleName(QStringLiteral("展开"));
        indicator_ = more;
        line->addWidget(more, 0, Qt::AlignVCenter);
    }
    // The row is one button to a screen reader, so its name joins the title and the summary.
    row->setAccessibleName(title_->text() + QLatin1Char(' ') + pinnedSummary(first));
    connect(row, &QAbstractButton::clicked, this, [this] {
        if (items_.isEmpty()) return;
        if (items_.size() < 2) {
            // A copy, so the map handed to onTap_ stays valid even if the callback leads to a new
            // list.
            const QVariantMap item = items_.first().toMap();
            if (onTap_) onTap_(item);
        } else {
            setExpanded(true);
        }
    });
    rows_.append(row);
}

// Builds the header first and then the messages, so rows_ holds the header at 0 and message i at i
// + 1. Three pins give four rows.
void PinnedMessagesBar::buildExpanded(QWidget* host) {
    const int count = int(items_.size());
    const QColor divider =
        paletteOf(this).isDark() ? QColor(255, 255, 255, 15) : QColor(0, 0, 0, 15);
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new TapRow(host);
    auto* top = new QHBoxLayout(header);
    top->setContentsMargins(scaledWidthPx(16), scaledHeightPx(8), scaledWidthPx(16), scaledHeightPx(8));
    top->setSpacing(0);
    auto* pin = new QLabel(header);
    pin->setPixmap(selectionGlyph(SelectionGlyph::pin, scaledWidthPx(14), kAccent).pixmap(scaledWidthPx(14), scaledWidthPx(14)));
    top->addWidget(pin);
    top->addSpacing(scaledWidthPx(6));
    title_ = label(pinnedCountText(count), 12, 600, kAccent, header);
    top->addWidget(title_);
    top->addStretch(1);
    auto* less = new QLabel(header);
    less->setPixmap(
        selectionGlyph(SelectionGlyph::chevronUp, scaledWidthPx(20), paletteOf(this).textSecondary())
            .pixmap(scaledWidthPx(20), scaledWidthPx(20)));
    less->setAccessibleName(QStringLiteral("收起"));
    indicator_ = less;
    top->addWidget(less);
    header->setAccessibleName(title_->text());
    // Folding rebuilds the bar from inside this header's own click, which works because rebuild()
    // defers the deletion.
    connect(header, &QAbstractButton::clicked, this, [this] { setExpanded(false); });
    outer->addWidget(header);
    rows_.append(header);

    for (int i = 0; i < count; ++i) {
        const QVariantMap item = items_.at(i).toMap();
        // Lines go between messages only: three messages get two, with none under the header.
        if (i > 0) outer->addWidget(new Divider(scaledWidthPx(30), divider, host));
        auto* row = new TapRow(host);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(scaledWidthPx(16), scaledHeightPx(8), scaledWidthPx(16), scaledHeightPx(8));
        line->setSpacing(0);
        line->addWidget(accentBar(scaledHeightPx(28), row), 0, Qt::AlignVCenter);
        line->addSpacing(scaledWidthPx(10));
        auto* column = new QVBoxLayout;
        column->setSpacing(scaledHeightPx(1));
        column->addWidget(label(textOf(item, "senderName"), 11, 500, kAccent, row));
        column->addWidget(summaryText(item, row));
        line->addLayout(column, 1);
        if (mayUnpin_)
            line->addWidget(unpinButton(textOf(item, "messageId"), 16, row), 0, Qt::AlignVCenter);
        row->setAccessibleName(textOf(item, "senderName") + QLatin1Char(' ') + pinnedSummary(item));
        // The item is captured by value, so a tap jumps to the message this row shows. The list
        // folds after the jump has been requested.
        connect(row, &QAbstractButton::clicked, this, [this, item] {
            if (onTap_) onTap_(item);
            setExpanded(false);
        });
        outer->addWidget(row);
        rows_.append(row);
    }
}

QSize PinnedMessagesBar::sizeHint() const {
    if (!content_ || !content_->layout()) return {0, 0};
    // A bar not yet laid out can be very narrow, and measuring at that width would wrap the
    // summaries into too much height; 200 is the floor.
    const int width = std::max(this->width(), 200);
    QLayout* l = content_->layout();
    // Wrapped text makes the height depend on the width, so the layout is asked for its height at
    // this width when it supports that.
    const int hh = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->sizeHint().height();
    // The extra pixel is for the bottom line: a layout height of 52 gives a hint of 53, and the
    // content gets 52 back in resizeEvent().
    return {width, hh + 1};
}

QSize PinnedMessagesBar::minimumSizeHint() const {
    // No minimum width, so the bar does not keep a narrow window from shrinking, while the full
    // height is still claimed.
    return {0, sizeHint().height()};
}

void PinnedMessagesBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The content is not in a layout of the bar and has to be placed by hand. The lower bound of 0
    // covers a bar with no height yet.
    if (content_) content_->setGeometry(0, 0, width(), std::max(0, height() - 1));
}

void PinnedMessagesBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = paletteOf(this).isDark();
    p.fillRect(rect(), dark ? QColor(28, 28, 30) : QColor(Qt::white));
    // Painted in the last pixel row, which the content's geometry leaves free; otherwise the
    // content could cover it.
    p.fillRect(QRect(0, height() - 1, width(), 1),
               dark ? QColor(255, 255, 255, 15) : QColor(0, 0, 0, 15));
}

}  // namespace zelvora::chat
