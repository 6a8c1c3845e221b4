/*
 * Takes six-digit entries, from keypad or keyboard, and walks them through one of two flows:
 * setting a payment password or changing one. Every digit goes through enterDigit(), and the sixth
 * hands the entry to submitPaymentPassword(), which either keeps it for comparison or starts a
 * request coroutine. change_ picks the flow; firstEntry_ and step_ hold how far it has come.
 * Widgets hold no state of their own: methods change the fields, then refresh() copies them to the
 * screen and emits stateChanged(). While loading_ is set, digits and deletions are ignored.
 */
#include "wallet/payment_password_page.h"

#include <QCoroTask>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "wallet/wallet_api.h"
#include "wallet/wallet_widgets.h"

namespace zelvora::wallet {
namespace {

const QString kSetTitle = QStringLiteral("设置支付密码");
const QString kConfirmTitle = QStringLiteral("确认支付密码");
const QString kOldTitle = QStringLiteral("输入旧密码");
const QString kNewTitle = QStringLiteral("输入新密码");
const QString kConfirmNewTitle = QStringLiteral("确认新密码");
const QString kMismatch = QStringLiteral("两次密码不一致，请重新设置");

// A missing "message" reads as undefined, so absent, non-text and empty messages all end in the
// fallback and the toast has something to say.
QString answerMessage(const QJsonObject& answer, const QString& fallback) {
    const QJsonValue m = answer.value(QStringLiteral("message"));
    return m.isString() && !m.toString().isEmpty() ? m.toString() : fallback;
}

// The six boxes: a dot and a thicker accent border for each digit entered.
class PasswordBoxes : public QWidget {
public:
    explicit PasswordBoxes(QWidget* parent) : QWidget(parent) {
        setFixedHeight(scaledWidthPx(50));
        // Six boxes of 50 and five gaps of 8 make 340 units before scaling.
        setMinimumWidth(scaledWidthPx(6 * 50 + 5 * 8));
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QStringLiteral("已输入 0 位"));
    }
    // The accessible name carries the number of digits only, so a screen reader can follow
    // progress without learning the entry.
    void setCount(int n) {
        count_ = n;
        setAccessibleName(QStringLiteral("已输入 %1 位").arg(n));
        update();
    }
    [[nodiscard]] int count() const { return count_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = paletteOf(this);
        const double gap = scaledWidth(8);
        // The boxes stay square: the side is limited by the height or by a sixth of the width left
        // after the gaps, whichever is smaller. With a height of 50, a width of 340 and gaps of 8,
        // that is min(48, 50) = 48; the row is then 328 wide and starts at 6, centred.
        const double side = std::min<double>(height() - 2, (width() - 5 * gap) / 6);
        const double left = (width() - (6 * side + 5 * gap)) / 2;
        for (int i = 0; i < PaymentPasswordPage::kLength; ++i) {
            const QRectF box(left + i * (side + gap), (height() - side) / 2, side, side);
            const bool filled = count_ > i;
            p.setPen(QPen(filled ? AppPalette::primaryBlue() : palette.outline(), filled ? 2 : 1));
            p.setBrush(palette.card());
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
            if (filled) {
                p.setPen(Qt::NoPen);
                p.setBrush(palette.textPrimary());
                p.drawEllipse(box.center(), side * 0.12, side * 0.12);
            }
        }
    }

private:
    int count_ = 0;
};

}  // namespace

// The flag is read once, here: it chooses the first title and, through change_, the flow for the
// page's whole life. step_ starts at 0, which only the change flow uses.
PaymentPasswordPage::PaymentPasswordPage(bool hasPaymentPassword, ApiClient& api, QWidget* parent)
    : WalletPage(hasPaymentPassword ? kOldTitle : kSetTitle, parent),
      change_(hasPaymentPassword),
      api_(std::make_unique<WalletApi>(api)) {
    setObjectName(QStringLiteral("paymentPasswordPage"));
    setFocusPolicy(Qt::StrongFocus);
    auto* boxes = new PasswordBoxes(columnWidget());
    boxes->setObjectName(QStringLiteral("passwordBoxes"));
    boxes_ = boxes;
    // The step's title again over the boxes: what to type now.
    instruction_ = walletLabel(title(), 18, 500, paletteOf(this).textPrimary(), columnWidget());
    instruction_->setObjectName(QStringLiteral("passwordInstruction"));
    instruction_->setAlignment(Qt::AlignHCenter);
    column()->addSpacing(scaledHeightPx(24));
    column()->addWidget(instruction_);
    column()->addSpacing(scaledHeightPx(8));
    column()->addWidget(boxes_);
    spinner_ = new BusySpinner(scaledWidth(24), AppPalette::primaryBlue(), columnWidget());
    spinner_->setObjectName(QStringLiteral("passwordSpinner"));
    spinner_->hide();
    column()->addWidget(spinner_, 0, Qt::AlignHCenter);
    column()->addStretch();

    auto* pad = new QWidget(columnWidget());
    pad->setObjectName(QStringLiteral("passwordKeypad"));
    // Rounded keys on the page's ground, as the kit's buttons are.
    const AppPalette keyPalette(false);
    pad->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;"
                                      "border-radius:12px;}"
                                      "QPushButton:pressed{background:%4;}"
                                      "QPushButton:focus{border:2px solid %5;}")
                           .arg(keyPalette.card().name(), keyPalette.textPrimary().name(),
                                keyPalette.outline().name(), keyPalette.fill().name(),
                                AppPalette::primaryBlue().name()));
    auto* grid = new QGridLayout(pad);
    grid->setSpacing(scaledWidthPx(8));
    const QStringList labels{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                             QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                             QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                             QString(),           QStringLiteral("0"), QStringLiteral("⌫")};
    TextStyle keyStyle;
    keyStyle.size = 22;
    keyStyle.weight = 500;
    for (int i = 0; i < labels.size(); ++i) {
        // The empty label keeps its index, so the bottom left cell stays blank and "0" (index 10)
        // lands in row 3, column 1, under the "8".
        if (labels[i].isEmpty()) continue;
        auto* key = new QPushButton(labels[i], pad);
        key->setFont(keyStyle.font());
        key->setMinimumHeight(scaledHeightPx(52));
        key->setFocusPolicy(Qt::StrongFocus);
        const bool isDelete = i == labels.size() - 1;
        key->setObjectName(isDelete ? QStringLiteral("keyDelete")
                                    : QStringLiteral("key") + labels[i]);
        key->setAccessibleName(isDelete ? QStringLiteral("删除") : labels[i]);
        // Without this, Enter could press a digit key if the page sits in a dialog, where push
        // buttons are auto-default.
        key->setAutoDefault(false);
        if (isDelete)
            connect(key, &QPushButton::clicked, this, [this] { deleteDigit(); });
        else
            connect(key, &QPushButton::clicked, this, [this, d = labels[i]] { enterDigit(d); });
        grid->addWidget(key, i / 3, i % 3);
        keys_.append(key);
    }
    column()->addWidget(pad);
    // Must come last: refresh() uses the boxes, the instruction, the spinner and the keys created
    // above.
    refresh();
}

// Defined here, where WalletApi is a complete type; the header only declares it, and the
// unique_ptr needs its destructor.
PaymentPasswordPage::~PaymentPasswordPage() {
    clearDigits();
    firstEntry_.reset();
    oldPassword_.reset();
}

void PaymentPasswordPage::showEvent(QShowEvent* e) {
    WalletPage::showEvent(e);
    // Typing goes to the boxes at once, wherever the focus was before.
    const QWidget* focus = window()->focusWidget();
    // A focus already on one of the page's children is left there, so showing the page again does
    // not take it from a keypad key.
    if (!focus || !isAncestorOf(focus)) setFocus(Qt::OtherFocusReason);
}

// The size test guards the look at text[0], since keys such as Shift give no text. Only ASCII 0 to
// 9 count; all other keys go to the base page.
void PaymentPasswordPage::keyPressEvent(QKeyEvent* e) {
    const QString text = e->text();
    if (e->key() == Qt::Key_Backspace) {
        deleteDigit();
        return;
    }
    if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) {
        enterDigit(text);
        return;
    }
    WalletPage::keyPressEvent(e);
}

void PaymentPasswordPage::enterDigit(const QString& digit) {
    // Nothing is typed over a request in flight.
    if (loading_ || digits_.size() >= kLength) return;
    digits_.append(digit);
    // Refreshed before submitting, so listeners of stateChanged() see the count of six before the
    // entry is consumed.
    refresh();
    if (digits_.size() == kLength) submitPaymentPassword();
}

void PaymentPasswordPage::deleteDigit() {
    if (loading_ || digits_.isEmpty()) return;
    digits_.removeLast();
    refresh();
}

// Does not refresh: callers that stay on the page set title and step first and refresh once
// afterwards.
void PaymentPasswordPage::clearDigits() {
    for (QString& d : digits_) d.fill(QLatin1Char('0'));
    digits_.clear();
}

// The flag is set before refresh(), so a listener asking loading() during the signal gets the new
// value.
void PaymentPasswordPage::setLoading(bool loading) {
    loading_ = loading;
    refresh();
}

void PaymentPasswordPage::refresh() {
    // The cast relies on the constructor having stored a PasswordBoxes here; the class is local to
    // this source, so the field can only be a QWidget.
    static_cast<PasswordBoxes*>(boxes_)->setCount(int(digits_.size()));
    instruction_->setText(title());
    spinner_->setVisible(loading_);
    for (QAbstractButton* key : keys_) key->setEnabled(!loading_);
    Q_EMIT stateChanged();
}

// Without firstEntry_ the next six digits count as a first entry again.
void PaymentPasswordPage::resetSetFlow() {
    clearDigits();
    firstEntry_.reset();
    setTitle(kSetTitle);
    refresh();
}

// Serves both a mismatch and a refused change. step_ must go back to 1 along with the cleared
// entry, or the next digits would be compared with nothing.
void PaymentPasswordPage::backToNewPassword() {
    clearDigits();
    firstEntry_.reset();
    step_ = 1;
    setTitle(kNewTitle);
    refresh();
}

// In the set flow, 123456 is stored first; a second 123456 is submitted, while 123457 starts over.
// In the change flow step_ 0 is the old password, 1 the new one and 2 its repetition. The entry is
// joined before any branch clears the digits.
void PaymentPasswordPage::submitPaymentPassword() {
    const QString entry = digits_.join(QString());
    if (!change_) {
        if (!firstEntry_) {
            firstEntry_ = entry;
            clearDigits();
            setTitle(kConfirmTitle);
            refresh();
            return;
        }
        if (entry == *firstEntry_) {
            submitSet(entry);
            return;
        }
        resetSetFlow();
        showToast(this, kMismatch, ui::AppToastType::error);
        return;
    }
    switch (step_) {
        case 0:
            verifyOld(entry);
            return;
        case 1:
            firstEntry_ = entry;
            clearDigits();
            step_ = 2;
            setTitle(kConfirmNewTitle);
            refresh();
            return;
        default:
            if (firstEntry_ && entry == *firstEntry_) {
                submitChange(entry);
                return;
            }
            backToNewPassword();
            showToast(this, kMismatch, ui::AppToastType::error);
            return;
    }
}

// The entry is taken by value because the coroutine outlives the caller's local string. The page
// may be deleted during the request, so after the wait no member is touched until the QPointer has
// been checked; the entry itself lives in the coroutine's own frame.
QCoro::Task<void> PaymentPasswordPage::submitSet(QString entry) {
    QPointer<PaymentPasswordPage> self(this);
    setLoading(true);
    const QJsonObject answer = co_await api_->setPaymentPassword(entry);
    entry.fill(QLatin1Char('0'));
    if (!self) co_return;
    setLoading(false);
    if (answerSucceeded(answer)) {
        clearDigits();
        showToast(this, QStringLiteral("支付密码设置成功"), ui::AppToastType::success);
        // Closing comes last, after everything that still needs the page.
        closePage(this);
        co_return;
    }
    resetSetFlow();
    showToast(this, answerMessage(answer, QStringLiteral("设置失败")), ui::AppToastType::error);
}

// The digits go whatever the answer is. Success keeps the entry for submitChange() and moves to
// step 1; failure leaves step_ at 0, so the old password is asked for again.
QCoro::Task<void> PaymentPasswordPage::verifyOld(QString entry) {
    QPointer<PaymentPasswordPage> self(this);
    setLoading(true);
    const QJsonObject answer = co_await api_->verifyPaymentPassword(entry);
    if (!self) co_return;
    setLoading(false);
    clearDigits();
    if (answerSucceeded(answer)) {
        oldPassword_ = entry;
        step_ = 1;
        setTitle(kNewTitle);
        refresh();
        co_return;
    }
    entry.fill(QLatin1Char('0'));
    refresh();
    showToast(this, answerMessage(answer, QStringLiteral("旧密码错误")), ui::AppToastType::error);
}

// Reached only from step 2, after verifyOld() has filled oldPassword_, which goes along with the
// new password in the request.
QCoro::Task<void> PaymentPasswordPage::submitChange(QString entry) {
    QPointer<PaymentPasswordPage> self(this);
    setLoading(true);
    const QJsonObject answer = co_await api_->setPaymentPassword(entry, oldPassword_);
    entry.fill(QLatin1Char('0'));
    if (!self) co_return;
    setLoading(false);
    if (answerSucceeded(answer)) {
        clearDigits();
        showToast(this, QStringLiteral("支付密码修改成功"), ui::AppToastType::success);
        closePage(this);
        co_return;
    }
    // The verified old password is kept: only the new one is typed again.
    backToNewPassword();
    showToast(this, answerMessage(answer, QStringLiteral("设置失败")), ui::AppToastType::error);
}

}  // namespace zelvora::wallet
