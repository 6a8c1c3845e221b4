/*
 * Shows a dialog for one red packet, in which it can be claimed. The constructor builds the frame
 * and asks for the packet's info; answers arrive later as wallet frames, are stored in a few
 * members, and rebuild() then brings the widgets in line with them. What the middle area shows is
 * derived from those members on each call of action(), so there is no separate state to keep in
 * step. A claim is sent once and blocks further ones until its answer arrives. Changing parts are
 * thrown away and made anew, except for the open button, which stays for as long as the packet can
 * be opened.
 */
#include "wallet/red_packet_detail.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "sync/sync_service.h"
#include "ui/curves.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/glyph_button.h"
#include "ui/widgets/link_button.h"
#include "wallet/decimal_text.h"
#include "wallet/red_packet_status.h"
#include "wallet/wallet_install.h"
#include "wallet/wallet_widgets.h"

namespace zelvora::wallet {
namespace {

const QColor kPacketRed(0xE5, 0x4B, 0x3C);
const QColor kPacketGold(255, 215, 0);
// Shown until the info arrives, and afterwards if the info has no greeting string.
const QString kDefaultGreeting = QStringLiteral("恭喜发财，大吉大利");

// Strict on purpose of type: only a JSON true counts, while a missing key, the number 1 or the
// text "true" gives false.
bool detailTrue(const QJsonValue& v) {
    return v.isBool() && v.toBool();
}

// A whole number read from a JSON number (its integer part); `fallback` otherwise.
qint64 detailInteger(const QJsonValue& v, qint64 fallback) {
    // Infinities and NaN are turned away before the cast, which is undefined for them. 3.7 gives
    // 3, -3.7 gives -3, and the text "3" gives the fallback.
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return fallback;
    return qint64(std::trunc(v.toDouble()));
}

QLabel* plainLabel(const QString& text, double size, int weight, const QColor& colour,
                   QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // names and greetings are other people's text
    TextStyle style;
    style.size = size;
    style.weight = weight;
    l->setFont(style.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The gold coin with "¥", drawn at the scale its entrance animation gives.
class CoinBadge : public QWidget {
public:
    explicit CoinBadge(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("红包"));
    }
    // Only the painted size changes; the widget keeps its size, so a step of the animation needs a
    // repaint but no new layout.
    void setScale(double s) {
        scale_ = s;
        update();
    }
    QSize sizeHint() const override {
        // A fifth larger than the full coin, so a scale of up to 1.2 is drawn without being
        // clipped at the widget's edge. A scaled 64 gives 76.8, rounded up to 77.
        const int side = int(std::ceil(scaledWidth(64) * 1.2));
        return QSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double d = scaledWidth(64) * scale_;
        // Centred on the widget, so the coin grows from its middle.
        const QRectF box((width() - d) / 2, (height() - d) / 2, d, d);
        paintCharacterDisc(p, box, QStringLiteral("¥"), scale_, kPacketGold, kPacketRed);
    }

private:
    // Equals the start value of the entrance animation, so a paint before its first step does not
    // show a coin of another size.
    double scale_ = 0.5;
};

void paintCloseCross(QPainter& p, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, std::max(1.5, box.width() / 10), Qt::SolidLine, Qt::RoundCap));
    // A fifth is taken off each side: a box 20 wide leaves a cross 12 wide.
    const QRectF r = box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2,
                                  -box.height() * 0.2);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.restore();
}

// takeAt() hands the item over, so it is deleted here. The widget goes through deleteLater()
// instead and lives until the event loop runs again, so a handler of that widget which is still
// running keeps a valid object.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The old widget exists for a moment beside its replacement, which often gets the same
            // name. Without a name it is not found by a search for that name, and hiding it takes
            // it off the screen at once.
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

// A QString counts UTF-16 units, so taking one unit could cut an emoji in half. The finder gives
// the end of the first character as a reader sees it; for one made of two units `end` is 2.
QString firstGrapheme(const QString& name) {
    if (name.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    // The finder answers -1 when it has no further boundary; the first unit is the fallback.
    return end > 0 ? name.left(end) : name.left(1);
}

RedPacketDetail::RedPacketDetail(QString redPacketId, bool isMe, sync::SyncService& sync,
                                 QWidget* parent)
    : QWidget(parent), id_(std::move(redPacketId)), isMe_(isMe), sync_(&sync) {
    setObjectName(QStringLiteral("redPacketDetail"));
    setAccessibleName(QStringLiteral("红包"));
    setFixedWidth(scaledWidthPx(kCardWidth));
    setMaximumHeight(int(scaledHeight(kMaxHeight)));
    auto* column = new QVBoxLayout(this);
    const int pad = scaledWidthPx(20);
    column->setContentsMargins(pad, scaledHeightPx(12), pad, scaledHeightPx(24));
    column->setSpacing(scaledHeightPx(10));

    auto* top = new QHBoxLayout;
    top->addStretch();
    auto* close =
        new ui::GlyphButton(paintCloseCross, QStringLiteral("关闭"), scaledWidth(18), this);
    close->setObjectName(QStringLiteral("redPacketClose"));
    close->setColour(QColor(255, 255, 255, 220));
    // The layer is looked up at the click, because the dialog is put into one only after it has
    // been constructed.
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) layer->close();
    });
    top->addWidget(close);
    column->addLayout(top);

    auto* coin = new CoinBadge(this);
    coin_ = coin;
    column->addWidget(coin, 0, Qt::AlignHCenter);
    coinScale_ = new QVariantAnimation(this);
    coinScale_->setStartValue(0.5);
    coinScale_->setEndValue(1.0);
    coinScale_->setDuration(400);
    coinScale_->setEasingCurve(ui::easeOutBack());
    // With the coin as context object the connection ends when the coin is deleted, so the
    // captured pointer is not used after that.
    connect(coinScale_, &QVariantAnimation::valueChanged, coin,
            [coin](const QVariant& v) { coin->setScale(v.toDouble()); });
    coinScale_->start();

    sender_ = plainLabel(QStringLiteral("..."), 16, 600, Qt::white, this);
    sender_->setObjectName(QStringLiteral("redPacketSender"));
    column->addWidget(sender_);
    greeting_ = plainLabel(kDefaultGreeting, 20, 600, kPacketGold, this);
    greeting_->setObjectName(QStringLiteral("redPacketGreeting"));
    greeting_->setWordWrap(true);
    column->addWidget(greeting_);

    // This area is emptied and refilled by rebuildAction(), while the labels above stay and only
    // get new texts.
    actionArea_ = new QWidget(this);
    actionArea_->setObjectName(QStringLiteral("redPacketAction"));
    actionLayout_ = new QVBoxLayout(actionArea_);
    actionLayout_->setContentsMargins(0, scaledHeightPx(8), 0, scaledHeightPx(8));
    actionLayout_->setSpacing(scaledHeightPx(6));
    column->addWidget(actionArea_);

    progress_ = plainLabel(QString(), 13, 400, QColor(255, 255, 255, 200), this);
    progress_->setObjectName(QStringLiteral("redPacketProgress"));
    column->addWidget(progress_);
    // The link has a layout of its own, so that rebuildClaims() can clear it without touching its
    // neighbours.
    linkSlot_ = new QVBoxLayout;
    linkSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(linkSlot_);

    claims_ = new QScrollArea(this);
    claims_->setObjectName(QStringLiteral("redPacketClaims"));
    claims_->setWidgetResizable(true);
    claims_->setFrameShape(QFrame::NoFrame);
    claims_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    claims_->setMaximumHeight(int(scaledHeight(kMaxListHeight)));
    claims_->setAccessibleName(QStringLiteral("领取详情"));
    // The child selectors reach down to the content widget and no further: the red painted by the
    // dialog shows behind the list, and the dividers in the rows keep their own background.
    claims_->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    claims_->viewport()->setAutoFillBackground(false);
    column->addWidget(claims_);
    column->addStretch();

    // Connected before the request goes out, so that its answer cannot be missed. The rebuild() in
    // between shows the loading state, as there is no info yet.
    connect(&sync, &sync::SyncService::walletEvents, this, &RedPacketDetail::onWalletFrame);
    rebuild();
    requestRedPacketInfo(sync, id_);
}

// rebuild() asks for this through adjustSize() right after refilling the layouts, so both are
// activated first, the inner one before the outer one that measures it.
QSize RedPacketDetail::sizeHint() const {
    // Tall enough for its wrapped texts at its fixed width, within its limit.
    actionLayout_->activate();
    layout()->activate();
    // The height for the fixed width covers wrapped labels, which need more lines than their plain
    // minimum tells; the largest of the three values wins.
    const int wanted =
        std::max({layout()->totalHeightForWidth(width()), layout()->totalMinimumSize().height(),
                  minimumSizeHint().height()});
    return QSize(width(), std::min(wanted, maximumHeight()));
}

void RedPacketDetail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), scaledRadius(20), scaledRadius(20));
    p.fillPath(path, kPacketRed);
}

// The order of the tests decides. A claim made in this dialog comes first, so its amount shows
// even while the info is still the old one. hasClaimed comes before expired and an empty packet,
// so a person who has claimed still sees the own amount later.
RedPacketDetail::Action RedPacketDetail::action() const {
    if (claimedAmount_) return Action::claimedNow;
    if (!info_) return Action::loading;
    const QJsonObject& i = *info_;
    if (detailTrue(i.value(QStringLiteral("hasClaimed")))) return Action::alreadyClaimed;
    if (detailTrue(i.value(QStringLiteral("expired")))) return Action::expired;
    // A missing or unreadable count falls back to 0 and reads as nothing left, so such a packet is
    // not offered for opening.
    if (detailInteger(i.value(QStringLiteral("remainingCount")), 0) == 0) return Action::allClaimed;
    const qint64 type = detailInteger(i.value(QStringLiteral("type")), 0);
    // Types 0 and 3 keep the sender out, and 3 also everyone for whom isTargetUser is not true.
    // With any other type the sender reaches `open` like the rest.
    if (isMe_ && type == 0) return Action::waitingForOther;
    if (type == 3 && isMe_) return Action::targetedByMe;
    if (type == 3 && !detailTrue(i.value(QStringLiteral("isTargetUser")))) return Action::notForMe;
    return Action::open;
}

// Only sends; the result comes later as a frame. claiming_ stays set until onWalletFrame() accepts
// an answer, so a second click in between sends nothing.
void RedPacketDetail::claimRedPacket() {
    if (claiming_ || !sync_) return;
    claiming_ = true;
    if (openButton_) openButton_->setBusy(true);
    sendRedPacketClaim(*sync_, id_);
}

// The early return saves a rebuild. When the value does change, rebuild() adjusts the link text,
// the list and the height limit together.
void RedPacketDetail::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    rebuild();
}

void RedPacketDetail::onWalletFrame(const QJsonObject& frame) {
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("wallet_red_packet_info")) {
        const QJsonValue data = frame.value(QStringLiteral("data"));
        // The signal also brings frames about other packets. A missing id reads as an empty
        // string, which matches nothing, as openRedPacketDetail() lets no empty id in.
        if (!data.isObject() ||
            data.toObject().value(QStringLiteral("redPacketId")).toString() != id_)
            return;
        // Replaces the earlier info as a whole: a key the new one lacks falls to its default
        // instead of keeping the old value.
        info_ = data.toObject();
        rebuild();
        return;
    }
    if (type != QLatin1String("wallet_red_packet_claimed")) return;
    // An answer that names its packet counts only for this one; one that does
    // not counts only while this dialog waits for its own claim (another
    // dialog or another device of the account may have claimed).
    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
    // The id inside `data` goes first; the frame's own is read only when `data` has no such key.
    // If the one found is not a string, the answer counts as unnamed.
    const QJsonValue named = data.contains(QStringLiteral("redPacketId"))
                                 ? data.value(QStringLiteral("redPacketId"))
                                 : frame.value(QStringLiteral("redPacketId"));
    if (named.isString() ? named.toString() != id_ : !claiming_) return;
    // Cleared after a failure as well, so the rebuild() below makes the button usable again.
    claiming_ = false;
    if (detailTrue(frame.value(QStringLiteral("success")))) {
        const QJsonValue amount = data.value(QStringLiteral("amount"));
        // Zero is an amount too and is kept. If the answer brings none, the dialog stays as it is
        // until the info requested next arrives.
        if (!amount.isUndefined() && !amount.isNull()) claimedAmount_ = amountText(amount);
        if (sync_) requestRedPacketInfo(*sync_, id_);
    } else {
        const QJsonValue message = frame.value(QStringLiteral("message"));
        const QString text = message.isString() && !message.toString().isEmpty()
                                 ? message.toString()
                                 : QStringLiteral("领取失败");
        showToast(this, text, ui::AppToastType::error);
    }
    rebuild();
}

// Works with or without info: a missing one reads as an empty object, whose undefined values lead
// to the defaults. It relies on the widgets made in the constructor, which therefore calls it near
// its end.
void RedPacketDetail::rebuild() {
    const QJsonObject i = info_.value_or(QJsonObject());
    const QJsonValue sender = i.value(QStringLiteral("senderName"));
    sender_->setText(info_ && sender.isString() ? sender.toString() : QStringLiteral("..."));
    const QJsonValue greeting = i.value(QStringLiteral("greeting"));
    greeting_->setText(greeting.isString() ? greeting.toString() : kDefaultGreeting);
    rebuildAction();

    progress_->setVisible(info_.has_value());
    if (info_) {
        const qint64 count = detailInteger(i.value(QStringLiteral("count")), 0);
        const qint64 remaining = detailInteger(i.value(QStringLiteral("remainingCount")), 0);
        const QJsonValue total = i.value(QStringLiteral("totalAmount"));
        const QString totalText =
            total.isUndefined() || total.isNull() ? QStringLiteral("0") : amountText(total);
        // The claimed number is what is no longer left: a count of 10 with 3 remaining reads 7/10.
        progress_->setText(QString::number(count - remaining) + QLatin1Char('/') +
                           QString::number(count) + QStringLiteral(" 已领取，共 ") + totalText +
                           QStringLiteral(" 积分"));
    }
    rebuildClaims();
    // The limit has to be set before adjustSize(), because sizeHint() stops at maximumHeight();
    // otherwise an expanded dialog would be measured against the old limit.
    setMaximumHeight(int(scaledHeight(expanded_ ? kMaxExpandedHeight : kMaxHeight)));
    adjustSize();
    // Lets the layer place the dialog for its new size. On the first call, from the constructor,
    // openRedPacketDetail() has not yet shown it in a layer, hence the test.
    if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) layer->layoutContent();
}

// Refills the middle area according to action(). Only one of the cases makes a button; the others
// leave openButton_ null, which claimRedPacket() and the next call check.
void RedPacketDetail::rebuildAction() {
    if (openButton_ && action() == Action::open) {
        openButton_->setBusy(claiming_);
        return;  // the open button stays (and keeps its entrance)
    }
    clearLayout(actionLayout_);
    // The old button has just been marked for deletion, so the pointer is dropped before anything
    // can use it.
    openButton_ = nullptr;
    const QJsonObject i = info_.value_or(QJsonObject());
    auto addText = [this](const QString& text, double size, int weight, const QColor& colour) {
        QLabel* l = plainLabel(text, size, weight, colour, actionArea_);
        l->setWordWrap(true);
        actionLayout_->addWidget(l);
        return l;
    };
    const QColor soft(255, 255, 255, 220);
    switch (action()) {
        case Action::claimedNow:
            // action() answers claimedNow only if claimedAmount_ holds a value, so it can be
            // dereferenced here.
            addText(*claimedAmount_ + QStringLiteral(" 积分"), 32, 700, kPacketGold)
                ->setObjectName(QStringLiteral("redPacketAmount"));
            addText(QStringLiteral("已领取"), 14, 400, soft);
            break;
        case Action::loading: {
            auto* spinner = new BusySpinner(scaledWidth(28), Qt::white, actionArea_);
            actionLayout_->addWidget(spinner, 0, Qt::AlignHCenter);
            break;
        }
        case Action::alreadyClaimed: {
            // The own amount is optional; without it only the line below is shown.
            const QJsonValue mine = i.value(QStringLiteral("myClaimedAmount"));
            if (!mine.isUndefined() && !mine.isNull())
                addText(amountText(mine) + QStringLiteral(" 积分"), 32, 700, kPacketGold)
                    ->setObjectName(QStringLiteral("redPacketAmount"));
            addText(QStringLiteral("已领取"), 14, 400, soft);
            break;
        }
        case Action::expired:
            addText(QStringLiteral("红包已过期"), 16, 500, soft);
            break;
        case Action::allClaimed:
            addText(QStringLiteral("红包已领完"), 16, 500, soft);
            break;
        case Action::waitingForOther:
            addText(QStringLiteral("等待对方领取"), 16, 500, soft);
            break;
        case Action::targetedByMe:
            addText(QStringLiteral("指定给 ") +
                        i.value(QStringLiteral("targetUserName")).toString() +
                        QStringLiteral(" 的红包"),
                    16, 500, soft);
            break;
        case Action::notForMe:
            addText(QStringLiteral("该红包仅指定用户可领取"), 16, 500, soft);
            break;
        case Action::open: {
            openButton_ = new RoundCharButton(QStringLiteral("开"), scaledWidth(80), kPacketGold,
                                              kPacketRed, actionArea_);
            openButton_->setObjectName(QStringLiteral("redPacketOpen"));
            openButton_->setBusy(claiming_);
            // Set by hand because the animation starts 200 ms later; until then the button would
            // appear at another size and then jump.
            openButton_->setScale(0.8);
            connect(openButton_, &QAbstractButton::clicked, this, [this] { claimRedPacket(); });
            actionLayout_->addWidget(openButton_, 0, Qt::AlignHCenter);
            // Scales in after a short pause.
            auto* grow = new QVariantAnimation(openButton_);
            grow->setStartValue(0.8);
            grow->setEndValue(1.0);
            grow->setDuration(300);
            grow->setEasingCurve(ui::easeOutBack());
            // The lambda captures this copy, since openButton_ may be null or another button by
            // the time a step arrives.
            RoundCharButton* button = openButton_;
            connect(grow, &QVariantAnimation::valueChanged, button,
                    [button](const QVariant& v) { button->setScale(v.toDouble()); });
            // The animation is a child of the button and the context object of the timer, so if
            // the button is deleted during the pause, the start is dropped with it.
            QTimer::singleShot(200, grow, [grow] { grow->start(); });
            break;
        }
    }
}

void RedPacketDetail::rebuildClaims() {
    clearLayout(linkSlot_);
    detailsLink_ = nullptr;
    // No info, or a claimedBy that is not an array, gives an empty array. Then neither link nor
    // list is shown, even while expanded_ is true.
    const QJsonArray claimed =
        info_ ? info_->value(QStringLiteral("claimedBy")).toArray() : QJsonArray();
    if (!claimed.isEmpty()) {
        detailsLink_ = new ui::LinkButton(
            {{expanded_ ? QStringLiteral("收起详情") : QStringLiteral("查看领取详情"),
              QColor(255, 255, 255, 230), 500}},
            this);
        detailsLink_->setObjectName(QStringLiteral("redPacketDetailsLink"));
        connect(detailsLink_, &QAbstractButton::clicked, this, [this] {
            // Later: the link goes with the rebuild it starts.
            QMetaObject::invokeMethod(
                this, [this] { setExpanded(!expanded_); }, Qt::QueuedConnection);
        });
        linkSlot_->addWidget(detailsLink_, 0, Qt::AlignHCenter);
    }
    const bool show = expanded_ && !claimed.isEmpty();
    claims_->setVisible(show);
    if (!show) return;
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("redPacketClaimRows"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // A flag instead of an index, because entries that are not objects are skipped: a divider
    // comes before each row but the first one made, so a skipped entry leaves no stray line.
    bool first = true;
    for (const QJsonValue& v : claimed) {
        if (!v.isObject()) continue;
        const QJsonObject c = v.toObject();
        const QJsonValue nameValue = c.value(QStringLiteral("userName"));
        const QString name =
            nameValue.isString() ? nameValue.toString() : QStringLiteral("未知用户");
        const QJsonValue amountValue = c.value(QStringLiteral("amount"));
        const QString amount = amountValue.isUndefined() || amountValue.isNull()
                                   ? QStringLiteral("0")
                                   : amountText(amountValue);
        if (!first) {
            auto* divider = new QFrame(list);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,40);"));
            rows->addWidget(divider);
        }
        first = false;
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("redPacketClaimRow"));
        row->setAccessibleName(name + QStringLiteral("，") + amount + QStringLiteral(" 积分"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, scaledHeightPx(8), 0, scaledHeightPx(8));
        // A claim record names no picture: the claimer's letter avatar.
        auto* avatar = new ui::PersonAvatar(name, QString(), scaledWidthPx(36), -1, row);
        avatar->setObjectName(QStringLiteral("redPacketClaimAvatar"));
        h->addWidget(avatar);
        // Made empty, because cutting the name needs the font that plainLabel() sets. The full
        // name stays available in the tooltip and in the row's accessible name.
        QLabel* nameLabel = plainLabel(QString(), 14, 400, Qt::white, row);
        nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        nameLabel->setText(
            QFontMetricsF(nameLabel->font()).elidedText(name, Qt::ElideRight, scaledWidth(150)));
        nameLabel->setToolTip(name);
        h->addWidget(nameLabel, 1);
        QLabel* amountLabel =
            plainLabel(amount + QStringLiteral(" 积分"), 14, 600, kPacketGold, row);
        h->addWidget(amountLabel);
        rows->addWidget(row);
    }
    list->setAutoFillBackground(false);
    // setWidget() takes ownership of the list and deletes the one set before, so old rows need no
    // clearing. The list is complete by now, as its layout must be in place before this call.
    claims_->setWidget(list);
    // As tall as its rows, up to the limit; then it scrolls inside.
    claims_->setMinimumHeight(
        std::min(list->sizeHint().height(), int(scaledHeight(kMaxListHeight))));
}

// Does nothing without an id or a context widget.
void openRedPacketDetail(QWidget* context, const QString& redPacketId, bool isMe) {
    if (redPacketId.isEmpty() || !context) return;
    sync::SyncService* sync = currentWalletSync();
    // The dialog takes the session by reference, so a missing one has to be turned away before it
    // is made.
    if (!sync) return;
    auto* detail = new RedPacketDetail(redPacketId, isMe, *sync);
    [[maybe_unused]] auto shown = ui::showModalDialog(context, detail, true);
}

}  // namespace zelvora::wallet
