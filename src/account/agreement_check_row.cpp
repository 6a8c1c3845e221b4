#include "account/agreement_check_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "account/host_page_url.h"
#include "platform/external_url.h"
#include "ui/navigator.h"
#include "ui/tokens.h"
#include "ui/widgets/web_view_page.h"

namespace zelvora {

// The round box of the row.
class TickBox : public QWidget {
public:
    explicit TickBox(QWidget* parent) : QWidget(parent) {
        const int side = qRound(scaledWidth(20));
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("同意协议"));
    }
    bool checked = false;
    std::function<void()> onTap;

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap)
            onTap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (checked) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppPalette::primaryBlue());
            p.drawEllipse(r);
            QPainterPath tick;
            tick.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
            tick.lineTo(r.left() + r.width() * 0.45, r.top() + r.height() * 0.68);
            tick.lineTo(r.left() + r.width() * 0.73, r.top() + r.height() * 0.36);
            p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.setPen(QPen(QColor(0xD0, 0xD4, 0xDA), 1.5));
            p.setBrush(Qt::white);
            p.drawEllipse(r);
        }
    }
};

AgreementCheckRow::AgreementCheckRow(QWidget* parent)
    : QWidget(parent), box_(new TickBox(this)), label_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(AppSpacing::s8()));
    auto* boxColumn = new QVBoxLayout;
    boxColumn->setContentsMargins(0, 2, 0, 0);
    boxColumn->addWidget(box_);
    boxColumn->addStretch();
    row->addLayout(boxColumn);
    const QString grey = paletteOf(this).textSecondary().name();
    const QString accent = AppPalette::primaryBlue().name();
    const QString link = QStringLiteral(
        "<a href=\"%1\" style=\"color:%2;font-weight:600;text-decoration:none\">%3</a>");
    label_->setText(QStringLiteral("<span style=\"color:%1\">已阅读并同意 </span>").arg(grey) +
                    link.arg(QStringLiteral("agreement"), accent, QStringLiteral("用户协议")) +
                    QStringLiteral("<span style=\"color:%1\"> 和 </span>").arg(grey) +
                    link.arg(QStringLiteral("privacy"), accent, QStringLiteral("隐私政策")));
    label_->setTextFormat(Qt::RichText);
    label_->setWordWrap(true);
    label_->setFont(textStyle26().font());
    label_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    row->addWidget(label_, 1);
    box_->onTap = [this] { Q_EMIT changed(!agreed_); };
    connect(label_, &QLabel::linkActivated, this, &AgreementCheckRow::openLink);
}

QWidget* AgreementCheckRow::tickBox() const {
    return box_;
}

void AgreementCheckRow::setAgreed(bool agreed) {
    agreed_ = agreed;
    box_->checked = agreed;
    box_->update();
}

void AgreementCheckRow::openLink(const QString& which) {
    const bool terms = which == QLatin1String("agreement");
    auto* page =
        new ui::WebViewPage(terms ? QStringLiteral("用户协议") : QStringLiteral("隐私政策"),
                            defaultHostPageUrl(terms ? QStringLiteral("/user_agreement.html")
                                                     : QStringLiteral("/privacy_policy.html")));
    if (auto* nav = Navigator::of(this))
        nav->push(slideRoute(page));
    else {
        openExternalUrl(QUrl(page->url()));
        delete page;
    }
}

}  // namespace zelvora
