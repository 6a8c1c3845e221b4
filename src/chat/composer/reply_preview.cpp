/*
 * Shows whom and what a reply quotes, as two elided lines beside a blue bar, with a button to
 * cancel. setContent fills the lines, applyFonts can be called again to refresh their sizes, and
 * the button's click is passed on as cancelRequested. Content and visibility are separate: the
 * widget starts hidden and setContent does not show it.
 */
#include "chat/composer/reply_preview.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "render/line_glyphs.h"
#include "ui/tokens.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/glyph_button.h"

namespace zelvora::chat {

ReplyPreview::ReplyPreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReplyPreview"));
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    // The left margin is the bar's offset of 16, its width of 3 and a gap of 8, so the texts start
    // at 27. It must change along with the bar drawn in paintEvent.
    row->setContentsMargins(16 + 3 + 8, 6, 8, 6);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = new ui::ElidedLabel(this);
    QPalette namePalette = name_->palette();
    namePalette.setColor(QPalette::WindowText, AppPalette::primaryBlue());
    name_->setPalette(namePalette);
    summary_ = new ui::ElidedLabel(this);
    QPalette grey = summary_->palette();
    grey.setColor(QPalette::WindowText, QColor(0x8E, 0x8E, 0x93));
    summary_->setPalette(grey);
    texts->addWidget(name_);
    texts->addWidget(summary_);
    row->addLayout(texts, 1);
    close_ = new GlyphButton(render::lineGlyphPainter(render::LineGlyph::close),
                             QStringLiteral("取消回复"), 16, this);
    close_->setFixedSize(28, 28);
    row->addWidget(close_);
    connect(close_, &QAbstractButton::clicked, this, &ReplyPreview::cancelRequested);
    applyFonts();
    hide();
}

void ReplyPreview::applyFonts() {
    name_->setFont(textStyle26().withWeight(600).font());
    summary_->setFont(textStyle26().font());
}

void ReplyPreview::setContent(const QString& senderName, const QString& summary) {
    name_->setText(senderName);
    // One line: the summary's own line breaks read as spaces.
    QString flat = summary;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    summary_->setText(flat);
    // Uses the flattened summary, so the spoken text matches the single line on screen.
    setAccessibleName(QStringLiteral("回复 ") + senderName + QStringLiteral("：") + flat);
}

QString ReplyPreview::senderName() const {
    return name_->text();
}

QString ReplyPreview::summary() const {
    return summary_->text();
}

void ReplyPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), paletteOf(this).fill());
    p.setPen(Qt::NoPen);
    p.setBrush(AppPalette::primaryBlue());
    // The bar stays 30 high and is centred: in a widget 50 high it starts at 10.
    p.drawRoundedRect(QRectF(16, (height() - 30) / 2.0, 3, 30), 2, 2);
}

}  // namespace zelvora::chat
