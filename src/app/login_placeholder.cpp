#include "app/login_placeholder.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/tokens.h"

namespace zelvora {

LoginPlaceholder::LoginPlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LoginPlaceholder"));
    setAutoFillBackground(true);
    const AppPalette palette = paletteOf(this);

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(qRound(scaledWidth(380)));
    card->setStyleSheet(QStringLiteral("#loginCard{background:%1;border-radius:%2px;}")
                            .arg(palette.card().name())
                            .arg(qRound(AppRadius::r16())));
    card->setGraphicsEffect(makeShadowEffect(cardShadow(), card));

    auto* title = new QLabel(QStringLiteral("登录 Zelvora"), card);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(textStyle48Semibold().font());
    title->setStyleSheet(QStringLiteral("color:%1;").arg(palette.textPrimary().name()));
    title->setAlignment(Qt::AlignHCenter);

    auto* subtitle = new QLabel(QStringLiteral("欢迎回来，请登录你的账号"), card);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setFont(textStyle30().font());
    subtitle->setStyleSheet(QStringLiteral("color:%1;").arg(palette.textSecondary().name()));
    subtitle->setAlignment(Qt::AlignHCenter);

    auto* cardBox = new QVBoxLayout(card);
    const int pad = qRound(AppSpacing::s32());
    cardBox->setContentsMargins(pad, pad, pad, pad);
    cardBox->setSpacing(qRound(AppSpacing::s12()));
    cardBox->addWidget(title);
    cardBox->addWidget(subtitle);

    auto* box = new QVBoxLayout(this);
    box->addStretch(1);
    box->addWidget(card, 0, Qt::AlignHCenter);
    box->addStretch(1);
}

}  // namespace zelvora
