/*
 * Builds a static page about points: a gradient header, two cards of icon rows and a numbered list
 * of rules. Three functions return the fixed texts and colours as plain lists, and the page's
 * constructor turns them into widgets once, from top to bottom, so nothing is refreshed
 * afterwards. An item's icon number travels from its list through the row tile to the glyph
 * painter, whose switch picks the drawing, so the lists and that switch must agree on the numbers.
 */
#include "wallet/points_rules_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/tokens.h"
#include "wallet/wallet_widgets.h"

namespace zelvora::wallet {
namespace {

// The same blue is written out as #0272FC in sectionTitle() and as rgba(2,114,252,26) behind the
// rule numbers, so a change here needs those two style sheets changed as well.
const QColor kRulesBlue(0x02, 0x72, 0xFC);
const QColor kGreenR(0x22, 0xC5, 0x5E), kGreenFill(0xE6, 0xF7, 0xEA);
const QColor kBlueFill(0xE8, 0xEF, 0xFF);
const QColor kTeal(0x00, 0xB4, 0xCC), kTealFill(0xE2, 0xF6, 0xF8);
const QColor kPurple(0x7C, 0x5C, 0xFC), kPurpleFill(0xEF, 0xF0, 0xFE);
const QColor kOrangeR(0xFF, 0xAE, 0x00), kOrangeFill(0xFF, 0xF7, 0xE6);

// The small glyphs of the rows: a star, a bubble, a person, a pencil, a
// group, a packet, arrows and a gift.
void paintRuleGlyph(QPainter& p, const QRectF& box, int icon, const QColor& colour) {
    // Pen, brush and render hint are changed below; the matching restore() hands the painter back
    // to the caller as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = box.width();
    // The stroke is an eleventh of the box width but never thinner than 1.4: a box 22 wide gives
    // 2, one 11 wide would give 1 and is raised to 1.4.
    p.setPen(QPen(colour, std::max(1.4, w / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Maps fractions of the box to painter coordinates. Both axes are scaled by the width, so the
    // box has to be square. In a box 22 wide whose corner is at (11, 11), at(0.5, 0.5) is (22,
    // 22).
    auto at = [&](double x, double y) { return QPointF(box.left() + x * w, box.top() + y * w); };
    switch (icon) {
        case 0: {  // calendar tick
            p.drawRoundedRect(QRectF(at(0.15, 0.2), at(0.85, 0.85)), 3, 3);
            p.drawLine(at(0.35, 0.55), at(0.47, 0.67));
            p.drawLine(at(0.47, 0.67), at(0.68, 0.43));
            break;
        }
        case 1:  // speech bubble
            p.drawRoundedRect(QRectF(at(0.12, 0.18), at(0.88, 0.68)), 5, 5);
            p.drawLine(at(0.3, 0.68), at(0.25, 0.85));
            break;
        case 2:  // person with plus
            // This overload takes a centre and two radii, so the head is 0.28 of the box width
            // across.
            p.drawEllipse(at(0.4, 0.32), w * 0.14, w * 0.14);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
            // 0 to 180 * 16 is the upper half of the ellipse: the shoulders. The rectangle may
            // reach below the box (1.05), since its lower half is not drawn.
            p.drawArc(QRectF(at(0.12, 0.55), at(0.68, 1.05)), 0, 180 * 16);
            p.drawLine(at(0.78, 0.3), at(0.78, 0.56));
            p.drawLine(at(0.65, 0.43), at(0.91, 0.43));
            break;
        case 3:  // pencil
            p.drawLine(at(0.2, 0.8), at(0.75, 0.25));
            p.drawLine(at(0.2, 0.8), at(0.18, 0.9));
            break;
        case 4:  // two people
            p.drawEllipse(at(0.35, 0.35), w * 0.12, w * 0.12);
            p.drawEllipse(at(0.65, 0.35), w * 0.12, w * 0.12);
            p.drawArc(QRectF(at(0.12, 0.58), at(0.88, 1.0)), 0, 180 * 16);
            break;
        case 5:  // packet
            p.drawRoundedRect(QRectF(at(0.22, 0.12), at(0.78, 0.88)), 3, 3);
            p.drawLine(at(0.22, 0.38), at(0.5, 0.52));
            p.drawLine(at(0.5, 0.52), at(0.78, 0.38));
            break;
        case 6:  // arrows
            p.drawLine(at(0.15, 0.35), at(0.85, 0.35));
            p.drawLine(at(0.85, 0.35), at(0.7, 0.22));
            p.drawLine(at(0.85, 0.65), at(0.15, 0.65));
            p.drawLine(at(0.15, 0.65), at(0.3, 0.78));
            break;
        // Takes 7 and any number without a case of its own, so an unknown icon still draws
        // something.
        default:  // gift
            p.drawRect(QRectF(at(0.18, 0.4), at(0.82, 0.85)));
            p.drawLine(at(0.12, 0.4), at(0.88, 0.4));
            p.drawLine(at(0.5, 0.4), at(0.5, 0.85));
            p.drawEllipse(at(0.4, 0.3), w * 0.09, w * 0.07);
            p.drawEllipse(at(0.6, 0.3), w * 0.09, w * 0.07);
            break;
    }
    p.restore();
}

// A fixed square with a rounded fill and one glyph in its middle. Number and colours are set once,
// in the constructor.
class RuleTile : public QWidget {
public:
    RuleTile(int icon, QColor fill, QColor colour, QWidget* parent)
        : QWidget(parent), icon_(icon), fill_(std::move(fill)), colour_(std::move(colour)) {
        // featureCard() repeats this 44 to indent its dividers; the two must change together.
        const int side = scaledWidthPx(44);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()), scaledRadius(14), scaledRadius(14));
        // The glyph takes the middle half of the tile: in a tile 44 wide it is 22 square and
        // starts 11 from the left and the top. Equal sides keep the box square, as
        // paintRuleGlyph() needs.
        const double g = width() * 0.5;
        paintRuleGlyph(p, QRectF((width() - g) / 2, (height() - g) / 2, g, g), icon_, colour_);
    }

private:
    int icon_;
    QColor fill_;
    QColor colour_;
};

// The header: a blue diagonal gradient.
class RulesHeader : public QWidget {
public:
    explicit RulesHeader(QWidget* parent) : QWidget(parent) {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(16, scaledHeightPx(24), 16, scaledHeightPx(24));
        v->setSpacing(scaledHeightPx(6));
        // The tile's fill is white at alpha 40 of 255, so the gradient this header paints shows
        // through it.
        auto* icon = new RuleTile(7, QColor(255, 255, 255, 40), Qt::white, this);
        v->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel* title = walletLabel(QStringLiteral("积分体系"), 20, 700, Qt::white, this);
        title->setObjectName(QStringLiteral("rulesHeaderTitle"));
        v->addWidget(title, 0, Qt::AlignHCenter);
        QLabel* sub = walletLabel(QStringLiteral("参与互动赚积分，解锁更多精彩功能"), 13, 400,
                                  QColor(255, 255, 255, 217), this);
        sub->setObjectName(QStringLiteral("rulesHeaderSubtitle"));
        v->addWidget(sub, 0, Qt::AlignHCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Runs from corner to corner, so the angle of the gradient follows the shape of the
        // widget.
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, kRulesBlue);
        g.setColorAt(1, QColor(0x58, 0xA6, 0xFF));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), scaledRadius(16), scaledRadius(16));
        p.fillPath(path, g);
    }
};

// Returns a row with a short blue bar and the title; the stretch at the end keeps both at the
// left. The text colour is read from the palette of `parent` when the row is made.
QWidget* sectionTitle(const QString& text, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* bar = new QWidget(w);
    bar->setFixedSize(4, scaledHeightPx(16));
    bar->setStyleSheet(QStringLiteral("background: #0272FC; border-radius: 2px;"));
    h->addWidget(bar);
    QLabel* l = walletLabel(text, 16, 600, paletteOf(parent).textPrimary(), w);
    l->setObjectName(QStringLiteral("rulesSectionTitle"));
    h->addWidget(l);
    h->addStretch();
    return w;
}

// Makes one row for each item, in list order. `name` becomes the card's object name, while the
// rows share one name and are told apart by their order. An empty list gives a card without rows.
QWidget* featureCard(const QList<PointsFeatureItem>& items, const QString& name, QWidget* parent) {
    const AppPalette palette = paletteOf(parent);
    auto* card = new WalletCard(parent);
    card->setObjectName(name);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 4, 16, 4);
    v->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        const PointsFeatureItem& item = items[i];
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("rulesFeatureRow"));
        // The row carries title and description as one accessible name, joined by a full-width
        // colon.
        row->setAccessibleName(item.title + QStringLiteral("：") + item.description);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 12, 0, 12);
        h->setSpacing(12);
        h->addWidget(new RuleTile(item.icon, item.fill, item.iconColour, row), 0, Qt::AlignTop);
        // Made without a parent; addLayout() below hands it to the row's layout.
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(walletLabel(item.title, 15, 500, palette.textPrimary(), row));
        QLabel* d = walletLabel(item.description, 13, 400, palette.textSecondary(), row);
        d->setWordWrap(true);
        texts->addWidget(d);
        h->addLayout(texts, 1);
        v->addWidget(row);
        // Dividers stand between rows only: with three items they follow rows 0 and 1, and for i =
        // 2 the test 3 < 3 fails.
        if (i + 1 < items.size()) {
            // The divider starts right of the tile.
            auto* line = new QWidget(card);
            line->setObjectName(QStringLiteral("rulesDivider"));
            auto* lh = new QHBoxLayout(line);
            // The tile's side plus the row's spacing of 12, so the rule begins where the texts
            // begin.
            lh->setContentsMargins(scaledWidthPx(44) + 12, 0, 0, 0);
            auto* rule = new QFrame(line);
            rule->setFixedHeight(1);
            // HexArgb keeps the colour's alpha, which name() without a format would drop.
            rule->setStyleSheet(
                QStringLiteral("background: %1;").arg(palette.divider().name(QColor::HexArgb)));
            lh->addWidget(rule);
            v->addWidget(line);
        }
    }
    return card;
}

}  // namespace

// The values go by position: glyph number, tile fill, glyph colour, title, description, as the
// struct declares them. The glyph numbers 0 to 4 refer to the cases of paintRuleGlyph().
QList<PointsFeatureItem> pointsEarningItems() {
    return {
        {0, kGreenFill, kGreenR, QStringLiteral("每日签到"),
         QStringLiteral("每天打开APP签到，即可获得 +5 积分，连续签到7天额外奖励 +20")},
        {1, kBlueFill, kRulesBlue, QStringLiteral("聊天互动"),
         QStringLiteral("每日首次发送消息 +2 积分，每日上限 10 积分")},
        {2, kTealFill, kTeal, QStringLiteral("邀请好友"),
         QStringLiteral("成功邀请一位新用户注册，邀请人和被邀请人各获 +50 积分")},
        {3, kPurpleFill, kPurple, QStringLiteral("完善资料"),
         QStringLiteral("首次完善个人头像、昵称、简介，各奖励 +10 积分")},
        {4, kOrangeFill, kOrangeR, QStringLiteral("创建群聊"),
         QStringLiteral("首次创建群聊可获得 +15 积分")},
    };
}

// Goes on with glyph numbers 5 to 7; 7 is drawn by the default branch of paintRuleGlyph().
QList<PointsFeatureItem> pointsUseItems() {
    return {
        {5, kGreenFill, kGreenR, QStringLiteral("发送红包"),
         QStringLiteral("使用积分向好友或群聊发送红包，传递心意")},
        {6, kBlueFill, kRulesBlue, QStringLiteral("积分转账"),
         QStringLiteral("将积分转账给好友，方便灵活")},
        {7, kOrangeFill, kOrangeR, QStringLiteral("兑换特权"),
         QStringLiteral("使用积分兑换专属表情包、聊天气泡等个性化装扮（即将开放）")},
    };
}

// The texts carry no numbers, because the page counts them by position; a rule that is added or
// moved renumbers the rest by itself.
QStringList pointsRules() {
    return {QStringLiteral("积分为虚拟资产，不可兑换现金，不可退还。"),
            QStringLiteral("每日可获取的积分设有上限，防止滥用。"),
            QStringLiteral("通过作弊或违规手段获取的积分将被清零，账号可能受到处罚。"),
            QStringLiteral("积分余额不设有效期，长期有效。"),
            QStringLiteral("平台保留对积分规则的最终解释权和调整权。")};
}

PointsRulesPage::PointsRulesPage(QWidget* parent) : WalletPage(QStringLiteral("积分说明"), parent) {
    setObjectName(QStringLiteral("pointsRulesPage"));
    const AppPalette palette = paletteOf(this);
    const int side = scaledWidthPx(32);
    column()->setContentsMargins(side, scaledHeightPx(12), side, 0);
    // With no spacing of its own, the column gets its gaps from the explicit addSpacing() calls
    // below.
    column()->setSpacing(0);
    column()->addWidget(new RulesHeader(columnWidget()));
    const int sectionGap = int(AppSpacing::s24());
    const int titleGap = int(AppSpacing::s12());
    // The caller makes the card as a child of columnWidget(); it takes its place on the page here,
    // so the order of these calls is the order of the sections.
    auto addSection = [&](const QString& title, QWidget* card) {
        column()->addSpacing(sectionGap);
        column()->addWidget(sectionTitle(title, columnWidget()));
        column()->addSpacing(titleGap);
        column()->addWidget(card);
    };
    addSection(QStringLiteral("获取积分"),
               featureCard(pointsEarningItems(), QStringLiteral("rulesEarning"), columnWidget()));
    addSection(QStringLiteral("积分用途"),
               featureCard(pointsUseItems(), QStringLiteral("rulesUses"), columnWidget()));
    auto* rulesCard = new WalletCard(columnWidget());
    rulesCard->setObjectName(QStringLiteral("rulesList"));
    auto* v = new QVBoxLayout(rulesCard);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);
    const QStringList rules = pointsRules();
    for (int i = 0; i < rules.size(); ++i) {
        auto* row = new QWidget(rulesCard);
        row->setObjectName(QStringLiteral("rulesRuleRow"));
        row->setAccessibleName(QString::number(i + 1) + QStringLiteral(". ") + rules[i]);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        QLabel* number = walletLabel(QString::number(i + 1), 12, 600, kRulesBlue, row);
        number->setObjectName(QStringLiteral("rulesNumber"));
        number->setAlignment(Qt::AlignCenter);
        const int d = scaledWidthPx(22);
        number->setFixedSize(d, d);
        // Half the side as radius turns the square label into a circle: 22 gives 11. Integer
        // division rounds an odd side down, so 23 gives 11 too.
        number->setStyleSheet(
            QStringLiteral("QLabel { background: rgba(2,114,252,26); border-radius: %1px; }")
                .arg(d / 2));
        // Top alignment keeps the number beside the first line of a rule that wraps.
        h->addWidget(number, 0, Qt::AlignTop);
        QLabel* text = walletLabel(rules[i], 14, 400, palette.textSecondary(), row);
        text->setObjectName(QStringLiteral("rulesText"));
        text->setWordWrap(true);
        h->addWidget(text, 1);
        v->addWidget(row);
    }
    addSection(QStringLiteral("积分规则"), rulesCard);
    column()->addSpacing(scaledHeightPx(200));
}

}  // namespace zelvora::wallet
