/*
 * Builds the frame that wallet pages fill: a title bar over a scroll area whose content is centred
 * and limited in width on wide windows. The constructor creates the parts and leaves the column
 * empty for subclasses to fill. Each resize sets the column's width limit anew, and a subclass may
 * move the whole scroll area into a pull-to-refresh list.
 */
#include "wallet/wallet_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/pull_to_refresh_list.h"

namespace zelvora::wallet {

QLabel* walletLabel(const QString& text, double size, int weight, const QColor& colour,
                    QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // QLabel guesses the format by default; plain text shows any markup in the string literally.
    l->setTextFormat(Qt::PlainText);
    TextStyle style;
    style.size = size;
    style.weight = weight;
    l->setFont(style.font());
    // An invalid colour leaves the label with the palette it inherits.
    if (colour.isValid()) setLabelColour(l, colour);
    return l;
}

void setLabelColour(QLabel* label, const QColor& colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

WalletPage::WalletPage(const QString& title, QWidget* parent) : QWidget(parent) {
    const AppPalette palette = paletteOf(this);
    setAutoFillBackground(true);
    QPalette pal = this->palette();
    pal.setColor(QPalette::Window, palette.background());
    setPalette(pal);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("walletTitleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(scaledWidthPx(8), 4, scaledWidthPx(8), 4);
    back_ = ui::backButton(bar, palette.textPrimary());
    connect(static_cast<QAbstractButton*>(back_), &QAbstractButton::clicked, this,
            [this] { closePage(this); });
    barRow->addWidget(back_);
    title_ = walletLabel(title, 17, 600, palette.textPrimary(), bar);
    title_->setObjectName(QStringLiteral("walletPageTitle"));
    title_->setAlignment(Qt::AlignCenter);
    barRow->addWidget(title_, 1);
    trailing_ = new QHBoxLayout;
    trailing_->setContentsMargins(0, 0, 0, 0);
    barRow->addLayout(trailing_);
    // Keeps the title centred when nothing trails it.
    auto* balance = new QWidget(bar);
    balance->setFixedWidth(40);
    balance->setObjectName(QStringLiteral("walletTitleBalance"));
    barRow->addWidget(balance);
    outer->addWidget(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    columnWidget_ = new QWidget(holder);
    column_ = new QVBoxLayout(columnWidget_);
    column_->setContentsMargins(scaledWidthPx(16), scaledHeightPx(12), scaledWidthPx(16),
                                scaledHeightPx(12));
    column_->setSpacing(scaledHeightPx(12));
    centring->addStretch();
    // The side stretches have factor 0, so the column takes the full width until it meets its
    // maximum; only the surplus goes to the sides. With the limit of 500 in force, a viewport 800
    // wide leaves 150 on each side.
    centring->addWidget(columnWidget_, 100);
    centring->addStretch();
    scroll_->setWidget(holder);
    scroll_->viewport()->setAutoFillBackground(false);
    // setWidget() turns on the holder's background fill, so the holder needs the page's palette to
    // match it.
    holder->setPalette(pal);
    outer->addWidget(scroll_, 1);
    // The label has its text already; this call adds the accessible name.
    setTitle(title);
}

void WalletPage::setTitle(const QString& title) {
    title_->setText(title);
    setAccessibleName(title);
}

ui::PullToRefreshList* WalletPage::pullToRefreshColumn() {
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // Read before the list is built, since the scroll area has no index here afterwards. For the
    // same reason this works once per page.
    const int at = outer->indexOf(scroll_);
    // Taking the scroll area as its child moves it out of this layout.
    auto* list = new ui::PullToRefreshList(scroll_, nullptr, this);
    list->setLoadMoreEnabled(false);
    outer->insertWidget(at, list, 1);
    return list;
}

QString WalletPage::title() const {
    return title_->text();
}

void WalletPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fitColumn();
}

void WalletPage::fitColumn() {
    // QWIDGETSIZE_MAX is Qt's value for no limit, so a narrowed window gives the column its full
    // width back.
    columnWidget_->setMaximumWidth(isWideLayout(this) ? kMaxContentWidth : QWIDGETSIZE_MAX);
}

}  // namespace zelvora::wallet
