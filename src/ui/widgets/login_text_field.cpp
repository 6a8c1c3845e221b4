#include "ui/widgets/login_text_field.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "ui/tokens.h"

namespace zelvora::ui {
namespace {

// An eye, struck through while the text is hidden.
QIcon eyeIcon(bool hidden, const QColor& color) {
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3));
    QPainterPath eye;
    eye.moveTo(4, 20);
    eye.quadTo(20, 4, 36, 20);
    eye.quadTo(20, 36, 4, 20);
    p.drawPath(eye);
    p.setBrush(color);
    p.drawEllipse(QPointF(20, 20), 5, 5);
    if (hidden) p.drawLine(8, 34, 32, 6);
    return QIcon(pm);
}

}  // namespace

LoginTextField::LoginTextField(const QString& placeholder, int maxLength, bool withEyeButton,
                               QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)) {
    setAttribute(Qt::WA_StyledBackground, false);
    setFixedHeight(qRound(scaledHeight(52)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, withEyeButton ? AppSpacing::s16() : 16, 0);
    row->setSpacing(8);
    edit_->setPlaceholderText(placeholder);
    edit_->setMaxLength(maxLength);
    edit_->setFrame(false);
    edit_->setFont(textStyle30().font());
    const AppPalette pal = paletteOf(this);
    edit_->setStyleSheet(
        QStringLiteral("QLineEdit{background:transparent;color:%1;"
                       "selection-background-color:%2;lineedit-password-character:8226;}")
            .arg(pal.textPrimary().name(), AppPalette::primaryBlue().name()));
    QPalette ep = edit_->palette();
    ep.setColor(QPalette::PlaceholderText, pal.textHint());
    edit_->setPalette(ep);
    row->addWidget(edit_, 1);
    if (withEyeButton) {
        eye_ = new QToolButton(this);
        eye_->setAutoRaise(true);
        eye_->setCursor(Qt::PointingHandCursor);
        eye_->setIconSize(QSize(20, 20));
        eye_->setFocusPolicy(Qt::NoFocus);
        eye_->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
        row->addWidget(eye_);
        connect(eye_, &QToolButton::clicked, this, &LoginTextField::eyeToggled);
    }
    connect(edit_, &QLineEdit::textChanged, this, &LoginTextField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &LoginTextField::submitted);
    setObscured(withEyeButton);
    setFocusProxy(edit_);
}

void LoginTextField::setObscured(bool obscured) {
    obscured_ = obscured;
    edit_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (eye_) {
        eye_->setIcon(eyeIcon(obscured, paletteOf(this).textHint()));
        eye_->setAccessibleName(obscured ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    }
}

void LoginTextField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).fill());
    p.drawRoundedRect(rect(), AppRadius::r12(), AppRadius::r12());
}

}  // namespace zelvora::ui
