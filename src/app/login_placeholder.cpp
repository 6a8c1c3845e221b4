/*
 * Builds a static page with a title and a subtitle on a fixed-width card in its centre. Card
 * paints its shadow and body inside its own rectangle, and a layout on the same widget places the
 * labels, so the painted insets and the layout margins have to change together.
 */
#include "app/login_placeholder.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/tokens.h"

namespace zelvora {

namespace {
// A white rounded card with a soft shadow, painted directly: a graphics
// effect or a style sheet would cost start-up time on the first frame.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = AppRadius::r16();
        // The body is inset because painting is clipped to the widget: the shadow needs the free
        // strip, which is deeper below (10) than above (2).
        const QRectF box = QRectF(rect()).adjusted(6, 2, -6, -10);
        const BoxShadow s = cardShadow().first();
        // The widest, faintest ring comes first: i = 6 grows the box by 6 at 1/6 of the shadow's
        // alpha, i = 1 by 1 at the full alpha. The rings overlap, so the shadow darkens towards
        // the card.
        for (int i = 6; i >= 1; --i) {
            QColor c = s.color;
            c.setAlphaF(s.color.alphaF() * (7 - i) / 6.0);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(box.translated(s.offset).adjusted(-i, -i, i, i), r + i, r + i);
        }
        p.setBrush(paletteOf(this).card());
        p.drawRoundedRect(box, r, r);
    }
};

QLabel* label(const QString& text, const TextStyle& style, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(style.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    l->setAlignment(Qt::AlignHCenter);
    return l;
}
}  // namespace

LoginPlaceholder::LoginPlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LoginPlaceholder"));
    setAutoFillBackground(true);
    const AppPalette palette = paletteOf(this);

    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(qRound(scaledWidth(380)));

    auto* title =
        label(QStringLiteral("登录 Zelvora"), textStyle48Semibold(), palette.textPrimary(), card);
    title->setObjectName(QStringLiteral("title"));
    auto* subtitle = label(QStringLiteral("欢迎回来，请登录你的账号"), textStyle30(),
                           palette.textSecondary(), card);
    subtitle->setObjectName(QStringLiteral("subtitle"));

    auto* cardBox = new QVBoxLayout(card);
    const int pad = qRound(AppSpacing::s32());
    // The extra 8 evens out the painted insets: above the text pad - 2 of the body remains, and
    // below it pad + 8 - 10, which is the same.
    cardBox->setContentsMargins(pad, pad, pad, pad + 8);
    cardBox->setSpacing(qRound(AppSpacing::s12()));
    cardBox->addWidget(title);
    cardBox->addWidget(subtitle);

    auto* box = new QVBoxLayout(this);
    box->addStretch(1);
    box->addWidget(card, 0, Qt::AlignHCenter);
    box->addStretch(1);
}

}  // namespace zelvora
