#include "account/register_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "account/account_api.h"
#include "account/agreement_check_row.h"
#include "account/auth_form_parts.h"
#include "account/auth_page_frame.h"
#include "account/login_page.h"
#include "account/register_form.h"
#include "platform/clock.h"
#include "ui/navigator.h"
#include "ui/tokens.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"

namespace zelvora {
namespace {

QLabel* messageLabel(QWidget* parent, const QColor& color, const TextStyle& style) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);  // may be the server's text
    l->setWordWrap(true);
    l->setFont(style.font());
    l->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
    l->hide();
    return l;
}

// A 16-pixel round status mark: "!" for a failure, a tick for success.
QLabel* statusIcon(bool ok, QWidget* parent) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = ok ? AppPalette::successGreen() : AppPalette::dangerRed();
    p.setPen(QPen(c, 3));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    if (ok) {
        p.drawPolyline(QPolygonF({QPointF(9, 16), QPointF(14, 21), QPointF(23, 11)}));
    } else {
        p.drawLine(16, 8, 16, 19);
        p.drawPoint(16, 24);
    }
    p.end();
    auto* l = new QLabel(parent);
    pm.setDevicePixelRatio(2);
    l->setPixmap(pm);
    l->setFixedSize(16, 16);
    return l;
}

QWidget* statusRow(bool ok, QLabel* text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 16, 0, 0);
    h->setSpacing(6);
    h->addWidget(statusIcon(ok, row), 0, Qt::AlignTop);
    text->setParent(row);
    text->show();
    h->addWidget(text, 1);
    row->hide();
    return row;
}

}  // namespace

RegisterPage::RegisterPage(SessionServices& services, QWidget* parent)
    : QWidget(parent),
      s_(services),
      frame_(new AuthPageFrame(QStringLiteral("欢迎注册"), true, this)) {
    setObjectName(QStringLiteral("RegisterPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame_);
    const QString accent = AppPalette::primaryBlue().name();
    const QColor red = AppPalette::dangerRed();

    QVBoxLayout* col = nullptr;
    QWidget* form = makeAuthForm(QStringLiteral("注册"), &col);

    auto addField = [&](const QString& label, ui::LoginTextField* field, QLabel* error, bool last) {
        col->addWidget(fieldLabel(label, form));
        col->addWidget(fixedGap(8, form));
        col->addWidget(field);
        if (error) {
            error->setContentsMargins(0, 6, 0, 0);
            col->addWidget(error);
        }
        if (!last) col->addWidget(fixedGap(20, form));
    };
    username_ = new ui::LoginTextField(QStringLiteral("3-20位字母/数字/下划线"), 20, false, form);
    displayName_ = new ui::LoginTextField(QStringLiteral("请输入昵称"), 30, false, form);
    password_ = new ui::LoginTextField(QStringLiteral("至少6位密码"), 50, true, form);
    confirm_ = new ui::LoginTextField(QStringLiteral("请再次输入密码"), 50, true, form);
    invite_ = new ui::LoginTextField(QStringLiteral("请输入邀请码"), 50, false, form);
    usernameError_ = messageLabel(form, red, textStyle22());
    passwordError_ = messageLabel(form, red, textStyle22());
    confirmError_ = messageLabel(form, red, textStyle22());
    addField(QStringLiteral("账号"), username_, usernameError_, false);
    addField(QStringLiteral("昵称（可选）"), displayName_, nullptr, false);
    addField(QStringLiteral("密码"), password_, passwordError_, false);
    addField(QStringLiteral("确认密码"), confirm_, confirmError_, false);
    addField(QStringLiteral("邀请码"), invite_, nullptr, true);

    failure_ = messageLabel(form, red, textStyle26());
    success_ = messageLabel(form, AppPalette::successGreen(), textStyle26());
    failureRow_ = statusRow(false, failure_, form);
    successRow_ = statusRow(true, success_, form);
    col->addWidget(failureRow_);
    col->addWidget(successRow_);
    col->addWidget(fixedGap(24, form));
    agreement_ = new AgreementCheckRow(form);
    col->addWidget(agreement_);
    col->addWidget(fixedGap(24, form));
    button_ = new ui::PillButton(QStringLiteral("注册"), form);
    col->addWidget(button_);
    col->addWidget(fixedGap(16, form));
    loginLink_ = makeTextLink(QStringLiteral("<span style=\"color:%1\">已有账号？</span>"
                                             "<span style=\"color:%2\">登录</span>")
                                  .arg(paletteOf(this).textSecondary().name(), accent),
                              form);
    col->addWidget(loginLink_, 0, Qt::AlignHCenter);
    frame_->setForm(form);

    for (ui::LoginTextField* f : {username_, password_, confirm_, invite_})
        connect(f, &ui::LoginTextField::textChanged, this, &RegisterPage::validate);
    connect(username_, &ui::LoginTextField::submitted, this, [this] { displayName_->setFocus(); });
    connect(displayName_, &ui::LoginTextField::submitted, this, [this] { password_->setFocus(); });
    connect(password_, &ui::LoginTextField::submitted, this, [this] { confirm_->setFocus(); });
    connect(confirm_, &ui::LoginTextField::submitted, this, [this] { invite_->setFocus(); });
    connect(invite_, &ui::LoginTextField::submitted, this, [this] {
        if (!loading_ && agreed_ && canSubmit_) submitRegistration();
    });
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
    connect(button_, &ui::PillButton::clicked, this, [this] {
        if (!loading_ && agreed_ && canSubmit_) submitRegistration();
    });
    connect(loginLink_, &QPushButton::clicked, this, &RegisterPage::close);
    connect(frame_, &AuthPageFrame::backRequested, this, &RegisterPage::close);
    refresh();
}

void RegisterPage::validate() {
    const RegisterValidation v = validateRegisterForm(username_->text(), password_->text(),
                                                      confirm_->text(), invite_->text());
    usernameErrorText_ = v.usernameError;
    passwordErrorText_ = v.passwordError;
    confirmErrorText_ = v.confirmError;
    canSubmit_ = v.canSubmit;
    refresh();
}

void RegisterPage::refresh() {
    password_->setObscured(obscurePassword_);
    confirm_->setObscured(obscureConfirm_);
    auto show = [](QLabel* label, const std::optional<QString>& text, QWidget* row = nullptr) {
        label->setText(text.value_or(QString()));
        (row ? row : label)->setVisible(text.has_value());
    };
    show(usernameError_, usernameErrorText_);
    show(passwordError_, passwordErrorText_);
    show(confirmError_, confirmErrorText_);
    show(failure_, errorText_, failureRow_);
    show(success_, successText_, successRow_);
    agreement_->setAgreed(agreed_);
    button_->setLoading(loading_);
    button_->setEnabled(!loading_ && agreed_ && canSubmit_);
}

QCoro::Task<void> RegisterPage::submitRegistration() {
    if (password_->text() != confirm_->text()) {
        confirmErrorText_ = QStringLiteral("两次输入的密码不一致");
        refresh();
        co_return;
    }
    QPointer<RegisterPage> self(this);
    loading_ = true;
    errorText_.reset();
    successText_.reset();
    refresh();
    const QJsonObject body = registerRequestBody(
        {username_->text(), displayName_->text(), password_->text(), invite_->text()},
        registrationAccessCode());
    AccountApi accountApi(s_.api, &s_.device);
    ApiResult result = co_await accountApi.registerAccount(body);
    if (!self) co_return;
    loading_ = false;
    if (!result.success) {
        errorText_ = result.message.isEmpty() ? QStringLiteral("注册失败") : result.message;
        refresh();
        co_return;
    }
    successText_ = QStringLiteral("注册成功，请返回登录。");
    refresh();
    QTimer::singleShot(Clock::current().delayMs(kCloseDelayMs), this, &RegisterPage::close);
}

void RegisterPage::close() {
    Q_EMIT closed();
    if (auto* nav = Navigator::of(this); nav && nav->top() == this) nav->pop();
}

}  // namespace zelvora
