/*
 * Draws the row of four action buttons shown during multi-select and passes their clicks to the
 * shared SelectionActions object. The bar stores no selection: refresh() asks the actions object
 * for the selected ids and enables or disables the buttons together. It runs once at construction,
 * and after that whoever changes the selection has to call it. Each button paints itself from its
 * colour, glyph and enabled state.
 */
#include "chat/selection/multi_select_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include "chat/selection/selection_actions.h"
#include "chat/selection/selection_glyphs.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::chat {

namespace {
constexpr double kCircle = 44;
constexpr double kGlyph = 20;
}  // namespace

SelectBarButton::SelectBarButton(const QString& label, const QColor& color, int glyph,
                                 QWidget* parent)
    : QAbstractButton(parent), color_(color), glyph_(glyph) {
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    TextStyle style;
    style.size = 12;
    setFont(style.font());
}

// The width fits the wider of circle and label, so a long label is not cut off; the height stacks
// circle, gap and one line of text, with a few spare pixels.
QSize SelectBarButton::sizeHint() const {
    const int circle = qRound(scaledWidth(kCircle));
    const QFontMetrics fm(font());
    return {std::max(circle, fm.horizontalAdvance(text())) + 8,
            circle + qRound(scaledHeight(4)) + fm.height() + 4};
}

void SelectBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled();
    const QColor grey(142, 142, 147);
    QColor ink = on ? color_ : grey;
    // The disabled look uses a faint grey glyph and label on a solid light disc, while the enabled
    // one uses the full colour on a disc of the same colour at 8% opacity.
    if (!on) ink.setAlphaF(0.4);
    QColor fill = on ? color_ : QColor(229, 229, 234);
    if (on) fill.setAlphaF(0.08);
    const double circle = scaledWidth(kCircle);
    const QRectF disc((width() - circle) / 2, 0, circle, circle);
    // Dims disc, glyph and label together while the button is pressed.
    if (isDown()) p.setOpacity(0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(disc);
    const double g = scaledWidth(kGlyph);
    const QRectF box(disc.center().x() - g / 2, disc.center().y() - g / 2, g, g);
    selectionGlyph(SelectionGlyph(glyph_), g, ink).paint(&p, box.toAlignedRect());
    p.setPen(ink);
    p.setFont(font());
    const QRectF textBox(0, disc.bottom() + scaledHeight(4), width(),
                         height() - disc.bottom() - scaledHeight(4));
    p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop, text());
    // Opacity goes back to full here, so that the focus ring is not dimmed along with a pressed
    // button.
    p.setOpacity(1);
    if (hasFocus()) ui::paintFocusRing(p, disc.adjusted(-2, -2, 2, 2), circle / 2 + 2);
}

void SelectBarButton::keyPressEvent(QKeyEvent* e) {
    // Return and Enter act as a click with the pressed look shown briefly; the event ends here, so
    // the base class does not handle the same key again.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

MultiSelectBar::MultiSelectBar(SelectionActions& actions, QWidget* parent)
    : QWidget(parent), actions_(&actions) {
    setObjectName(QStringLiteral("MultiSelectBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, qRound(scaledHeight(10)), 0, qRound(scaledHeight(10)));
    struct ButtonLook {
        const char* label;
        QColor color;
        SelectionGlyph glyph;
    };
    // The order matters: the clicks below and the accessors in the header find the buttons by
    // their position in this table. Inserting or moving an entry means changing those indexes too.
    const ButtonLook looks[] = {
        {"举报", QColor(0xF5, 0x9E, 0x0B), SelectionGlyph::report},
        {"逐条转发", AppPalette::primaryBlue(), SelectionGlyph::forwardOne},
        {"批量转发", AppPalette::primaryBlue(), SelectionGlyph::forwardAll},
        {"删除", QColor(255, 59, 48), SelectionGlyph::trash},
    };
    // One stretch before the first button and one after each gives five equal gaps around four
    // buttons.
    row->addStretch(1);
    for (const ButtonLook& s : looks) {
        auto* b = new SelectBarButton(QString::fromUtf8(s.label), s.color, int(s.glyph), this);
        buttons_.append(b);
        row->addWidget(b);
        row->addStretch(1);
    }
    // actions_ is a QPointer and turns null once the actions object is destroyed, so a late click
    // then does nothing.
    connect(buttons_[0], &QAbstractButton::clicked, this, [this] {
        if (actions_) actions_->reportSelected();
    });
    connect(buttons_[1], &QAbstractButton::clicked, this, [this] {
        if (actions_) actions_->forwardOneByOne();
    });
    connect(buttons_[2], &QAbstractButton::clicked, this, [this] {
        if (actions_) actions_->forwardMerged();
    });
    connect(buttons_[3], &QAbstractButton::clicked, this, [this] {
        if (actions_) actions_->deleteSelected();
    });
    refresh();
}

void MultiSelectBar::refresh() {
    // Without an actions object the selection counts as empty and the buttons are disabled.
    const bool any = actions_ && !actions_->selectedIds().isEmpty();
    for (QAbstractButton* b : buttons_) {
        b->setEnabled(any);
        b->update();
    }
}

void MultiSelectBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const AppPalette palette = paletteOf(this);
    p.fillRect(rect(), palette.background());
    p.fillRect(QRectF(0, 0, width(), 0.5), palette.divider());
}

}  // namespace zelvora::chat
