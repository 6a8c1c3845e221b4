/*
 * Builds a bottom sheet of choices and lets a coroutine wait for the answer. showActionSheet()
 * creates the sheet, hands it to the modal layer, focuses the first action and suspends.
 * Activating a row raises chosen() with its index, or -1 for the cancel row; that closes the layer
 * with the number, which comes back as the coroutine's result. The rows draw their label and
 * highlight, while the cards behind them draw the background and the dividers.
 */
#include "ui/widgets/action_sheet.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/accessibility.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::ui {
namespace {
constexpr double kCardRadius = 14;
constexpr int kRowHeight = 52;
}  // namespace

ActionSheetRow::ActionSheetRow(const QString& text, QColor colour, bool bold, QWidget* parent)
    : QAbstractButton(parent), colour_(std::move(colour)) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Repaints the row when the pointer enters or leaves; paintEvent() reads underMouse() and
    // would otherwise leave a stale highlight.
    setAttribute(Qt::WA_Hover);
    TextStyle style;
    style.size = 17;
    style.weight = bold ? 600 : 400;
    setFont(style.font());
    setMinimumHeight(kRowHeight);
}

QSize ActionSheetRow::sizeHint() const {
    // The 48 covers the 16 px inset that painting keeps on both sides and 16 to spare, so at this
    // width the label is not elided.
    return {fontMetrics().horizontalAdvance(text()) + 48, kRowHeight};
}

void ActionSheetRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = paletteOf(this);
    if (isDown())
        p.fillRect(rect(), palette.fill());
    else if (underMouse())
        p.fillRect(rect(), palette.hover());
    p.setPen(isEnabled() ? colour_ : palette.textHint());
    p.setFont(font());
    p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, width() - 32));
    // Inset by 2 px because painting is clipped to the row, which would cut a ring drawn outside
    // it.
    if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 8);
}

void ActionSheetRow::keyPressEvent(QKeyEvent* e) {
    // The base class clicks on Space, so Enter is caught before it. click() does nothing on a
    // disabled row.
    if (isEnterKey(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// The rounded white card the rows of one group sit in.
class ActionSheetCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = paletteOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(palette.card());
        p.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
        // Hairlines between the children.
        const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        p.setPen(QPen(palette.divider(), 0.5));
        // bottom() is top + height - 1: a 52 px row at the top has bottom() 51 and its line at
        // 52.25, filling 52.0 to 52.5 of the 1 px gap left by the layout's spacing. Children paint
        // over their card, so without that gap the next row's highlight would hide the line. The
        // last child ends at the card's edge and gets none.
        for (QWidget* w : children)
            if (w->isVisible() && w->geometry().bottom() + 1 < height())
                p.drawLine(QPointF(0, w->geometry().bottom() + 1.25),
                           QPointF(width(), w->geometry().bottom() + 1.25));
    }
};

ActionSheet::ActionSheet(const QString& title, const QStringList& actions, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ActionSheet"));
    setAccessibleName(title);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    auto* card = new ActionSheetCard(this);
    group_ = card;
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(1);
    const AppPalette palette = paletteOf(this);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, card);
        label->setObjectName(QStringLiteral("title"));
        // Keeps markup in a title as literal text instead of having the label interpret it.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(textStyle26().font());
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, palette.textSecondary());
        label->setPalette(pal);
        label->setContentsMargins(16, 12, 16, 12);
        rows->addWidget(label);
    }
    for (int i = 0; i < actions.size(); ++i) {
        auto* row = new ActionSheetRow(actions[i], AppPalette::primaryBlue(), false, card);
        row->setObjectName(QStringLiteral("action%1").arg(i));
        connect(row, &QAbstractButton::clicked, this, [this, i] { Q_EMIT chosen(i); });
        rows->addWidget(row);
        buttons_.append(row);
    }
    column->addWidget(card);
    auto* cancelCard = new ActionSheetCard(this);
    auto* cancelBox = new QVBoxLayout(cancelCard);
    cancelBox->setContentsMargins(0, 0, 0, 0);
    auto* cancel =
        new ActionSheetRow(QStringLiteral("取消"), AppPalette::primaryBlue(), true, cancelCard);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { Q_EMIT chosen(-1); });
    cancelBox->addWidget(cancel);
    column->addWidget(cancelCard);
    cancel_ = cancel;
}

// Left empty so that the margins and the gap between the cards stay see-through.
void ActionSheet::paintEvent(QPaintEvent*) {}

QCoro::Task<int> showActionSheet(QWidget* context, QString title, QStringList actions) {
    auto* sheet = new ActionSheet(title, actions);
    QPointer<ActionSheet> guard(sheet);
    // The layer is looked up at the click, since the sheet is not yet in one when this is
    // connected.
    QObject::connect(sheet, &ActionSheet::chosen, sheet, [sheet](int index) {
        if (auto* layer = ModalLayer::of(sheet)) layer->close(index);
    });
    auto shown = showModalBottomSheet(context, sheet);
    // The sheet may already be gone when the call returns, so the guard is tested before it is
    // touched. An empty action list has no first button to focus.
    if (guard && !guard->actionButtons().isEmpty())
        guard->actionButtons().first()->setFocus(Qt::PopupFocusReason);
    const QVariant result = co_await std::move(shown);
    // A sheet closed without a value yields an invalid QVariant, whose toInt() would be 0 and read
    // as the first action.
    co_return result.isValid() ? result.toInt() : -1;
}

}  // namespace zelvora::ui
