/*
 * Shows either a spinner or the invite content, two pages of one stack, depending on whether the
 * sync service has a current user. The constructor builds both pages once; rebuildFromUser then
 * derives the values from the user and the current server node, writes them into the labels and
 * the QR code, and picks the page. It runs at the end of construction and again on each
 * currentUserChanged. The copy buttons read the stored values when clicked, not the label texts.
 */
#include "settings/invite_code_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "net/net_settings.h"
#include "net/node_service.h"
#include "settings/busy_spinner.h"
#include "settings/qr_code_view.h"
#include "settings/settings_rows.h"
#include "sync/sync_service.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::settings {
namespace {

// Accepts an id sent as text or as a number: "a7" stays "a7" and 42 becomes "42". toInteger keeps
// large whole numbers exact where a double would round them. Null, booleans, arrays and objects
// give an empty string.
QString inviteIdText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}

// The invite card: the brand blue fading in from the top.
class InviteCard : public QWidget {
public:
    explicit InviteCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("inviteCard"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(QPointF(0, 0), QPointF(0, height()));
        QColor top = AppPalette::primaryBlue();
        top.setAlphaF(0.06);
        QColor bottom = AppPalette::primaryBlue();
        bottom.setAlphaF(0.60);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), 20, 20);
        QFont f = font();
        // The envelope is a faint watermark, 38 of 255 opaque. The card paints before its
        // children, so it stays behind them; its size does not drop below 90 px.
        f.setPixelSize(std::max(90, scaledHeightPx(360) / 2));
        p.setFont(f);
        p.setPen(QColor(255, 255, 255, 38));
        p.drawText(QRectF(0, 12, width(), height() * 0.4), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("✉"));
    }
};

QLabel* plainLabel(const QString& name, int pixelSize, int weight, const QColor& colour,
                   QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    // Plain text keeps Qt from reading markup in a value: a code containing "<b>" is shown as
    // typed.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(fontWeight(weight));
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

// Two overlapping sheets: the copy action.
QPixmap copyGlyph(const QColor& colour) {
    // Drawn at 40 px and shown at the 20 px icon size set in the constructor, so the 3 px pen
    // looks about 1.5 px wide.
    QPixmap pix(40, 40);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(12, 4, 22, 24), 4, 4);
    p.drawRoundedRect(QRectF(5, 12, 22, 24), 4, 4);
    return pix;
}

}  // namespace

// The code falls back from "myInviteCode" to "id" to "userId", where absent and null both count as
// not given. So {"id": 42} gives the code "42", and {"userId": "u7", "myInviteCode": null} gives
// "u7". An empty string counts as given and stops the fallback. The link is the node's base URL,
// or the default origin without a node.
InviteValues inviteValues(const QJsonObject& user, const std::optional<ServerNode>& node) {
    InviteValues v;
    QJsonValue id = user.value(QStringLiteral("id"));
    if (id.isUndefined() || id.isNull()) id = user.value(QStringLiteral("userId"));
    const QJsonValue code = user.value(QStringLiteral("myInviteCode"));
    v.inviteCode = (code.isUndefined() || code.isNull()) ? inviteIdText(id) : inviteIdText(code);
    v.downloadLink = node ? node->baseUrl : NetSettings::defaultServerOrigin();
    return v;
}

InviteCodePage::InviteCodePage(sync::SyncService& sync, QWidget* parent)
    : QWidget(parent), sync_(&sync), body_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("InviteCodePage"));
    setAutoFillBackground(true);
    const AppPalette tokens = paletteOf(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, tokens.isDark() ? tokens.card() : QColor(Qt::white));
    setPalette(pal);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    auto* back = ui::backButton(this, tokens.textPrimary());
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QAbstractButton::clicked, this, [this] { closePage(this); });
    auto* title = plainLabel(QStringLiteral("title"), int(textStyle34Semibold().pixelSize()), 600,
                             tokens.textPrimary(), this);
    title->setText(QStringLiteral("邀请码"));
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(back);
    bar->addWidget(title, 1);
    // A gap of the back button's width on the right balances the button on the left, so the title
    // is centred on the page.
    bar->addSpacing(back->width());
    page->addLayout(bar);
    page->addWidget(body_, 1);

    auto* waiting = new QWidget;
    auto* waitBox = new QVBoxLayout(waiting);
    waitBox->addWidget(new BusySpinner(24, 2, tokens.textHint()), 0, Qt::AlignCenter);
    // The order of the two addWidget calls on body_ matters: index 0 must be the spinner and index
    // 1 the content, as showsSpinner and rebuildFromUser use these numbers.
    body_->addWidget(waiting);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    scroll->setWidget(content);
    body_->addWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 20);
    column->setSpacing(0);

    card_ = new InviteCard(content);
    // Half the scaled design height, but at least 420: a scaled 1000 gives 500, while 800 would
    // give 400 and is raised to 420. The top margin below works the same way with 170.
    card_->setFixedHeight(std::max(420, scaledHeightPx(992) / 2));
    auto* cardBox = new QVBoxLayout(card_);
    cardBox->setContentsMargins(0, std::max(170, scaledHeightPx(372) / 2), 0, 16);
    cardBox->setSpacing(0);
    auto* qrBox = new QWidget(card_);
    qrBox->setObjectName(QStringLiteral("qrBox"));
    qrBox->setFixedSize(150, 150);
    qrBox->setStyleSheet(QStringLiteral("#qrBox { background: white; border-radius: 4px; }"));
    qr_ = new QrCodeView(QString(), 132, qrBox);
    // An offset of 9 centres the 132 px code in the box: 9 + 132 + 9 = 150.
    qr_->move(9, 9);
    cardBox->addWidget(qrBox, 0, Qt::AlignHCenter);
    cardBox->addSpacing(8);
    auto* codeTitle =
        plainLabel(QStringLiteral("codeTitle"), userTextPx(16), 400, Qt::white, card_);
    codeTitle->setText(QStringLiteral("邀请码"));
    cardBox->addWidget(codeTitle, 0, Qt::AlignHCenter);
    cardBox->addSpacing(4);
    auto* codeRow = new QHBoxLayout;
    code_ = plainLabel(QStringLiteral("code"), userTextPx(32), 700, Qt::white, card_);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* copyCode = new ui::IconButton(QStringLiteral("复制邀请码"), card_);
    copyCode->setObjectName(QStringLiteral("copyCode"));
    copyCode->setFixedSize(28, 28);
    copyCode->setFocusPolicy(Qt::StrongFocus);
    // The lambda reads values_ at the click, so it copies the latest code after a rebuild without
    // being connected again.
    connect(copyCode, &QAbstractButton::clicked, this,
            [this] { copyTextWithToast(this, values_.inviteCode); });
    codeRow->addStretch(1);
    codeRow->addWidget(code_);
    codeRow->addSpacing(8);
    codeRow->addWidget(copyCode);
    codeRow->addStretch(1);
    cardBox->addLayout(codeRow);
    cardBox->addStretch(1);
    column->addWidget(card_);
    column->addSpacing(8);

    auto* linkCard = new QWidget(content);
    linkCard->setObjectName(QStringLiteral("linkCard"));
    linkCard->setStyleSheet(QStringLiteral("#linkCard { background: %1; border-radius: 6px; }")
                                .arg((tokens.isDark() ? tokens.card() : QColor(Qt::white)).name()));
    auto* linkRow = new QHBoxLayout(linkCard);
    linkRow->setContentsMargins(12, 8, 8, 8);
    link_ = new ui::ElidedLabel(linkCard);
    link_->setTextFormat(Qt::PlainText);
    link_->setObjectName(QStringLiteral("link"));
    QFont linkFont = link_->font();
    linkFont.setPixelSize(userTextPx(12));
    link_->setFont(linkFont);
    auto* copyLink = new ui::IconButton(QStringLiteral("复制下载链接"), linkCard);
    copyLink->setObjectName(QStringLiteral("copyLink"));
    copyLink->setFixedSize(28, 28);
    copyLink->setFocusPolicy(Qt::StrongFocus);
    // Copies the bare link: the label's text carries a prefix.
    connect(copyLink, &QAbstractButton::clicked, this,
            [this] { copyTextWithToast(this, values_.downloadLink); });
    linkRow->addWidget(link_, 1);
    linkRow->addSpacing(8);
    linkRow->addWidget(copyLink);
    auto* linkHolder = new QHBoxLayout;
    linkHolder->setContentsMargins(20, 0, 20, 0);
    linkHolder->addWidget(linkCard);
    column->addLayout(linkHolder);
    column->addSpacing(12);
    saver_ = std::make_unique<CardSaver>(content, card_, QStringLiteral("zelvora_invite_"));
    column->addWidget(saver_->button(), 0, Qt::AlignHCenter);
    column->addStretch(1);

    copyCode->setIcon(QIcon(copyGlyph(QColor(255, 255, 255, 204))));
    copyLink->setIcon(QIcon(copyGlyph(tokens.textHint())));
    copyCode->setIconSize(QSize(20, 20));
    copyLink->setIconSize(QSize(20, 20));
    connect(&sync, &sync::SyncService::currentUserChanged, this, &InviteCodePage::rebuildFromUser);
    // Must come last, since it writes to the labels, the QR code and the stack made above. Without
    // this first call a user who is already known would leave the spinner up until the next
    // change.
    rebuildFromUser();
}

// Members go before the QWidget base deletes the child widgets, so saver_ is destroyed while the
// card and content it was given still exist.
InviteCodePage::~InviteCodePage() = default;

bool InviteCodePage::showsSpinner() const {
    return body_->currentIndex() == 0;
}

// With no user, or once the service is gone and the QPointer is null, the spinner comes back and
// values_ keeps its last contents. With a user, the page is switched after the widgets are filled,
// so the content appears with its new values.
void InviteCodePage::rebuildFromUser() {
    const std::optional<QJsonObject> user = sync_ ? sync_->currentUser() : std::nullopt;
    if (!user) {
        body_->setCurrentIndex(0);
        return;
    }
    values_ = inviteValues(*user, NodeService::instance().currentNode());
    code_->setText(values_.inviteCode);
    const QString full = QStringLiteral("下载链接：") + values_.downloadLink;
    link_->setText(full);
    link_->setToolTip(values_.downloadLink);
    // The QR code holds the download link, not the invite code.
    qr_->setText(values_.downloadLink);
    body_->setCurrentIndex(1);
}

}  // namespace zelvora::settings
