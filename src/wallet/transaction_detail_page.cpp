/*
 * Builds the page for one deposit or withdrawal record: a summary card with amount and status, a
 * card of facts, a tinted explanation and, when there is a transaction hash, a button that opens
 * it in a block explorer. The constructor lays everything out once from the JSON record, with the
 * status choosing both the wording and the colour shared by the pill and the explanation box. A
 * wallet notice takes the same path: its content is first reshaped into a record with the keys the
 * page reads. The explorer address comes from a process-wide prefix that can be replaced at run
 * time.
 */
#include "wallet/transaction_detail_page.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "platform/external_url.h"
#include "ui/font_scale_settings.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/glyph_button.h"
#include "ui/widgets/pill_button.h"
#include "wallet/transaction_kinds.h"
#include "wallet/wallet_widgets.h"

namespace zelvora::wallet {
namespace {

const QColor kDetailBlue(0x02, 0x72, 0xFC);

// Returned by reference, so the setter and the reader share one string; it is created on first use
// and starts empty, meaning no override.
QString& explorerOverride() {
    static QString prefix;
    return prefix;
}

// A tile with a painted glyph.
class GlyphTile : public QWidget {
public:
    GlyphTile(int code, QColor fg, QColor bg, double side, QWidget* parent)
        : QWidget(parent), code_(code), fg_(std::move(fg)), bg_(std::move(bg)) {
        setFixedSize(int(side), int(side));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(bg_);
        p.drawRoundedRect(QRectF(rect()), width() * 0.3, width() * 0.3);
        // The glyph takes 55% of the tile and is centred: a tile 56 wide gives a glyph of 30.8
        // with 12.6 left on either side.
        const double g = width() * 0.55;
        paintTransactionGlyph(p, QRectF((width() - g) / 2, (height() - g) / 2, g, g), code_, fg_);
    }

private:
    int code_;
    QColor fg_;
    QColor bg_;
};

// Draws two overlapping sheets, both sized and placed as fractions of the box width, so the box is
// expected to be square. The pen is a twelfth of the width but at least 1.2: a 16-wide box gets
// about 1.33, and boxes under 14.4 get the minimum. The painter's state is restored for the
// caller.
void paintCopyGlyph(QPainter& p, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, std::max(1.2, box.width() / 12)));
    p.setBrush(Qt::NoBrush);
    const double w = box.width();
    p.drawRoundedRect(QRectF(box.left() + w * 0.32, box.top() + w * 0.12, w * 0.5, w * 0.56), 2, 2);
    p.drawRoundedRect(QRectF(box.left() + w * 0.16, box.top() + w * 0.3, w * 0.5, w * 0.56), 2, 2);
    p.restore();
}

// A fact's name column: 90 units at the app's text scale, wider when its own
// text needs it, so a larger text step keeps the column and never clips.
class FactLabel : public QLabel {
public:
    FactLabel(const QString& text, const QColor& colour, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setFont(TextStyle{14, 400, 1.3, 0}.font());
        setLabelColour(this, colour);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        // The text scale is read on each call, not stored. If scaledWidth(90) is 90 and the text
        // scale is 1.2, the column is 108; a label whose text measures 120 gets 121 instead.
        const int column = qRound(scaledWidth(90) * FontScaleSettings::instance().value());
        return {std::max(column, fontMetrics().horizontalAdvance(text()) + 1),
                QLabel::sizeHint().height()};
    }
    // The same width as the hint, so a narrow row takes space from the value beside it and not
    // from this column.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace

// The first non-empty source wins: the override, then the environment variable, then the built-in
// address. Setting an empty override therefore brings back the other two.
QString explorerTxUrlPrefix() {
    if (!explorerOverride().isEmpty()) return explorerOverride();
    const QString env = qEnvironmentVariable("ZELVORA_EXPLORER_TX_URL");
    return env.isEmpty() ? QStringLiteral("https://tronscan.org/#/transaction/") : env;
}

void setExplorerTxUrlPrefix(const QString& prefix) {
    explorerOverride() = prefix;
}

QUrl explorerTxUrl(const QString& hash) {
    // Encoding keeps the hash a single piece of the address: "a/b" becomes "a%2Fb", and a "?" or
    // "#" in it cannot start a query or fragment.
    const QString segment = QString::fromUtf8(QUrl::toPercentEncoding(hash));
    // Strict parsing turns a malformed prefix into an invalid URL instead of a repaired one, and
    // openInExplorer() gives up on that with false.
    return QUrl(explorerTxUrlPrefix() + segment, QUrl::StrictMode);
}

bool openInExplorer(const QString& hash) {
    const QUrl url = explorerTxUrl(hash);
    if (!url.isValid()) return false;
    return openExternalUrl(url, ExternalUrlScope::web);
}

TransactionStatusLook transactionStatusLook(int status, bool withdrawal) {
    switch (status) {
        case 0:
            return {QColor(0xFF, 0xAE, 0x00),
                    withdrawal ? QStringLiteral("审核中") : QStringLiteral("处理中")};
        case 1:
            return {QColor(0x22, 0xC5, 0x5E),
                    withdrawal ? QStringLiteral("已完成") : QStringLiteral("已到账")};
        case 2:
            return {QColor(0xEF, 0x44, 0x44), QStringLiteral("失败")};
        default:
            // The colour is left invalid on purpose of the caller's choice: the page replaces it
            // with the palette's secondary text colour, which this function has no access to.
            return {QColor(), QStringLiteral("未知")};
    }
}

// Type 0 is a deposit and type 1 a withdrawal; other types have wording of their own for status 1
// and 2. Only a failed type 1 record adds "rejectReason", on a second line and only when it is a
// non-empty string.
QString transactionExplanation(const QJsonObject& record) {
    const int type = recordType(record);
    const int status = recordStatus(record);
    const bool withdrawal = type == 1;
    const bool deposit = type == 0;
    switch (status) {
        case 0:
            return withdrawal ? QStringLiteral("提现申请已提交，正在等待管理员审核。请耐心等待。")
                              : QStringLiteral("链上交易确认中，预计几分钟内到账。请耐心等待。");
        case 1:
            return withdrawal ? QStringLiteral("提现审核已通过，资产已转出。")
                   : deposit  ? QStringLiteral("充值已成功到账。")
                              : QStringLiteral("提现已成功，资产已转出。");
        case 2: {
            if (deposit) return QStringLiteral("充值交易失败，资产将原路退回。");
            if (!withdrawal) return QStringLiteral("提现失败，资金已退回到钱包余额。");
            QString text = QStringLiteral("提现申请已被驳回，资金已退回到钱包余额。");
            const QString reason = record.value(QStringLiteral("rejectReason")).toString();
            if (!reason.isEmpty()) text += QStringLiteral("\n驳回原因: ") + reason;
            return text;
        }
        default:
            return QStringLiteral("交易状态未知。");
    }
}

QString detailTimeText(qint64 createdAtMs) {
    // Zero stands for no known time, which is also what noticeTransactionRecord() stores when a
    // notice has none; without this check the page would show a date in 1970.
    if (createdAtMs == 0) return QStringLiteral("—");
    return QDateTime::fromMSecsSinceEpoch(createdAtMs)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The base class is initialised first, so the title can still read `record` before it is moved
// into the member. From there on the body must read record_, as the parameter has been emptied.
TransactionDetailPage::TransactionDetailPage(QJsonObject record, QWidget* parent)
    : WalletPage(recordType(record) == 0 ? QStringLiteral("充值详情") : QStringLiteral("提现详情"),
                 parent),
      record_(std::move(record)) {
    setObjectName(QStringLiteral("transactionDetailPage"));
    const AppPalette palette = paletteOf(this);
    const bool deposit = recordType(record_) == 0;
    const bool withdrawal = recordType(record_) == 1;
    const TransactionStatusLook look = transactionStatusLook(recordStatus(record_), withdrawal);
    const QColor statusColour = look.colour.isValid() ? look.colour : palette.textSecondary();
    const QString amount = recordAmount(record_) + QStringLiteral(" 积分");

    // Summary.
    auto* summary = new WalletCard(columnWidget());
    auto* s = new QVBoxLayout(summary);
    s->setContentsMargins(scaledWidthPx(20), scaledHeightPx(24), scaledWidthPx(20),
                          scaledHeightPx(24));
    s->setSpacing(scaledHeightPx(10));
    QColor tileFill = kDetailBlue;
    tileFill.setAlphaF(0.1);
    s->addWidget(new GlyphTile(deposit ? 0 : 1, kDetailBlue, tileFill, scaledWidth(56), summary), 0,
                 Qt::AlignHCenter);
    QLabel* amountLabel = walletLabel(amount, 28, 700, palette.textPrimary(), summary);
    amountLabel->setObjectName(QStringLiteral("detailAmount"));
    s->addWidget(amountLabel, 0, Qt::AlignHCenter);
    QLabel* pill = walletLabel(look.label, 13, 600, statusColour, summary);
    pill->setObjectName(QStringLiteral("detailStatus"));
    // The pill's background is the status colour at 10% opacity. HexArgb is needed when it is
    // written into the style sheet, because the default name() drops the alpha and would give a
    // solid fill.
    QColor pillFill = statusColour;
    pillFill.setAlphaF(0.1);
    pill->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 3px 12px; }")
            .arg(pillFill.name(QColor::HexArgb)));
    s->addWidget(pill, 0, Qt::AlignHCenter);
    column()->addWidget(summary);

    // Facts.
    auto* facts = new WalletCard(columnWidget());
    facts->setObjectName(QStringLiteral("detailFacts"));
    auto* f = new QVBoxLayout(facts);
    f->setContentsMargins(scaledWidthPx(16), scaledHeightPx(4), scaledWidthPx(16),
                          scaledHeightPx(4));
    f->setSpacing(0);
    bool firstRow = true;
    // Adds one row, preceded by a divider unless it is the first, so leaving out the optional hash
    // or address rows never leaves a stray line. The lambda captures locals by reference and must
    // be called only inside this constructor.
    auto addFact = [&](const QString& label, const QString& value, bool copyable) {
        if (!firstRow) {
            auto* divider = new QFrame(facts);
            divider->setObjectName(QStringLiteral("detailDivider"));
            divider->setFixedHeight(1);
            divider->setStyleSheet(
                QStringLiteral("background: %1;").arg(palette.divider().name(QColor::HexArgb)));
            f->addWidget(divider);
        }
        firstRow = false;
        auto* row = new QWidget(facts);
        row->setObjectName(QStringLiteral("detailFact"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, scaledHeightPx(12), 0, scaledHeightPx(12));
        auto* l = new FactLabel(label, palette.textSecondary(), row);
        l->setObjectName(QStringLiteral("detailFactLabel"));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        h->addWidget(l);
        QLabel* v = walletLabel(value, 14, 500, palette.textPrimary(), row);
        v->setObjectName(QStringLiteral("detailFactValue"));
        v->setWordWrap(true);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (copyable) {
            QFont mono = v->font();
            mono.setFamily(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            v->setFont(mono);
            // A long hash or address breaks anywhere (the copy takes the value itself).
            QString breakable;
            // A zero-width space after each character gives the line wrap a place to break: "T9x"
            // becomes six code units but looks the same. None goes after a high surrogate, since
            // that would split the pair and spoil the character.
            for (const QChar c : value) {
                breakable += c;
                if (!c.isHighSurrogate()) breakable += QChar(0x200B);
            }
            v->setText(breakable);
            // Selecting by mouse would pick up the invisible spaces, so copyable values are taken
            // through the button instead.
            v->setTextInteractionFlags(Qt::NoTextInteraction);
        }
        // Lets the layout squeeze the value below its natural width, so that it wraps instead of
        // widening the page.
        v->setMinimumWidth(1);
        v->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        h->addWidget(v, 1);
        if (copyable) {
            auto* copy = new ui::GlyphButton(paintCopyGlyph, QStringLiteral("复制") + label,
                                             scaledWidth(16), row);
            copy->setObjectName(QStringLiteral("detailCopy"));
            copy->setColour(kDetailBlue);
            copy->setFocusPolicy(Qt::StrongFocus);
            // Label and value are captured by copy because the click comes long after addFact has
            // returned. The clipboard gets the original value, without the added break points.
            connect(copy, &QAbstractButton::clicked, this, [this, label, value] {
                QApplication::clipboard()->setText(value);
                showToast(this, label + QStringLiteral(" 已复制"), ui::AppToastType::info, 2000);
            });
            h->addWidget(copy, 0, Qt::AlignTop);
        }
        row->setAccessibleName(label + QStringLiteral("：") + value);
        f->addWidget(row);
    };
    addFact(QStringLiteral("交易类型"), deposit ? QStringLiteral("充值") : QStringLiteral("提现"),
            false);
    addFact(QStringLiteral("发起时间"), detailTimeText(recordCreatedAt(record_)), false);
    addFact(QStringLiteral("金额"), amount, false);
    const QString hash = record_.value(QStringLiteral("txHash")).toString();
    const QString address = record_.value(QStringLiteral("address")).toString();
    if (!hash.isEmpty()) addFact(QStringLiteral("交易 Hash"), hash, true);
    if (!address.isEmpty())
        addFact(deposit ? QStringLiteral("充值地址") : QStringLiteral("提现地址"), address, true);
    column()->addWidget(facts);

    // Explanation.
    auto* explain = new QLabel(transactionExplanation(record_), columnWidget());
    explain->setObjectName(QStringLiteral("detailExplanation"));
    // The text may hold a reject reason from the record, which must appear as typed and not be
    // read as rich text.
    explain->setTextFormat(Qt::PlainText);
    explain->setWordWrap(true);
    // Fill and border are the status colour at 6% and 15% opacity, again written with their alpha,
    // while the text uses the same colour opaque.
    QColor boxFill = statusColour;
    boxFill.setAlphaF(0.06);
    QColor boxBorder = statusColour;
    boxBorder.setAlphaF(0.15);
    explain->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: %3px; "
                       "padding: 14px; color: %4; }")
            .arg(boxFill.name(QColor::HexArgb), boxBorder.name(QColor::HexArgb))
            .arg(int(scaledRadius(16)))
            .arg(statusColour.name()));
    column()->addWidget(explain);

    // Without a hash there is nothing to look up, so the button is left out, like the hash row
    // above.
    if (!hash.isEmpty()) {
        auto* explorer = new ui::PillButton(QStringLiteral("在区块链浏览器中查看"), columnWidget());
        explorer->setObjectName(QStringLiteral("detailExplorer"));
        connect(explorer, &QAbstractButton::clicked, this, [hash] { openInExplorer(hash); });
        column()->addWidget(explorer);
    }
    column()->addStretch();
}

// Content that is not a JSON object yields an empty one, leaving a record with just type, amount,
// status 1 and time 0. For kind 0, an empty amount and content holding txHash "ab" and time 1000,
// the result is type 0, amount "0", status 1, txHash "ab" and createdAt 1000. Any other kind
// becomes type 1.
QJsonObject noticeTransactionRecord(const QString& content, int kind, const QString& amount) {
    const QJsonObject c = QJsonDocument::fromJson(content.toUtf8()).object();
    QJsonObject record{{QStringLiteral("type"), kind == 0 ? 0 : 1},
                       {QStringLiteral("amount"), amount.isEmpty() ? QStringLiteral("0") : amount},
                       {QStringLiteral("status"), 1}};
    if (c.contains(QStringLiteral("txHash")))
        record.insert(QStringLiteral("txHash"), c.value(QStringLiteral("txHash")));
    if (c.contains(QStringLiteral("address")))
        record.insert(QStringLiteral("address"), c.value(QStringLiteral("address")));
    const QJsonValue time = c.value(QStringLiteral("time"));
    // A time sent as a string is not converted; it becomes 0, and the page then shows a dash.
    record.insert(QStringLiteral("createdAt"), time.isDouble() ? time : QJsonValue(0));
    return record;
}

void openNoticeTransaction(QWidget* context, const QString& content, int kind,
                           const QString& amount) {
    // Checked before the page is created, so a null context allocates nothing.
    if (!context) return;
    presentOrPush(context,
                  new TransactionDetailPage(noticeTransactionRecord(content, kind, amount)));
}

}  // namespace zelvora::wallet
