#include "account/saved_account_row.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/tokens.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/hover_state.h"

namespace zelvora {
namespace {

const QColor kHover(0xF6, 0xF8, 0xFA);
const QColor kIconGrey(0x99, 0x97, 0xA5);
const QColor kDanger(0xEF, 0x44, 0x44);

// 40 × 40 picture with radius 12; a grey tile with a person while there is none.
class AvatarTile : public QWidget {
public:
    explicit AvatarTile(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }
    QPixmap image;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.setClipPath(clip);
        if (!image.isNull()) {
            const QPixmap scaled =
                image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
            return;
        }
        p.fillRect(rect(), kHover);
        p.setPen(Qt::NoPen);
        p.setBrush(kIconGrey);
        p.drawEllipse(QPointF(20, 16), 4.5, 4.5);
        QPainterPath body;
        body.moveTo(12, 29);
        body.cubicTo(12, 21, 28, 21, 28, 29);
        body.closeSubpath();
        p.drawPath(body);
    }
};

class Chevron : public QWidget {
public:
    explicit Chevron(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kIconGrey, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(6, 3), QPointF(11, 8), QPointF(6, 13)}));
    }
};

QIcon crossIcon() {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kDanger, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(7, 7, 17, 17);
    p.drawLine(17, 7, 7, 17);
    return QIcon(pm);
}

QNetworkAccessManager& imageNetwork() {
    static auto* nam = new QNetworkAccessManager;
    return *nam;
}

}  // namespace

SavedAccountRow::SavedAccountRow(SavedAccount account, QWidget* parent)
    : QWidget(parent),
      account_(std::move(account)),
      title_(new ui::ElidedLabel(this)),
      subtitle_(new ui::ElidedLabel(this)),
      avatar_(new AvatarTile(this)),
      chevron_(new Chevron(this)),
      remove_(new QToolButton(this)) {
    setFixedHeight(64);
    // The row keeps the default arrow; only its remove button shows the hand.
    auto* hover = new ui::HoverState(this, Qt::ArrowCursor);
    connect(hover, &ui::HoverState::changed, this, &SavedAccountRow::setHovered);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    row->addWidget(avatar_);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch();
    QFont titleFont(appFontFamilies().value(0));
    titleFont.setFamilies(appFontFamilies());
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Medium);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color:#1F1F1F;"));
    const bool hasDisplayName = !account_.displayName.isEmpty();
    title_->setText(hasDisplayName ? account_.displayName : account_.username);
    QFont subFont = titleFont;
    subFont.setPixelSize(13);
    subFont.setWeight(QFont::Normal);
    subtitle_->setFont(subFont);
    subtitle_->setStyleSheet(QStringLiteral("color:#5F686F;"));
    subtitle_->setText(account_.username);
    subtitle_->setVisible(hasDisplayName);
    names->addWidget(title_);
    names->addWidget(subtitle_);
    names->addStretch();
    row->addLayout(names, 1);

    remove_->setFixedSize(28, 28);
    remove_->setIcon(crossIcon());
    remove_->setIconSize(QSize(12, 12));
    remove_->setCursor(Qt::PointingHandCursor);
    remove_->setAccessibleName(QStringLiteral("移除账号"));
    remove_->setStyleSheet(
        QStringLiteral("QToolButton{border:none;border-radius:14px;background:rgba(239,68,68,20);}"
                       "QToolButton:pressed{background:rgba(239,68,68,8);}"));
    remove_->hide();
    row->addWidget(chevron_);
    row->addWidget(remove_);
    connect(remove_, &QToolButton::clicked, this, [this] { Q_EMIT removeRequested(account_); });
    loadAvatar();
}

void SavedAccountRow::loadAvatar() {
    const QString url = account_.avatarUrl.value_or(QString());
    if (!url.startsWith(QLatin1String("http"))) return;
    QNetworkReply* reply = imageNetwork().get(QNetworkRequest(QUrl(url)));
    QPointer<SavedAccountRow> self(this);
    connect(reply, &QNetworkReply::finished, reply, [self, reply] {
        reply->deleteLater();
        if (!self || reply->error() != QNetworkReply::NoError) return;
        QPixmap pm;
        if (!pm.loadFromData(reply->readAll())) return;
        static_cast<AvatarTile*>(self->avatar_)->image = pm;
        self->avatar_->update();
    });
}

void SavedAccountRow::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    chevron_->setVisible(!hovered);
    remove_->setVisible(hovered);
    update();
}

void SavedAccountRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Q_EMIT tapped(account_);
}

void SavedAccountRow::setRoundedEnds(bool top, bool bottom) {
    roundTop_ = top;
    roundBottom_ = bottom;
    update();
}

void SavedAccountRow::paintEvent(QPaintEvent*) {
    // The first and last rows follow the card's rounded corners, so the hover
    // colour never pokes out of them.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const double r = AppRadius::r16();
    QPainterPath path;
    path.addRoundedRect(box, r, r);
    if (!roundTop_) path.addRect(box.adjusted(0, 0, 0, -box.height() / 2));
    if (!roundBottom_) path.addRect(box.adjusted(0, box.height() / 2, 0, 0));
    path.setFillRule(Qt::WindingFill);
    p.fillPath(path.simplified(), hovered_ ? kHover : QColor(Qt::white));
}

SavedAccountsPanel::SavedAccountsPanel(QWidget* parent)
    : QWidget(parent), card_(new QWidget(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, qRound(AppSpacing::s24()));
    column->setSpacing(qRound(AppSpacing::s8()));
    auto* heading = new QLabel(QStringLiteral("已保存的账号"), this);
    heading->setFont(textStyle26().withWeight(500).font());
    heading->setStyleSheet(QStringLiteral("color:%1;").arg(paletteOf(this).textSecondary().name()));
    heading->setContentsMargins(4, 0, 0, 0);
    column->addWidget(heading);
    card_->setObjectName(QStringLiteral("savedAccountsCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(QStringLiteral("#savedAccountsCard{background:white;border-radius:%1px;}")
                             .arg(qRound(AppRadius::r16())));
    card_->setGraphicsEffect(makeShadowEffect(lightShadow(), card_));
    auto* rows = new QVBoxLayout(card_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    column->addWidget(card_);
}

QList<SavedAccountRow*> SavedAccountsPanel::rows() const {
    return card_->findChildren<SavedAccountRow*>(Qt::FindDirectChildrenOnly);
}

void SavedAccountsPanel::setAccounts(const QList<SavedAccount>& accounts) {
    auto* rows = static_cast<QVBoxLayout*>(card_->layout());
    while (QLayoutItem* item = rows->takeAt(0)) delete item;
    for (QWidget* w : card_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (i > 0) {
            auto* divider = new QWidget(card_);
            divider->setFixedHeight(1);
            divider->setAttribute(Qt::WA_StyledBackground);
            divider->setStyleSheet(QStringLiteral("background:#EEF0F3;"));
            auto* line = new QHBoxLayout;
            line->setContentsMargins(qRound(scaledWidth(60)), 0, 0, 0);
            line->addWidget(divider);
            rows->addLayout(line);
        }
        auto* row = new SavedAccountRow(accounts[i], card_);
        row->setRoundedEnds(i == 0, i == accounts.size() - 1);
        connect(row, &SavedAccountRow::tapped, this, &SavedAccountsPanel::picked);
        connect(row, &SavedAccountRow::removeRequested, this, &SavedAccountsPanel::removeRequested);
        rows->addWidget(row);
    }
}

}  // namespace zelvora
