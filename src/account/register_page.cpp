/*
 * Builds the registration form and takes it from typing to the server's answer. Edits to the
 * checked fields run validate(), which stores the messages and the submit flag; the eye buttons
 * and the agreement row change their own flags. These paths end in refresh(), which copies the
 * stored state into the widgets. The button, Enter in the last field and the agreement row meet in
 * submitIfAllowed(), which guards submitRegistration(). A success shows a line and closes the page
 * after a delay, while a failure leaves the input in place for another try.
 */
#include "account/register_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "account/account_api.h"
#include "account/agreement_check_row.h"
#include "account/auth_form.h"
#include "account/auth_page_frame.h"
#include "account/login_page.h"
#include "account/register_form.h"
#include "platform/clock.h"
#include "ui/accessibility.h"
#include "ui/navigator.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/link_button.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/tick_box.h"

namespace zelvora {
namespace {

// A 16-pixel round status mark: "!" for a failure, a tick for success. It
// repeats what the line's text says, so a screen reader skips it.
class StatusMark : public QWidget {
public:
    StatusMark(bool ok, QWidget* parent) : QWidget(parent), ok_(ok) {
        ui::setDecorative(this);
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The mark is drawn on a 32-unit grid and scaled to the widget, so it follows the size set
        // by the form's metrics.
        p.scale(width() / 32.0, height() / 32.0);
        const QColor c = ok_ ? AppPalette::successGreen() : AppPalette::dangerRed();
        // 3 units are 1.5 pixels at size 16. The circle starts at 2 and half the pen reaches out
        // to 0.5, so the stroke is not cut off at the edge.
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawEllipse(QRectF(2, 2, 28, 28));
        if (ok_) {
            p.drawPolyline(QPolygonF({QPointF(9, 16), QPointF(14, 21), QPointF(23, 11)}));
        } else {
            p.drawLine(16, 8, 16, 19);
            p.drawPoint(16, 24);
        }
    }

private:
    bool ok_;
};

// The failure or success line under the form: gap 16, the mark, gap 6, the text.
QWidget* statusRow(bool ok, QLabel* text, AuthForm* form) {
    auto* row = new QWidget(form);
    auto* h = new QHBoxLayout(row);
    h->setSpacing(6);
    auto* mark = new StatusMark(ok, row);
    h->addWidget(mark, 0, Qt::AlignTop);
    text->setParent(row);
    // refresh() shows and hides only the row, so the label inside has to stay shown.
    text->show();
    h->addWidget(text, 1);
    row->hide();
    form->addRow(row);
    // The raw pointers stay valid as long as the form, because the row that owns these objects is
    // its child.
    form->onMetrics([h, mark, text](const AuthMetrics& m) {
        h->setContentsMargins(0, m.gap(16), 0, 0);
        h->setSpacing(m.width(6));
        mark->setFixedSize(m.width(16), m.width(16));
        text->setFont(m.font(textStyle26()));
    });
    return row;
}

// The label has no parent yet; statusRow() puts it into its row, which then owns it.
QLabel* lineLabel(const QColor& color) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);  // may be the server's text
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
    return l;
}

}  // namespace

// Rows appear in the order they are added to the form, so each message line must be added right
// after its field. The signals are connected once all widgets exist, and the closing refresh()
// brings the widgets in line with the initial state.
RegisterPage::RegisterPage(SessionServices& services, QWidget* parent)
    : QWidget(parent),
      s_(services),
      frame_(new AuthPageFrame(QStringLiteral("欢迎注册"), true, this)) {
    setObjectName(QStringLiteral("RegisterPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame_);
    const QColor accent = AppPalette::primaryBlue();
    const QColor red = AppPalette::dangerRed();

    auto* form = new AuthForm(QStringLiteral("注册"));
    username_ = new ui::LoginTextField(QStringLiteral("3-20位字母/数字/下划线"), 20, false, form);
    displayName_ = new ui::LoginTextField(QStringLiteral("请输入昵称"), 30, false, form);
    password_ = new ui::LoginTextField(QStringLiteral("至少6位密码"), 50, true, form);
    confirm_ = new ui::LoginTextField(QStringLiteral("请再次输入密码"), 50, true, form);
    invite_ = new ui::LoginTextField(QStringLiteral("请输入邀请码"), 50, false, form);
    form->addField(QStringLiteral("账号"), username_);
    usernameError_ = form->addMessage(6, false, textStyle22(), red);
    form->addGap(20);
    form->addField(QStringLiteral("昵称（可选）"), displayName_);
    form->addGap(20);
    form->addField(QStringLiteral("密码"), password_);
    passwordError_ = form->addMessage(6, false, textStyle22(), red);
    form->addGap(20);
    form->addField(QStringLiteral("确认密码"), confirm_);
    confirmError_ = form->addMessage(6, false, textStyle22(), red);
    form->addGap(20);
    form->addField(QStringLiteral("邀请码"), invite_);

    failure_ = lineLabel(red);
    success_ = lineLabel(AppPalette::successGreen());
    failureRow_ = statusRow(false, failure_, form);
    successRow_ = statusRow(true, success_, form);
    form->addGap(24);
    agreement_ = new AgreementCheckRow(form);
    form->addRow(agreement_);
    form->onMetrics([this](const AuthMetrics& m) { agreement_->applyMetrics(m); });
    form->addGap(24);
    button_ = new ui::PillButton(QStringLiteral("注册"), form);
    form->addRow(button_);
    form->onMetrics([this](const AuthMetrics& m) {
        button_->setFixedHeight(m.height(44));
        button_->setFont(TextStyle{16, 500, 1.3, 0}.font());
    });
    form->addGap(16);
    loginLink_ = form->addLink({{QStringLiteral("已有账号？"), paletteOf(this).textSecondary()},
                                {QStringLiteral("登录"), accent}},
                               Qt::AlignHCenter);
    frame_->setForm(form);

    // The nickname is left out because no rule depends on it. The password is checked together
    // with its confirmation, so editing either one updates the mismatch message.
    for (ui::LoginTextField* f : {username_, password_, confirm_, invite_})
        connect(f, &ui::LoginTextField::textChanged, this, &RegisterPage::validate);
    // Enter moves to the next field, and in the last one it tries to submit.
    connect(username_, &ui::LoginTextField::submitted, this, [this] { displayName_->setFocus(); });
    connect(displayName_, &ui::LoginTextField::submitted, this, [this] { password_->setFocus(); });
    connect(password_, &ui::LoginTextField::submitted, this, [this] { confirm_->setFocus(); });
    connect(confirm_, &ui::LoginTextField::submitted, this, [this] { invite_->setFocus(); });
    connect(invite_, &ui::LoginTextField::submitted, this, &RegisterPage::submitIfAllowed);
    connect(password_, &ui::LoginTextField::eyeToggled, this, [this] {
        obscurePassword_ = !obscurePassword_;
        refresh();
    });
    connect(confirm_, &ui::LoginTextField::eyeToggled, this, [this] {
        obscureConfirm_ = !obscureConfirm_;
        refresh();
    });
    connect(agreement_, &AgreementCheckRow::changed, this, [this](bool agreed) {
        agreed_ = agreed;
        refresh();
    });
    connect(agreement_, &AgreementCheckRow::submitRequested, this, &RegisterPage::submitIfAllowed);
    connect(button_, &ui::PillButton::clicked, this, &RegisterPage::submitIfAllowed);
    connect(loginLink_, &ui::LinkButton::clicked, this, &RegisterPage::close);
    connect(frame_, &AuthPageFrame::backRequested, this, &RegisterPage::close);

    QList<QWidget*> chain{frame_->backButton(),
                          username_->lineEdit(),
                          displayName_->lineEdit(),
                          password_->lineEdit(),
                          password_->eyeButton(),
                          confirm_->lineEdit(),
                          confirm_->eyeButton(),
                          invite_->lineEdit(),
                          agreement_->tickBox(),
                          agreement_->termsLink(),
                          agreement_->privacyLink(),
                          button_,
                          loginLink_};
    // Links each widget to the one before it, going forward through the list. Qt orders widgets
    // only within one window, so this comes after the frame has been given the form.
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
    refresh();
}

// The button's enabled state does not cover Enter in a field, so the same three conditions are
// checked here. The returned task is dropped: a QCoro task starts at once and runs on without its
// handle.
void RegisterPage::submitIfAllowed() {
    if (!loading_ && agreed_ && canSubmit_) submitRegistration();
}

// Replaces the field messages on every edit but leaves errorText_ alone, so a failure reported by
// the server stays visible until the next attempt.
void RegisterPage::validate() {
    const RegisterValidation v = validateRegisterForm(username_->text(), password_->text(),
                                                      confirm_->text(), invite_->text());
    usernameErrorText_ = v.usernameError;
    passwordErrorText_ = v.passwordError;
    confirmErrorText_ = v.confirmError;
    canSubmit_ = v.canSubmit;
    refresh();
}

// The one place that writes state into the widgets. Code that changes a flag or a message calls it
// afterwards, and calling it again without a change neither announces nor rearranges anything.
void RegisterPage::refresh() {
    password_->setObscured(obscurePassword_);
    confirm_->setObscured(obscureConfirm_);
    bool linesChanged = false;
    auto show = [&](QLabel* label, const std::optional<QString>& text, QWidget* row = nullptr) {
        QWidget* line = row ? row : label;
        // isHidden() tells whether the line itself was hidden; isVisible() would also be false
        // while the page is not on screen yet.
        const bool appears = text.has_value() && line->isHidden();
        // True when the line must flip: hidden with a text to show, or shown without one.
        linesChanged |= line->isHidden() == text.has_value();
        label->setText(text.value_or(QString()));
        line->setVisible(text.has_value());
        // A reader hears a message the moment it appears.
        if (appears) ui::announceAlert(label);
    };
    show(usernameError_, usernameErrorText_);
    show(passwordError_, passwordErrorText_);
    show(confirmError_, confirmErrorText_);
    show(failure_, errorText_, failureRow_);
    show(success_, successText_, successRow_);
    agreement_->setAgreed(agreed_);
    button_->setLoading(loading_);
    button_->setEnabled(!loading_ && agreed_ && canSubmit_);
    // A line that came or went changes what fits the window.
    if (linesChanged) frame_->arrange();
}

QCoro::Task<void> RegisterPage::submitRegistration() {
    // canSubmit_ already requires equal passwords, so this matters to a call that does not come
    // through submitIfAllowed().
    if (password_->text() != confirm_->text()) {
        confirmErrorText_ = QStringLiteral("两次输入的密码不一致");
        refresh();
        co_return;
    }
    // The page can be destroyed while the request is pending, so no member may be touched after
    // the await before this pointer is checked.
    QPointer<RegisterPage> self(this);
    // Set before the first await, so a second Enter or click is turned away by submitIfAllowed()
    // while the request runs.
    loading_ = true;
    errorText_.reset();
    successText_.reset();
    refresh();
    // Built before the await, so edits made during the request do not change what is sent.
    const QJsonObject body = registerRequestBody(
        {username_->text(), displayName_->text(), password_->text(), invite_->text()},
        registrationAccessCode());
    AccountApi accountApi(s_.api, &s_.device);
    ApiResult result = co_await accountApi.registerAccount(body);
    if (!self) co_return;
    loading_ = false;
    if (!result.success) {
        // The server's own message is preferred; the general text fills in when it sent none.
        errorText_ = result.message.isEmpty() ? QStringLiteral("注册失败") : result.message;
        refresh();
        co_return;
    }
    successText_ = QStringLiteral("注册成功，请返回登录。");
    refresh();
    // The delay leaves time to read the success line. With the page as context object, the timer
    // does nothing if the page is destroyed first.
    QTimer::singleShot(Clock::current().delayMs(kCloseDelayMs), this, &RegisterPage::close);
}

void RegisterPage::close() {
    Q_EMIT closed();
    // Pops only while this page is on top. If the user has already gone back when the timer fires,
    // a pop without this check would remove the page below.
    if (auto* nav = Navigator::of(this); nav && nav->top() == this) nav->pop();
}

}  // namespace zelvora
