/*
 * Builds a vertically centred group of badge, title and hint out of child widgets. The constructor
 * lays everything out once and takes the label colours from the palette found at that moment,
 * while the badge asks for its blue again at each paint. title() and hint() read the texts back
 * from the labels, so no second copy is kept.
 */
#include "chat/list/message_list_empty_state.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/icons/icon_set.h"
#include "ui/tokens.h"

namespace zelvora::chat {
namespace {

QColor accentAt(double alpha) {
    QColor c = AppPalette::primaryBlue();
    c.setAlphaF(float(alpha));
    return c;
}

// The 72 px circle holding the chat glyph.
class EmptyBadge : public QWidget {
public:
    explicit EmptyBadge(QWidget* parent) : QWidget(parent) {
        setFixedSize(72, 72);
        // Presses on the circle go to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(accentAt(0.08));
        p.drawEllipse(rect());
        // Centres the 32 px glyph: (72 - 32) / 2 = 20, so it covers 20 to 52 on both axes.
        const QRectF glyph((width() - 32) / 2.0, (height() - 32) / 2.0, 32, 32);
        ui::paintIcon(p, glyph, ui::glyph::chatBubbles, accentAt(0.40));
    }
};

QLabel* makeLabel(const QString& text, const TextStyle& style, const QColor& colour,
                  QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(style.font());
    l->setAlignment(Qt::AlignCenter);
    // The palette is copied, changed and set back because palette() hands out a const reference;
    // WindowText is the role a QLabel draws its text with.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

}  // namespace

MessageListEmptyState::MessageListEmptyState(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MessageListEmptyState"));
    const AppPalette palette = paletteOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Pairs with the equal stretch at the end: the spare height is split in two, which keeps the
    // group in the middle.
    column->addStretch(1);
    column->addWidget(new EmptyBadge(this), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    title_ = makeLabel(QStringLiteral("暂无消息"), textStyle30(), palette.textSecondary(), this);
    column->addWidget(title_);
    column->addSpacing(4);
    hint_ = makeLabel(QStringLiteral("发送一条消息开始聊天吧"), textStyle22(), palette.textHint(),
                      this);
    column->addWidget(hint_);
    column->addStretch(1);
}

QString MessageListEmptyState::title() const {
    return title_->text();
}

QString MessageListEmptyState::hint() const {
    return hint_->text();
}

}  // namespace zelvora::chat
