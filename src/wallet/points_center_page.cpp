/*
 * Shows the points balance and leads to the bill, the rules and the payment password page. Amounts
 * arrive in two ways: loadBalance() asks the server, at construction and on each refresh, and
 * onWalletFrame() takes a new balance from sync events. Both store formatted text in the fields
 * and call render(), which alone decides what is shown, masked or hidden. A pull or F5 goes
 * through the list's refresh controller to runRefresh(), which wraps loadBalance() and reports the
 * outcome back.
 */
#include "wallet/points_center_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "net/api_client.h"
#include "sync/sync_service.h"
#include "ui/icons/icon_set.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/glyph_button.h"
#include "ui/widgets/pull_to_refresh_list.h"
#include "wallet/decimal_text.h"
#include "wallet/payment_password_page.h"
#include "wallet/points_rules_page.h"
#include "wallet/wallet_api.h"
#include "wallet/wallet_bill_page.h"
#include "wallet/wallet_install.h"
#include "wallet/wallet_widgets.h"

namespace zelvora::wallet {
namespace {

constexpr int kMinPointerTarget = 32;

// One fixed mask for every amount, so its length gives no hint of the size of the number.
const QString kHidden = QStringLiteral("****");

// Insets are fractions of the width, vertical ones too, so the box should be about square. The pen
// is a twelfth of the width but at least 1.4: an 18 wide box gets 1.5, a 12 wide one 1.4. Two
// curves meeting at the corners form the lid, and a closed eye gets a diagonal stroke.
void paintEye(QPainter& p, const QRectF& box, const QColor& colour, bool open) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, std::max(1.4, box.width() / 12), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const double w = box.width();
    QPainterPath lid;
    lid.moveTo(box.left() + w * 0.08, box.center().y());
    lid.quadTo(box.center().x(), box.top() + w * 0.1, box.right() - w * 0.08, box.center().y());
    lid.quadTo(box.center().x(), box.bottom() - w * 0.1, box.left() + w * 0.08, box.center().y());
    p.drawPath(lid);
    p.drawEllipse(box.center(), w * 0.13, w * 0.13);
    if (!open)
        p.drawLine(QPointF(box.left() + w * 0.15, box.top() + w * 0.15),
                   QPointF(box.right() - w * 0.15, box.bottom() - w * 0.15));
    p.restore();
}

// A sheet 0.6 wide and 0.8 high in units of the box width, with three text lines at equal steps of
// 0.15. save() and restore() give the caller's painter back with its own pen and hints.
void paintBill(QPainter& p, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = box.width();
    p.setPen(QPen(colour, std::max(1.4, w / 12), Qt::SolidLine, Qt::RoundCap));
    p.drawRoundedRect(QRectF(box.left() + w * 0.2, box.top() + w * 0.1, w * 0.6, w * 0.8), 3, 3);
    for (double y : {0.35, 0.5, 0.65})
        p.drawLine(QPointF(box.left() + w * 0.32, box.top() + w * y),
                   QPointF(box.left() + w * 0.68, box.top() + w * y));
    p.restore();
}

void paintInfo(QPainter& p, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = box.width();
    p.setPen(QPen(colour, std::max(1.4, w / 12), Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(box.adjusted(w * 0.1, w * 0.1, -w * 0.1, -w * 0.1));
    p.drawLine(QPointF(box.center().x(), box.top() + w * 0.45),
               QPointF(box.center().x(), box.top() + w * 0.72));
    // The brush is set only now, for the dot of the "i"; set before the ring, it would fill the
    // whole circle.
    p.setBrush(colour);
    p.drawEllipse(QPointF(box.center().x(), box.top() + w * 0.3), w * 0.03, w * 0.03);
    p.restore();
}

// An entry tile: an icon over a label.
QAbstractButton* entryTile(const QString& label, ui::GlyphPainter glyph, QWidget* parent) {
    // The label is handed to the button as well as being shown under it: the constructor reads it
    // back with label() for the visible text.
    auto* b = new ui::GlyphButton(std::move(glyph), label, scaledWidth(26), parent);
    b->setColour(AppPalette::primaryBlue());
    b->setFocusPolicy(Qt::StrongFocus);
    b->setMinimumHeight(scaledHeightPx(56));
    return b;
}

}  // namespace

// Builds the widgets top to bottom, then wires the refresh and the sync events, and asks for the
// balance last. The fields that render() reads have their defaults from the header, so the labels
// can be made before any answer is in.
PointsCenterPage::PointsCenterPage(ApiClient& api, sync::SyncService* sync, QWidget* parent)
    : WalletPage(QStringLiteral("积分中心"), parent),
      apiClient_(api),
      api_(std::make_unique<WalletApi>(api)) {
    setObjectName(QStringLiteral("pointsCenterPage"));
    const AppPalette palette = paletteOf(this);
    auto* password = new ui::GlyphButton(
        [](QPainter& p, const QRectF& box, const QColor& colour) {
            ui::paintIcon(p, box, ui::glyph::lock, colour);
        },
        QStringLiteral("支付密码"), std::max(20.0, scaledSquare(22)), this);
    // A pointer target of at least 32 px on every window size.
    password->setMinimumSize(kMinPointerTarget, kMinPointerTarget);
    password->setObjectName(QStringLiteral("paymentPasswordButton"));
    password->setFocusPolicy(Qt::StrongFocus);
    connect(password, &QAbstractButton::clicked, this, &PointsCenterPage::openPaymentPassword);
    trailing()->addWidget(password);
    // Looked up by object name, so it may not be found; the balance has its own card on this page.
    if (QWidget* balance = findChild<QWidget*>(QStringLiteral("walletTitleBalance")))
        balance->hide();

    // Balance card.
    auto* card = new WalletCard(columnWidget());
    card->setFill(AppPalette::primaryBlue());
    auto* c = new QVBoxLayout(card);
    const QMarginsF pad = sectionPadding();
    c->setContentsMargins(int(pad.left()), int(pad.top()), int(pad.right()), int(pad.bottom()));
    c->setSpacing(scaledHeightPx(10));
    auto* labelRow = new QHBoxLayout;
    labelRow->addWidget(
        walletLabel(QStringLiteral("总资产 (积分)"), 14, 400, QColor(255, 255, 255, 220), card));
    // The painter reads visible_ each time it runs, not when the button is made, so a change of
    // the flag needs a repaint, which render() asks for.
    auto* eye =
        new ui::GlyphButton([this](QPainter& p, const QRectF& box,
                                   const QColor& colour) { paintEye(p, box, colour, visible_); },
                            QStringLiteral("隐藏金额"), scaledWidth(18), card);
    eye->setObjectName(QStringLiteral("amountsToggle"));
    eye->setColour(Qt::white);
    eye->setFocusPolicy(Qt::StrongFocus);
    eye_ = eye;
    connect(eye, &QAbstractButton::clicked, this, [this] { setAmountsVisible(!visible_); });
    labelRow->addWidget(eye);
    labelRow->addStretch();
    c->addLayout(labelRow);
    balanceLabel_ = walletLabel(balance_, 36, 700, Qt::white, card);
    balanceLabel_->setObjectName(QStringLiteral("balanceAmount"));
    c->addWidget(balanceLabel_);
    placeholder_ = new QWidget(card);
    placeholder_->setObjectName(QStringLiteral("balancePlaceholder"));
    placeholder_->setFixedSize(scaledWidthPx(140), scaledHeightPx(40));
    placeholder_->setStyleSheet(
        QStringLiteral("background: rgba(255,255,255,50); border-radius: 8px;"));
    placeholder_->setAccessibleName(QStringLiteral("加载中"));
    c->addWidget(placeholder_);
    // Starts without text; render() fills it and shows it only when something is frozen.
    frozenPill_ = walletLabel(QString(), 12, 500, Qt::white, card);
    frozenPill_->setObjectName(QStringLiteral("frozenPill"));
    frozenPill_->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(255,255,255,40); border-radius: 10px; padding: 3px 10px; }"));
    c->addWidget(frozenPill_, 0, Qt::AlignLeft);
    column()->addWidget(card);

    // Entry tiles.
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(scaledWidthPx(12));
    QAbstractButton* bill = entryTile(QStringLiteral("账单"), paintBill, columnWidget());
    bill->setObjectName(QStringLiteral("billTile"));
    connect(bill, &QAbstractButton::clicked, this,
            [this] { presentOrPush(this, new WalletBillPage(apiClient_)); });
    QAbstractButton* rules = entryTile(QStringLiteral("积分说明"), paintInfo, columnWidget());
    rules->setObjectName(QStringLiteral("rulesTile"));
    connect(rules, &QAbstractButton::clicked, this,
            [this] { presentOrPush(this, new PointsRulesPage); });
    // Both tiles get the same card and an equal stretch of 1, so they share the row's width
    // evenly. The cast below holds because entryTile() makes nothing but GlyphButtons.
    for (QAbstractButton* t : {bill, rules}) {
        auto* holder = new WalletCard(columnWidget());
        auto* v = new QVBoxLayout(holder);
        v->setContentsMargins(8, 8, 8, 8);
        v->addWidget(t, 0, Qt::AlignHCenter);
        v->addWidget(walletLabel(static_cast<ui::GlyphButton*>(t)->label(), 14, 500,
                                 palette.textPrimary(), holder),
                     0, Qt::AlignHCenter);
        tiles->addWidget(holder, 1);
    }
    column()->addLayout(tiles);

    // Assets.
    auto* assets = new WalletCard(columnWidget());
    auto* a = new QVBoxLayout(assets);
    a->setContentsMargins(int(pad.left()), scaledHeightPx(14), int(pad.right()),
                          scaledHeightPx(14));
    a->addWidget(walletLabel(QStringLiteral("资产"), 16, 600, palette.textPrimary(), assets));
    auto* divider = new QFrame(assets);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(palette.divider().name(QColor::HexArgb)));
    a->addWidget(divider);
    auto* row = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->addWidget(walletLabel(QStringLiteral("积分"), 15, 500, palette.textPrimary(), assets));
    names->addWidget(
        walletLabel(QStringLiteral("Points"), 12, 400, palette.textSecondary(), assets));
    row->addLayout(names);
    row->addStretch();
    assetsAmount_ = walletLabel(balance_, 16, 600, palette.textPrimary(), assets);
    assetsAmount_->setObjectName(QStringLiteral("assetsAmount"));
    row->addWidget(assetsAmount_);
    a->addLayout(row);
    column()->addWidget(assets);
    column()->addStretch();

    // The content can always be pulled down, also when it fits the window.
    pull_ = pullToRefreshColumn();
    connect(pull_->controller(), &ui::RefreshController::refreshRequested, this,
            [this] { [[maybe_unused]] auto refreshing = runRefresh(); });

    // Without a sync service the page still works, but the balance then changes only through
    // loadBalance().
    if (sync)
        connect(sync, &sync::SyncService::walletEvents, this, &PointsCenterPage::onWalletFrame);
    // Rendered before the request starts, so the placeholder stands in for the balance from the
    // beginning.
    render();
    // The task is not awaited: a constructor cannot wait, and the coroutine runs on after the task
    // object is gone.
    [[maybe_unused]] auto first = loadBalance();
}

// Defined here because WalletApi is complete here and only declared in the header.
PointsCenterPage::~PointsCenterPage() = default;

// The page may be gone when the answer comes, so the QPointer is checked before any field is
// written. Loading ends on failure too; after a failed first request the placeholder gives way to
// the initial "0.00", and after a later one the last amounts stay.
QCoro::Task<bool> PointsCenterPage::loadBalance() {
    QPointer<PointsCenterPage> self(this);
    const QJsonObject answer = co_await api_->getWalletBalance();
    if (!self) co_return false;
    loading_ = false;
    const QJsonValue data = answer.value(QStringLiteral("data"));
    // Both are needed: a successful answer without a data object has no amounts to read and counts
    // as a failure.
    const bool ok = answerSucceeded(answer) && data.isObject();
    if (ok) {
        const WalletBalance b = readWalletBalance(data.toObject());
        balance_ = formatBalance(b.balance);
        frozen_ = formatBalance(b.frozenBalance);
        hasPaymentPassword_ = b.hasPaymentPassword;
    }
    render();
    // Emitted for failures as well, so it tells that an answer was handled, not that the amounts
    // are new.
    Q_EMIT balanceLoaded();
    co_return ok;
}

// Only asks the controller. The request itself starts in runRefresh(), which the constructor
// connected to refreshRequested.
void PointsCenterPage::refresh() {
    pull_->controller()->requestRefresh();
}

// loadBalance() also gives false when the page was deleted meanwhile, so the result alone is not
// enough and the pointer is checked before pull_ is used. Each refresh must be closed with one of
// the two calls, or the controller would not learn that it is over.
QCoro::Task<void> PointsCenterPage::runRefresh() {
    QPointer<PointsCenterPage> self(this);
    const bool ok = co_await loadBalance();
    if (!self) co_return;
    // A failed refresh keeps the amounts and says nothing.
    if (ok)
        pull_->controller()->refreshCompleted();
    else
        pull_->controller()->refreshEnded();
}

void PointsCenterPage::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F5) {
        refresh();
        return;
    }
    WalletPage::keyPressEvent(e);
}

// A frame of type "wallet_balance_updated" with newBalance 12.5 becomes "12.5" and then "12.50".
// Only the balance changes: the frozen amount waits for the next loadBalance(). loading_ is left
// alone too, so a frame that arrives before the first answer is stored but the card keeps its
// placeholder.
void PointsCenterPage::onWalletFrame(const QJsonObject& frame) {
    if (frame.value(QStringLiteral("type")).toString() != QLatin1String("wallet_balance_updated"))
        return;
    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
    const QJsonValue newBalance = data.value(QStringLiteral("newBalance"));
    // A missing data object reads as an empty one, so newBalance is undefined and the frame is
    // dropped here; the shown balance stays instead of turning into "0.00".
    if (newBalance.isUndefined() || newBalance.isNull()) return;
    balance_ = formatBalance(amountText(newBalance));
    render();
}

// Tests the rounded text, so it agrees with what the pill would show: 0.004 is stored as "0.00"
// and does not count, 0.005 becomes "0.01" and does.
bool PointsCenterPage::hasFrozenBalance() const {
    return isPositive(frozen_);
}

// Changes the display only; the amounts stay in their fields, so showing them again needs no
// request.
void PointsCenterPage::setAmountsVisible(bool visible) {
    visible_ = visible;
    render();
}

void PointsCenterPage::openPaymentPassword() {
    // hasPaymentPassword_ is false until an answer says otherwise, and the new page fixes its flow
    // from it at once. Opened too early, it would offer to set a password to someone who already
    // has one.
    if (loading_) {
        showToast(this, QStringLiteral("加载中，请稍候"), ui::AppToastType::info);
        return;
    }
    presentOrPush(this, new PaymentPasswordPage(hasPaymentPassword_, apiClient_));
}

// Can be called at any time after construction and gives the same result for the same fields;
// whoever changes one of them must call it.
void PointsCenterPage::render() {
    balanceLabel_->setText(visible_ ? balance_ : kHidden);
    balanceLabel_->setVisible(!loading_);
    placeholder_->setVisible(loading_);
    // Depends on the amount and not on visible_, so hiding amounts masks the pill's text but
    // leaves the pill in place.
    frozenPill_->setVisible(!loading_ && hasFrozenBalance());
    frozenPill_->setText(visible_ ? QStringLiteral("冻结中: ") + frozen_ +
                                        QStringLiteral(" 积分（审核中）")
                                  : kHidden);
    assetsAmount_->setText(visible_ ? balance_ : kHidden);
    auto* eye = static_cast<ui::GlyphButton*>(eye_);
    // The label names what the next click does, not the present state: with amounts shown it
    // offers to hide them.
    eye->setLabel(visible_ ? QStringLiteral("隐藏金额") : QStringLiteral("显示金额"));
    eye->update();
}

// The session supplies both the API client and the balance events, so a page made here is kept
// current.
QWidget* newPointsCenterPage() {
    sync::SyncService* sync = currentWalletSync();
    return sync ? new PointsCenterPage(sync->api(), sync) : nullptr;
}

// Does nothing without a context or a session; callers get no sign of it.
void openPointsCenter(QWidget* context) {
    if (!context) return;
    if (QWidget* page = newPointsCenterPage()) presentOrPush(context, page);
}

}  // namespace zelvora::wallet
