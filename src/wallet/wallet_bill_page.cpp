/*
 * Shows the wallet's bill in three tabs, loads each of them page by page and paints the rows by
 * hand. One index ties together a tab's button, TabState, model, list and view stack.
 * loadTransactions changes the TabState, showTab pushes it into the model and widgets, the
 * delegate paints from the model's roles, and openRow opens the detail page of a tapped record.
 * The first load, a refresh and scrolling near the end all lead to loadTransactions, where a
 * generation number per tab lets the newest request win. Loads are coroutines, so the page may be
 * gone after a wait and is checked then.
 */
#include "wallet/wallet_bill_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/pull_to_refresh_list.h"
#include "wallet/transaction_detail_page.h"
#include "wallet/transaction_kinds.h"
#include "wallet/wallet_api.h"
#include "wallet/wallet_widgets.h"

namespace zelvora::wallet {
namespace {

const QColor kIncomeGreen(0x22, 0xC5, 0x5E);
// The position is the tab index, so the order must match kTabLabels. The key also goes to the
// server as the `type` of the request.
const QStringList kTabKeys{QStringLiteral("all"), QStringLiteral("income"),
                           QStringLiteral("expense")};
const QStringList kTabLabels{QStringLiteral("全部"), QStringLiteral("收入"),
                             QStringLiteral("支出")};

// One spoken sentence for a painted row, since a screen reader cannot see what the delegate draws.
// Parts that are empty, such as the badge of a deposit, are left out together with their comma.
QString billAccessibleText(const QJsonObject& r) {
    const TransactionKind kind = transactionKind(recordType(r));
    QString text = kind.label;
    const StatusBadge badge = withdrawalBadge(r);
    if (!badge.text.isEmpty()) text += QStringLiteral("，") + badge.text;
    text += QStringLiteral("，") + signedAmount(r);
    const QString second = billSecondLine(r);
    if (!second.isEmpty()) text += QStringLiteral("，") + second;
    return text;
}

// The row fonts, made once per text size (the user's font scale changes it).
struct BillFonts {
    // No pixel size is -1, so the first call of billFonts builds the set.
    double key = -1;
    QFont amount, label, second, badge;
    QFontMetricsF amountMetrics{QFont()}, labelMetrics{QFont()}, secondMetrics{QFont()},
        badgeMetrics{QFont()};
};

QFont billFont(double size, int weight) {
    TextStyle style;
    style.size = size;
    style.weight = weight;
    return style.font();
}

// Painting asks for these fonts for each row, so they are rebuilt only when the probe's pixel size
// shows a changed scale. The returned reference points to the one shared set, whose contents a
// later call may replace.
const BillFonts& billFonts() {
    static BillFonts fonts;
    TextStyle probe;
    probe.size = 15;
    const double key = probe.pixelSize();
    if (fonts.key != key) {
        fonts.key = key;
        fonts.amount = billFont(16, 600);
        fonts.label = billFont(15, 500);
        fonts.second = billFont(12, 400);
        fonts.badge = billFont(11, 600);
        fonts.amountMetrics = QFontMetricsF(fonts.amount);
        fonts.labelMetrics = QFontMetricsF(fonts.label);
        fonts.secondMetrics = QFontMetricsF(fonts.second);
        fonts.badgeMetrics = QFontMetricsF(fonts.badge);
    }
    return fonts;
}

}  // namespace

// --- model -------------------------------------------------------------------------------------

int BillModel::rowCount(const QModelIndex& parent) const {
    // A list has no children; only the invisible root has rows.
    if (parent.isValid()) return 0;
    if (!loading_) return int(items_.size());
    return int(items_.size()) + (items_.isEmpty() ? kSkeletonAlone : kSkeletonTrailing);
}

QVariant BillModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Rows from items_.size() on are skeletons with no record behind them. This has to be settled
    // before items_ is indexed below.
    const bool skeleton = index.row() >= items_.size();
    if (role == SkeletonRole) return skeleton;
    if (skeleton)
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole
                   ? QVariant(QStringLiteral("加载中"))
                   : QVariant();
    const QJsonObject& r = items_[index.row()];
    switch (role) {
        case RecordRole:
            return r;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return billAccessibleText(r);
        default:
            return {};
    }
}

Qt::ItemFlags BillModel::flags(const QModelIndex& index) const {
    // Skeleton rows can be neither selected nor activated.
    if (!index.isValid() || index.row() >= items_.size()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Takes the complete new list, not just the added records, and works out the smallest change to
// announce. While loading_ is set, rowCount includes the skeletons, so each change to items_ or
// loading_ has to stand inside its own begin and end pair.
void BillModel::setState(QList<QJsonObject> items, bool loading) {
    const qsizetype kept = items_.size();
    // A page appended to the same records (or only the skeletons changing)
    // moves rows instead of resetting the list, so the view keeps its place
    // and lays out only what came.
    const bool appended = kept > 0 && items.size() >= kept && items.first() == items_.first() &&
                          items[kept - 1] == items_.last();
    if (!appended) {
        beginResetModel();
        items_ = std::move(items);
        loading_ = loading;
        endResetModel();
        return;
    }
    // Counted before loading_ changes; it is 0 when no skeletons are showing.
    const int skeletons = rowCount() - int(kept);
    if (skeletons > 0) {
        // The skeletons leave first, so that new records go in directly behind the old ones. With
        // 20 rows kept and 40 given, the insertion is 20 to 39, and fresh skeletons then start at
        // row 40.
        beginRemoveRows({}, int(kept), int(kept) + skeletons - 1);
        loading_ = false;
        endRemoveRows();
    }
    if (items.size() > kept) {
        beginInsertRows({}, int(kept), int(items.size()) - 1);
        items_ = std::move(items);
        endInsertRows();
    }
    if (loading) {
        beginInsertRows({}, int(items_.size()), int(items_.size()) + kSkeletonTrailing - 1);
        loading_ = true;
        endInsertRows();
    }
}

// --- delegate ------------------------------------------------------------------------------------

QSize BillDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The height is the larger of the tile and two text lines, with 60% of the section padding
    // above and below. The last scaledHeight(8) is the gap between cards, which cardRect takes off
    // again. The index plays no part, as the list's uniform item sizes require.
    const QMarginsF pad = sectionPadding();
    const double inner =
        std::max(scaledWidth(44), 2 * QFontMetricsF(option.font).lineSpacing() + 4);
    // The width follows the view (it never scrolls sideways).
    return QSize(1, int(std::ceil(inner + pad.top() * 0.6 + pad.bottom() * 0.6 + scaledHeight(8))));
}

QRectF BillDelegate::cardRect(const QStyleOptionViewItem& option) {
    // Drops the gap that sizeHint added under the card. A visible scroll bar also narrows the
    // card, which keeps the two apart.
    QRectF card = QRectF(option.rect).adjusted(0, 0, 0, -scaledHeight(8));
    if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget);
        view && view->verticalScrollBar()->isVisible())
        card.adjust(0, 0, -scaledWidth(8), 0);
    return card;
}

// Works from both ends toward the middle: tile at the left, then chevron and amount at the right,
// and the label block gets the width that remains. `right` moves left after each piece, so the
// order of the steps matters.
void BillDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const AppPalette palette = paletteOf(qobject_cast<const QWidget*>(option.widget));
    const QMarginsF pad = sectionPadding();
    const QRectF card = cardRect(option);
    const double padX = pad.left() * 0.5;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(card, scaledRadius(16), scaledRadius(16));
    p->fillPath(path, palette.card());
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(AppPalette::primaryBlue(), 2));
        p->drawPath(path);
    }
    const double tileSide = scaledWidth(44);
    const QRectF tile(card.left() + padX, card.center().y() - tileSide / 2, tileSide, tileSide);
    // Skeletons carry no record, so they are finished here, before RecordRole is read. This exit
    // needs its own restore to match the save above.
    if (index.data(BillModel::SkeletonRole).toBool()) {
        const QColor grey = palette.fill();
        p->setPen(Qt::NoPen);
        p->setBrush(grey);
        p->drawRoundedRect(tile, scaledRadius(14), scaledRadius(14));
        const double x = tile.right() + scaledWidth(12);
        p->drawRoundedRect(QRectF(x, tile.top() + 4, card.width() * 0.22, 12), 6, 6);
        p->drawRoundedRect(QRectF(x, tile.bottom() - 16, card.width() * 0.38, 12), 6, 6);
        p->drawRoundedRect(QRectF(card.right() - padX - card.width() * 0.16, card.center().y() - 7,
                                  card.width() * 0.16, 14),
                           7, 7);
        p->restore();
        return;
    }
    const QJsonObject r = index.data(BillModel::RecordRole).toJsonObject();
    const int code = recordType(r);
    const TransactionKind kind = transactionKind(code);
    // Codes without a colour of their own get the palette's grey, for the glyph here and for the
    // tile below.
    const QColor accent = kind.accent.isValid() ? kind.accent : palette.textSecondary();
    p->setPen(Qt::NoPen);
    p->setBrush(kind.tile.isValid() ? kind.tile : palette.fill());
    p->drawRoundedRect(tile, scaledRadius(14), scaledRadius(14));
    // The glyph takes half the tile's side and is centred in it: a 44 wide tile holds a 22 wide
    // glyph.
    const double g = tileSide * 0.5;
    paintTransactionGlyph(*p, QRectF(tile.center().x() - g / 2, tile.center().y() - g / 2, g, g),
                          code, accent);

    // Amount at the right end, and the trailing chevron of tappable rows.
    double right = card.right() - padX;
    // The chevron takes its width and a gap from `right`, so the amounts of rows that open a page
    // stand further left than the others.
    if (kind.opensDetail) {
        const double c = scaledWidth(8);
        p->setPen(QPen(palette.textHint(), 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF mid(right - c / 2, card.center().y());
        p->drawLine(mid + QPointF(-c / 2, -c), mid);
        p->drawLine(mid + QPointF(-c / 2, c), mid);
        right -= c + scaledWidth(10);
    }
    const BillFonts& fonts = billFonts();
    const QFont& amountFont = fonts.amount;
    const QString amount = signedAmount(r);
    const QFontMetricsF& am = fonts.amountMetrics;
    // The amount may take at most 40% of the card, 120 of a 300 wide one, so that the label keeps
    // some room.
    const double amountWidth = std::min(am.horizontalAdvance(amount), card.width() * 0.4);
    p->setFont(amountFont);
    p->setPen(kind.income ? kIncomeGreen : palette.textPrimary());
    p->drawText(QRectF(right - amountWidth, card.top(), amountWidth, card.height()),
                Qt::AlignRight | Qt::AlignVCenter,
                am.elidedText(amount, Qt::ElideLeft, amountWidth));
    right -= amountWidth + scaledWidth(12);

    // Label (and badge) over the second line.
    const double x = tile.right() + scaledWidth(12);
    // Stays positive on very narrow cards, where the pieces on the right could use up all the
    // space.
    const double width = std::max(1.0, right - x);
    const QFont& labelFont = fonts.label;
    const QFontMetricsF& lm = fonts.labelMetrics;
    const QFont& secondFont = fonts.second;
    const QFontMetricsF& sm = fonts.secondMetrics;
    const QString second = billSecondLine(r);
    // The number of lines is needed before anything is drawn, because the whole block is centred
    // vertically. With a label height of 20 and a line spacing of 16, the block is 20, 40 or 56
    // high for zero, one or two lines.
    const int secondLines = second.isEmpty() ? 0 : (sm.horizontalAdvance(second) > width ? 2 : 1);
    const double block = lm.height() + (secondLines ? 4 + secondLines * sm.lineSpacing() : 0);
    double y = card.center().y() - block / 2;
    p->setFont(labelFont);
    p->setPen(palette.textPrimary());
    // The badge is placed after this width, so it is the text's real width rather than the whole
    // column. The extra 1 in the rectangle leaves room for rounding.
    const double labelWidth = std::min(lm.horizontalAdvance(kind.label), width);
    p->drawText(QRectF(x, y, labelWidth + 1, lm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                kind.label);
    const StatusBadge badge = withdrawalBadge(r);
    if (!badge.text.isEmpty()) {
        const QFont& bf = fonts.badge;
        const QFontMetricsF& bm = fonts.badgeMetrics;
        // The pill adds 6 at each side and 2 above and below the text, and is centred on the
        // label's line.
        const QRectF pill(x + labelWidth + 6, y + (lm.height() - bm.height() - 4) / 2,
                          bm.horizontalAdvance(badge.text) + 12, bm.height() + 4);
        // A copy is made transparent, as the text on top needs the full colour.
        QColor fill = badge.colour;
        fill.setAlphaF(0.12);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        p->setFont(bf);
        p->setPen(badge.colour);
        p->drawText(pill, Qt::AlignCenter, badge.text);
    }
    y += lm.height() + 4;
    if (secondLines) {
        p->setFont(secondFont);
        p->setPen(palette.textSecondary());
        if (secondLines == 1) {
            p->drawText(QRectF(x, y, width, sm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                        second);
        } else {
            // Two lines at most, the second cut with an ellipsis.
            QString first;
            // Finds the longest beginning that fits by measuring one more character at a time. The
            // break may fall inside a word.
            int cut = 0;
            while (cut < second.size() && sm.horizontalAdvance(second.left(cut + 1)) <= width)
                ++cut;
            // At least one character goes on the first line even when none fits. The second line
            // starts at first.size(), so no character is lost or shown twice at the break.
            first = second.left(std::max(1, cut));
            p->drawText(QRectF(x, y, width, sm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                        first);
            p->drawText(QRectF(x, y + sm.lineSpacing(), width, sm.lineSpacing()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        sm.elidedText(second.mid(first.size()), Qt::ElideRight, width));
        }
    }
    p->restore();
}

// --- page
// ------------------------------------------------------------------------------------------

WalletBillPage::WalletBillPage(ApiClient& api, QWidget* parent)
    : WalletPage(QStringLiteral("账单"), parent), api_(std::make_unique<WalletApi>(api)) {
    setObjectName(QStringLiteral("walletBillPage"));
    const AppPalette palette = paletteOf(this);
    // The tab views fill the page instead of the scrolling column.
    scrollArea()->setWidgetResizable(true);
    // The lists scroll by themselves; a bar here would stand beside theirs.
    scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* bar = new WalletCard(columnWidget());
    bar->setObjectName(QStringLiteral("billTabBar"));
    bar->setRadius(scaledHeight(20));
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(4);
    tabButtons_ = new QButtonGroup(this);
    tabButtons_->setExclusive(true);
    for (int i = 0; i < kTabCount; ++i) {
        auto* b = new QPushButton(kTabLabels[i], bar);
        b->setObjectName(QStringLiteral("billTab_") + kTabKeys[i]);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setMinimumHeight(scaledHeightPx(34));
        b->setStyleSheet(
            QStringLiteral(
                "QPushButton { border: none; border-radius: %1px; color: %2; background: "
                "transparent; }"
                "QPushButton:checked { background: #0272FC; color: white; font-weight: 600; }"
                "QPushButton:focus { outline: none; border: 2px solid #0272FC; }"
                // The checked tab is blue: its ring is white.
                "QPushButton:checked:focus { border: 2px solid white; }")
                .arg(scaledHeightPx(17))
                .arg(palette.textSecondary().name()));
        // The id is the tab index, which idClicked hands on to setCurrentTab.
        tabButtons_->addButton(b, i);
        h->addWidget(b, 1);
    }
    tabButtons_->button(0)->setChecked(true);
    // idClicked comes from clicks, not from setChecked, so setCurrentTab can check the button
    // without calling itself again.
    connect(tabButtons_, &QButtonGroup::idClicked, this, [this](int id) { setCurrentTab(id); });
    column()->addWidget(bar);

    pages_ = new QStackedWidget(columnWidget());
    for (int i = 0; i < kTabCount; ++i) {
        tabs_[size_t(i)].key = kTabKeys[i];
        auto* stack = new QStackedWidget(pages_);
        auto* list = new QListView(stack);
        list->setObjectName(QStringLiteral("billList_") + kTabKeys[i]);
        list->setAccessibleName(kTabLabels[i] + QStringLiteral("账单"));
        list->setFrameShape(QFrame::NoFrame);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Lets the view measure one row for all, which keeps long lists fast. It holds because
        // sizeHint ignores the index.
        list->setUniformItemSizes(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setResizeMode(QListView::Adjust);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setMouseTracking(true);
        list->viewport()->setAutoFillBackground(false);
        // The list is the parent of both model and delegate and deletes them with itself.
        auto* model = new BillModel(list);
        list->setModel(model);
        list->setItemDelegate(new BillDelegate(list));
        // Each scroll movement that ends near the end asks for the next
        // page: a wheel notch, a key or a page step ends as it moves; a
        // dragged scroll bar ends when it is let go.
        QScrollBar* bar = list->verticalScrollBar();
        // While the bar is being dragged this signal comes for each small movement, so the check
        // is left to sliderReleased.
        connect(bar, &QScrollBar::valueChanged, this, [this, i, bar] {
            if (!bar->isSliderDown()) maybeLoadMore(i);
        });
        connect(bar, &QScrollBar::sliderReleased, this, [this, i] { maybeLoadMore(i); });
        // A click opens a row; Enter (activated) too. A double click brings
        // both signals, which openRow folds into one page.
        connect(list, &QListView::activated, this, &WalletBillPage::openRow);
        connect(list, &QListView::clicked, this, &WalletBillPage::openRow);
        auto* empty = new QWidget(stack);
        empty->setObjectName(QStringLiteral("billEmpty_") + kTabKeys[i]);
        auto* ev = new QVBoxLayout(empty);
        ev->addStretch();
        auto* icon = new QLabel(empty);
        const int side = scaledWidthPx(64);
        icon->setFixedSize(side, side);
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                .arg(palette.fill().name(QColor::HexArgb))
                                .arg(int(scaledRadius(16))));
        ev->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel* text =
            walletLabel(QStringLiteral("暂无记录"), 14, 400, palette.textSecondary(), empty);
        ev->addWidget(text, 0, Qt::AlignHCenter);
        ev->addStretch();
        auto* pull = new ui::PullToRefreshList(list, nullptr, stack);
        pull->setObjectName(QStringLiteral("billPull_") + kTabKeys[i]);
        // The tab pages by itself, with skeleton rows while a page loads.
        pull->setLoadMoreEnabled(false);
        connect(pull->controller(), &ui::RefreshController::refreshRequested, this,
                [this, i] { [[maybe_unused]] auto refreshing = runRefresh(i); });
        pulls_[size_t(i)] = pull;
        // The order is fixed: index 0 is the list and index 1 the empty notice, which showTab and
        // emptyShown rely on.
        stack->addWidget(pull);
        stack->addWidget(empty);
        pages_->addWidget(stack);
        models_[size_t(i)] = model;
        lists_[size_t(i)] = list;
        views_[size_t(i)] = stack;
        // Must come after the models_, views_ and pulls_ entries of this tab are set, since
        // showTab uses all three.
        showTab(i);
    }
    column()->addWidget(pages_, 1);
    // The three tabs load together.
    for (int i = 0; i < kTabCount; ++i) [[maybe_unused]] auto started = loadTransactions(i);
}

// Defined here, where WalletApi is a complete type, as the unique_ptr needs to delete it.
WalletBillPage::~WalletBillPage() = default;

int WalletBillPage::currentTab() const {
    return pages_->currentIndex();
}

// The one place that changes the tab, so stack and button stay in step for clicks and keys alike.
// An index out of range is ignored.
void WalletBillPage::setCurrentTab(int i) {
    if (i < 0 || i >= kTabCount) return;
    pages_->setCurrentIndex(i);
    tabButtons_->button(i)->setChecked(true);
}

bool WalletBillPage::emptyShown(int tab) const {
    return views_[size_t(tab)]->currentIndex() == 1;
}

void WalletBillPage::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F5) {
        refresh();
        return;
    }
    // Left and Right move between the tabs while a tab button has the focus.
    if ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) &&
        tabButtons_->buttons().contains(qobject_cast<QAbstractButton*>(focusWidget()))) {
        // The ends do not wrap: Left on the first tab stays at 0.
        const int next =
            std::clamp(currentTab() + (e->key() == Qt::Key_Left ? -1 : 1), 0, kTabCount - 1);
        setCurrentTab(next);
        // The focus moves along; otherwise the button of the tab just left would keep it.
        tabButtons_->button(next)->setFocus(Qt::TabFocusReason);
        return;
    }
    WalletPage::keyPressEvent(e);
}

// F5 asks the pull controller instead of loading directly, so it follows the route of a pull. It
// does nothing on a tab without records, for which showTab has switched refreshing off.
void WalletBillPage::refresh() {
    const int i = currentTab();
    if (!emptyShown(i) && pulls_[size_t(i)]->refreshEnabled())
        pulls_[size_t(i)]->controller()->requestRefresh();
}

// Tells the controller how the refresh ended, on success and on failure, as long as the page still
// exists. A load overtaken by a newer one also returns false and so ends the refresh without
// completing it.
QCoro::Task<void> WalletBillPage::runRefresh(int i) {
    QPointer<WalletBillPage> self(this);
    const bool ok = co_await loadTransactions(i, false);
    if (!self) co_return;
    // A failed refresh keeps the rows and says nothing.
    if (ok)
        pulls_[size_t(i)]->controller()->refreshCompleted();
    else
        pulls_[size_t(i)]->controller()->refreshEnded();
}

// Brings the widgets in line with the TabState; call it after any change to items or loading. The
// empty notice needs both no records and no running load, so a first load shows skeletons instead.
void WalletBillPage::showTab(int i) {
    TabState& t = tabs_[size_t(i)];
    models_[size_t(i)]->setState(t.items, t.loading);
    views_[size_t(i)]->setCurrentIndex(t.items.isEmpty() && !t.loading ? 1 : 0);
    // Only a list of records is pulled down; the skeletons alone are not.
    pulls_[size_t(i)]->setRefreshEnabled(!t.items.isEmpty());
}

void WalletBillPage::maybeLoadMore(int i) {
    QScrollBar* bar = lists_[size_t(i)]->verticalScrollBar();
    // A maximum of 0 means that all rows fit and there is nothing to scroll. Otherwise the
    // position must be within kLoadMoreDistance of the end.
    if (bar->maximum() <= 0 || bar->value() < bar->maximum() - kLoadMoreDistance) return;
    [[maybe_unused]] auto more = loadTransactions(i, true);
}

// Loads the first page, or with loadMore the next one, and returns true only when a usable answer
// was stored. False covers a refused load-more, a failed request, a request overtaken by a newer
// one and a page destroyed meanwhile. A failure leaves items, page and hasMore as they were, so
// the rows stay and the same page can be asked for again.
QCoro::Task<bool> WalletBillPage::loadTransactions(int i, bool loadMore) {
    {
        TabState& t = tabs_[size_t(i)];
        // Keeps repeated scroll signals from asking for the same page twice. A first load or
        // refresh is not held back: it starts even during another load and replaces it.
        if (loadMore && (!t.hasMore || t.loading)) co_return false;
    }
    // Stored in the TabState only after success. If page 3 fails, t.page is still 2 and the next
    // try asks for 3 again.
    const int page = loadMore ? tabs_[size_t(i)].page + 1 : 0;
    // Example: a load-more takes number 5 and a refresh then takes 6. When the answer to 5 arrives
    // it no longer matches and is dropped, and loading stays set for the request that still runs.
    const int generation = ++generations_[size_t(i)];
    tabs_[size_t(i)].loading = true;
    QListView* list = lists_[size_t(i)];
    // Before the wait, so the skeleton rows appear while the request is on its way.
    showTab(i);
    QPointer<WalletBillPage> self(this);
    const QJsonObject answer = co_await api_->fetchTransactions(page, tabs_[size_t(i)].key);
    // Nothing of the page, not even tabs_, may be touched after the wait until this check has
    // passed.
    if (!self) co_return false;
    // A page asked before a newer load of this tab (a refresh during a
    // load-more) would mix pages; the newer load decides.
    if (generation != generations_[size_t(i)]) co_return false;
    TabState& t = tabs_[size_t(i)];
    // Cleared on failure too; otherwise the skeletons would stay and each later load-more would be
    // refused.
    t.loading = false;
    const QJsonValue data = answer.value(QStringLiteral("data"));
    // A success without a "data" map counts as a failure. A map without "items" counts as an empty
    // page, which clears the list on a refresh.
    const bool ok = answerSucceeded(answer) && data.isObject();
    if (ok) {
        QList<QJsonObject> got;
        for (const QJsonValue& v : data.toObject().value(QStringLiteral("items")).toArray())
            got.append(v.toObject());
        if (loadMore)
            t.items.append(got);
        else
            t.items = got;
        t.page = page;
        // A full page suggests that more follow: 20 records allow another request, 19 end the
        // list. With exactly 40 records in all, the third request brings none and ends it.
        t.hasMore = got.size() >= WalletApi::kPageSize;
    }
    showTab(i);
    if (!loadMore) list->scrollToTop();
    // Comes after failed loads as well, but not for an answer that was overtaken.
    Q_EMIT tabLoaded(i);
    co_return ok;
}

// Reached from both clicked and activated. Skeleton rows and codes without a detail page are left
// alone; of the known codes, deposits and withdrawals go on.
void WalletBillPage::openRow(const QModelIndex& index) {
    if (!index.isValid() || index.data(BillModel::SkeletonRole).toBool()) return;
    const QJsonObject r = index.data(BillModel::RecordRole).toJsonObject();
    if (!transactionKind(recordType(r)).opensDetail) return;
    // The row whose page is still open is not opened a second time.
    const QPersistentModelIndex row(index);
    if (openDetail_ && openRow_ == row) return;
    // The page gets its own copy of the record, so a later refresh of the list does not change
    // what it shows.
    auto* page = new TransactionDetailPage(r);
    openDetail_ = page;
    openRow_ = row;
    presentOrPush(this, page);
}

}  // namespace zelvora::wallet
