/*
 * Lays out a tick box beside a line of text with two links, and passes what the user asks for on
 * to the page as signals. A press on the tick only emits changed(); agreed_ and the drawn tick
 * move when the page answers with setAgreed(). The constructor sets colours and connections but no
 * text fonts, tick size or row spacing, so applyMetrics() has to run before the row looks right
 * and again after a scale change.
 */
#include "account/agreement_check_row.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "account/auth_metrics.h"
#include "account/host_page_url.h"
#include "platform/external_url.h"
#include "ui/accessibility.h"
#include "ui/navigator.h"
#include "ui/tokens.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/link_button.h"
#include "ui/widgets/tick_box.h"
#include "ui/widgets/web_view_page.h"

namespace zelvora {
namespace {
// Space the links keep around their text for the focus ring.
constexpr int kLinkPad = 2;
}  // namespace

AgreementCheckRow::AgreementCheckRow(QWidget* parent)
    : QWidget(parent), box_(new ui::TickBox(this)), boxColumn_(new QWidget(this)) {
    const QString grey = paletteOf(this).textSecondary().name();
    const QColor accent = AppPalette::primaryBlue();
    box_->setAccessibleName(QStringLiteral("已阅读并同意用户协议和隐私政策"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* boxLayout = new QVBoxLayout(boxColumn_);  // keeps the tick at the top
    boxLayout->setContentsMargins(0, 0, 0, 0);
    box_->setParent(boxColumn_);
    boxLayout->addWidget(box_);
    boxLayout->addStretch();
    row->addWidget(boxColumn_, 0, Qt::AlignTop);

    text_ = new QWidget(this);
    auto* text = text_;
    auto* flow = new ui::FlowLayout(text);
    // The blanks inside the two label texts are what separates the words from the links.
    lead_ = new QLabel(QStringLiteral("已阅读并同意 "), text);
    terms_ = new ui::LinkButton({{QStringLiteral("用户协议"), accent, 600}}, text);
    between_ = new QLabel(QStringLiteral(" 和 "), text);
    privacy_ = new ui::LinkButton({{QStringLiteral("隐私政策"), accent, 600}}, text);
    for (QLabel* l : {lead_, between_}) {
        l->setTextFormat(Qt::PlainText);
        l->setStyleSheet(QStringLiteral("color:%1;").arg(grey));
    }
    for (ui::LinkButton* link : {terms_, privacy_}) link->setPadding(kLinkPad, kLinkPad);
    flow->addWidget(lead_);
    flow->addWidget(terms_);
    flow->addWidget(between_);
    flow->addWidget(privacy_);
    row->addWidget(text, 1);

    // One signal is passed straight on as the other, so agreed_ still holds the old value while
    // the page handles it.
    connect(box_, &ui::TickBox::toggleRequested, this, &AgreementCheckRow::changed);
    connect(terms_, &ui::LinkButton::clicked, this, [this] { openLink(true); });
    connect(privacy_, &ui::LinkButton::clicked, this, [this] { openLink(false); });
}

void AgreementCheckRow::applyMetrics(const AuthMetrics&) {
    // The row's sizes follow the screen scale on both arrangements.
    box_->setDiameter(qRound(scaledWidth(20)));
    // The circle sits 2 below the text's top and 8 before it; the tick's
    // widget reaches past the circle by the focus ring's margin.
    const int ring = ui::TickBox::kRingMargin;
    // With a ring of 4 at scale 1, the text starts 4 - 2 = 2 down and the spacing is 8 - 4 = 4,
    // which puts the circle itself at the intended distances. The lower bound of 0 covers a ring
    // larger than the distance it is taken from.
    text_->layout()->setContentsMargins(0, std::max(0, ring - qRound(scaledHeight(2))), 0, 0);
    layout()->setSpacing(std::max(0, qRound(AppSpacing::s8()) - ring));
    const QFont f = textStyle26().font();
    lead_->setFont(f);
    between_->setFont(f);
    terms_->setTextFont(f);
    privacy_->setTextFont(f);
}

void AgreementCheckRow::setAgreed(bool agreed) {
    agreed_ = agreed;
    box_->setTicked(agreed);
}

// Qt hands a key press to the parent when the focused child ignores it, so Enter on the tick
// arrives here. The focus test keeps Enter on one of the links from submitting the form.
void AgreementCheckRow::keyPressEvent(QKeyEvent* e) {
    if (ui::isEnterKey(e) && box_->hasFocus()) {
        Q_EMIT submitRequested();
        return;
    }
    QWidget::keyPressEvent(e);
}

void AgreementCheckRow::openLink(bool terms) {
    auto* page =
        new ui::WebViewPage(terms ? QStringLiteral("用户协议") : QStringLiteral("隐私政策"),
                            defaultHostPageUrl(terms ? QStringLiteral("/user_agreement.html")
                                                     : QStringLiteral("/privacy_policy.html")));
    if (auto* nav = Navigator::of(this))
        nav->push(slideRoute(page));
    else {
        // Without a navigator the page serves only to give its address. It has no parent to free
        // it, so it is deleted here, after the address has been read.
        openExternalUrl(QUrl(page->url()));
        delete page;
    }
}

}  // namespace zelvora
