#include "account/auth_page_frame.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/tokens.h"

namespace zelvora {
namespace {

QWidget* gap(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(0);
    return w;
}

QIcon backIcon(const QColor& color) {
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(30, 10), QPointF(16, 24), QPointF(30, 38)}));
    return QIcon(pm);
}

// The card of the form: on top only (narrow) it paints its own sheet; on all
// corners (wide) the backdrop below paints it.
class FormCard : public QWidget {
public:
    using QWidget::QWidget;
    bool sheet = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!sheet) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(paletteOf(this).card());
        const double r = AppRadius::r24();
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width(), height() + r), r, r);
        p.drawPath(path);
    }
};

// The wide card's rounded background, kept under the card with its geometry,
// and the holder of its drop shadow. A shadow effect renders the widget it is
// set on, children and all, into a pixmap and blurs it on every paint; set on
// this bare backdrop it renders one rounded rectangle, and the fields and
// texts of the form paint straight to the window. The pixels are the same.
class CardBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(paletteOf(this).card());
        p.drawRoundedRect(rect(), AppRadius::r16(), AppRadius::r16());
    }
};

}  // namespace

AuthPageFrame::AuthPageFrame(const QString& welcomeLine, bool withBackButton, QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)) {
    scroll_->setFrameShape(QFrame::NoFrame);
    // A click on the page keeps the keyboard in the field being typed in, so
    // Enter there still submits after ticking the agreement.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget(content);
    centre->addWidget(column_, 1, Qt::AlignHCenter);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setSpacing(0);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // the frame paints the page background

    topGap_ = gap(column_);
    welcome_ = new QLabel(column_);
    welcome_->setTextFormat(Qt::RichText);
    welcome_->setFont(textStyle48Semibold().font());
    welcome_->setText(QStringLiteral("<span style=\"color:%1\">HELLO<br>%2</span>"
                                     "<span style=\"color:%3\">Zelvora</span>")
                          .arg(paletteOf(this).textPrimary().name(), welcomeLine.toHtmlEscaped(),
                               AppPalette::primaryBlue().name()));
    welcomeGap_ = gap(column_);
    // Made before the card, so it stays under it.
    backdrop_ = new CardBackdrop(column_);
    backdrop_->hide();
    backdrop_->setGraphicsEffect(makeShadowEffect(lightShadow(), backdrop_));
    card_ = new FormCard(column_);
    card_->installEventFilter(this);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setSpacing(0);
    bottomGap_ = gap(column_);
    columnLayout_->addWidget(topGap_);
    columnLayout_->addWidget(welcome_);
    columnLayout_->addWidget(welcomeGap_);
    columnLayout_->addWidget(card_);
    columnLayout_->addWidget(bottomGap_);
    columnLayout_->addStretch();

    if (withBackButton) {
        back_ = new QToolButton(this);
        back_->setIcon(backIcon(paletteOf(this).textPrimary()));
        back_->setIconSize(QSize(24, 24));
        back_->setFixedSize(24, 24);
        back_->setAutoRaise(true);
        back_->setCursor(Qt::PointingHandCursor);
        back_->setAccessibleName(QStringLiteral("返回"));
        back_->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
        connect(back_, &QToolButton::clicked, this, &AuthPageFrame::backRequested);
    }
    arrange();
}

void AuthPageFrame::setForm(QWidget* form) {
    form->setParent(card_);
    cardLayout_->addWidget(form);
    cardLayout_->addStretch();
}

void AuthPageFrame::setPanel(QWidget* panel) {
    panel_ = panel;
    panel->setParent(column_);
    columnLayout_->insertWidget(columnLayout_->indexOf(card_), panel);
    arrange();
}

void AuthPageFrame::setPanelWanted(bool wanted) {
    panelWanted_ = wanted;
    arrange();
}

void AuthPageFrame::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    arrange();
}

bool AuthPageFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) arrange();
    if (watched == card_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            placeBackdrop();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AuthPageFrame::arrange() {
    const bool wide = width() >= kWideMinWidth;
    const bool changed = wide != wide_ || !arranged_;
    wide_ = wide;
    arranged_ = true;
    if (panel_) panel_->setVisible(wide && panelWanted_);
    if (back_) {
        back_->move(wide ? 12 : 8, 12);
        back_->raise();
    }
    // At most 420 wide plus 40 on each side when wide; the whole width when narrow.
    const int available = scroll_->viewport()->width();
    column_->setFixedWidth(wide ? qMin(available, 420 + 80) : available);
    if (!changed) return;
    auto* card = static_cast<FormCard*>(card_);
    card->sheet = !wide;
    if (wide) {
        columnLayout_->setContentsMargins(40, 0, 40, 0);
        topGap_->setFixedHeight(40);
        welcome_->setAlignment(Qt::AlignHCenter);
        welcome_->setContentsMargins(0, 0, 0, 0);
        welcomeGap_->setFixedHeight(36);
        cardLayout_->setContentsMargins(32, 32, 32, 32);
        bottomGap_->setFixedHeight(40);
        columnLayout_->setStretchFactor(card_, 0);
    } else {
        columnLayout_->setContentsMargins(0, 0, 0, 0);
        // The register page's back button sits above its welcome text.
        topGap_->setFixedHeight(back_ ? 12 + 24 + 8 : qRound(scaledHeight(48)));
        welcome_->setAlignment(Qt::AlignLeft);
        welcome_->setContentsMargins(24, 0, 24, 0);
        welcomeGap_->setFixedHeight(32);
        cardLayout_->setContentsMargins(24, 32, 24, 24);
        bottomGap_->setFixedHeight(0);
        columnLayout_->setStretchFactor(card_, 1);
    }
    placeBackdrop();
    update();
}

void AuthPageFrame::placeBackdrop() {
    backdrop_->setGeometry(card_->geometry());
    backdrop_->setVisible(wide_ && !card_->isHidden());
}

void AuthPageFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const AppPalette pal = paletteOf(this);
    if (wide_) {
        p.fillRect(rect(), pal.background());
        return;
    }
    p.fillRect(rect(), pal.card());
    QLinearGradient band(0, 0, 0, scaledHeight(280));
    band.setColorAt(0, QColor(0xED, 0xF3, 0xFF));
    band.setColorAt(1, QColor(0xF2, 0xF6, 0xFF));
    p.fillRect(QRectF(0, 0, width(), scaledHeight(280)), band);
}

}  // namespace zelvora
