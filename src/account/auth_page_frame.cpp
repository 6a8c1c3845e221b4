/*
 * Holds the scrolling column of a sign-in page: the welcome text, an optional panel of saved
 * accounts and the card with the form. All sizing goes through arrange(), which picks the
 * arrangement, runs applyMetrics() and, on the wide one, measures the column and shrinks its gaps
 * towards the window's height. A new form, panel or scale leads there too. The form is given the
 * same AuthMetrics as the frame, so the gaps of both shrink together.
 */
#include "account/auth_page_frame.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "account/auth_form.h"
#include "account/saved_account_row.h"
#include "ui/font_scale_settings.h"
#include "ui/presentation.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/shadow_backdrop.h"
#include "ui/widgets/thin_scroll_bar.h"

namespace zelvora {
namespace {

// Drawn at 48 × 48 and scaled to the icon size, which is 24 on the wide arrangement.
QIcon backIcon(const QColor& color) {
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(30, 10), QPointF(16, 24), QPointF(30, 38)}));
    return QIcon(pm);
}

// The card of the form: on the narrow arrangement it paints its own sheet,
// rounded at the top; on the wide one the backdrop below paints it.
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
        // The shape is one radius taller than the card, so its lower rounded corners fall outside
        // the widget and the sheet ends square at the bottom.
        path.addRoundedRect(QRectF(0, 0, width(), height() + r), r, r);
        p.drawPath(path);
    }
};

// The layout is not told of the new size here; the updateGeometry() calls at the end of
// applyMetrics() do that for all the gaps at once.
void setGap(QSpacerItem* gap, int height) {
    gap->changeSize(0, std::max(0, height), QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// The wide column is at most 420 wide, 40 from the window's sides.
constexpr int kWideColumn = 420;
constexpr int kWideSide = 40;

}  // namespace

AuthPageFrame::AuthPageFrame(const QString& welcomeLine, bool withBackButton, QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)) {
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::useThinScrollBars(scroll_);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll_->viewport()->setAutoFillBackground(false);
    // The viewport can change size while the frame does not, for example when a scroll bar takes
    // room, so its resizes are watched as well.
    scroll_->viewport()->installEventFilter(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);

    // The frame paints the page background; the column sits between two
    // stretches, which centre it while it is shorter than the window.
    auto* content = new QWidget;
    contentLayout_ = new QVBoxLayout(content);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    contentLayout_->addStretch(1);
    column_ = new QWidget(content);
    contentLayout_->addWidget(column_, 0, Qt::AlignHCenter);
    contentLayout_->addStretch(1);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setSpacing(0);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget() turned it on

    topGap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    welcome_ = new QLabel(column_);
    welcome_->setTextFormat(Qt::RichText);
    // The welcome line is escaped because the label reads its text as HTML. Passing all three
    // values to one arg() call keeps a "%3" inside that line from being taken for a placeholder.
    welcome_->setText(QStringLiteral("<span style=\"color:%1\">HELLO<br>%2</span>"
                                     "<span style=\"color:%3\">Zelvora</span>")
                          .arg(paletteOf(this).textPrimary().name(), welcomeLine.toHtmlEscaped(),
                               AppPalette::primaryBlue().name()));
    welcomeGap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    card_ = new FormCard(column_);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setSpacing(0);
    bottomGap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    columnLayout_->addSpacerItem(topGap_);
    columnLayout_->addWidget(welcome_);
    columnLayout_->addSpacerItem(welcomeGap_);
    columnLayout_->addWidget(card_);
    columnLayout_->addSpacerItem(bottomGap_);
    // Made after the card, but kept under it.
    backdrop_ = new ui::ShadowBackdrop(card_, lightShadow());

    if (withBackButton) {
        // A child of the frame and not of the column, so it stays in place while the page scrolls.
        back_ = new ui::IconButton(QStringLiteral("返回"), this);
        back_->setIcon(backIcon(paletteOf(this).textPrimary()));
        connect(back_, &ui::IconButton::clicked, this, &AuthPageFrame::backRequested);
    }
    // A new screen scale or font scale derives every size again, once the
    // root view has set the new scale up.
    connect(&ScreenScale::instance(), &ScreenScale::rebuilt, this, &AuthPageFrame::arrange,
            Qt::QueuedConnection);
    connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, this,
            &AuthPageFrame::arrange, Qt::QueuedConnection);
    // This first run comes before any form or panel is set, which is why applyMetrics() tests both
    // pointers.
    arrange();
}

// The stretch below the form takes the spare height when the narrow card is drawn out to the
// window's bottom, so the form stays at the top. A second call would add another form under the
// first.
void AuthPageFrame::setForm(AuthForm* form) {
    form_ = form;
    form->setParent(card_);
    cardLayout_->addWidget(form);
    cardLayout_->addStretch();
    arrange();
}

void AuthPageFrame::setPanel(SavedAccountsPanel* panel) {
    panel_ = panel;
    panel->setParent(column_);
    // Goes in right before the card, below the welcome text and its gap.
    columnLayout_->insertWidget(columnLayout_->indexOf(card_), panel);
    arrange();
}

// Being wanted is not enough to show the panel: applyMetrics() also asks for the wide arrangement.
void AuthPageFrame::setPanelWanted(bool wanted) {
    panelWanted_ = wanted;
    arrange();
}

void AuthPageFrame::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    arrangeOnResize_.run();
}

bool AuthPageFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) arrangeOnResize_.run();
    return QWidget::eventFilter(watched, event);
}

void AuthPageFrame::arrange() {
    // Setting sizes below can bring further calls; a nested run would change the sizes that the
    // outer one is measuring.
    if (arranging_) return;
    arranging_ = true;
    AuthMetrics m;
    m.wide = isWideLayout(this);
    // Each run starts again from fit 1, so gaps that were shrunk grow back when the window gets
    // taller.
    applyMetrics(m);
    if (m.wide) {
        // Shrink the gaps just enough for the column to fit; measured again,
        // as wrapped lines may change with the sizes.
        const int available = scroll_->viewport()->height();
        // With a column of 760 in a viewport of 700 and 240 of shrinkable gaps, fit becomes 1 - 60
        // / 240 = 0.75. If the second measurement is still 6 over, it drops by 6 / 240 to 0.725.
        // It does not go below kMinFit; what is still too tall then has to scroll.
        for (int pass = 0; pass < 2; ++pass) {
            const int over = columnHeight() - available;
            // Taken at fit 1, as fit is a share of the full gaps. A sum of 0 ends the loop before
            // the division.
            const double shrinkable = shrinkableHeight(AuthMetrics{true, 1});
            if (over <= 0 || shrinkable <= 0 || m.fit <= kMinFit) break;
            m.fit = std::max(kMinFit, m.fit - double(over) / shrinkable);
            applyMetrics(m);
        }
    }
    // paintEvent() reads the arrangement from here, so it is stored before the repaint is asked
    // for.
    metrics_ = m;
    arranging_ = false;
    update();
}

void AuthPageFrame::applyMetrics(const AuthMetrics& m) {
    const int available = scroll_->viewport()->width();
    // The cast holds because the constructor makes card_ a FormCard.
    auto* card = static_cast<FormCard*>(card_);
    card->sheet = !m.wide;
    backdrop_->setActive(m.wide);
    welcome_->setFont(m.font(textStyle48Semibold()));
    if (m.wide) {
        // 420 + 2 × 40 gives a column of 500 with its side margins. A viewport of 400 gives 400,
        // which leaves 320 for the contents.
        column_->setFixedWidth(std::min(available, kWideColumn + 2 * kWideSide));
        columnLayout_->setContentsMargins(kWideSide, 0, kWideSide, 0);
        setGap(topGap_, m.gap(40));
        welcome_->setAlignment(Qt::AlignHCenter);
        welcome_->setContentsMargins(0, 0, 0, 0);
        setGap(welcomeGap_, m.gap(36));
        cardLayout_->setContentsMargins(32, m.gap(32), 32, m.gap(32));
        setGap(bottomGap_, m.gap(40));
        // Items 0 and 2 are the stretches around the column, item 1. Here the spare height is
        // shared above and below it; on the narrow arrangement the column takes it all and,
        // through its own stretch factor, gives it to the card, whose sheet then reaches the
        // bottom.
        contentLayout_->setStretch(0, 1);
        contentLayout_->setStretch(1, 0);
        contentLayout_->setStretch(2, 1);
        columnLayout_->setStretchFactor(card_, 0);
    } else {
        column_->setFixedWidth(available);
        columnLayout_->setContentsMargins(0, 0, 0, 0);
        // The register page's back button sits above its welcome text.
        setGap(topGap_, back_ ? m.height(12) + m.height(24) : m.height(48));
        welcome_->setAlignment(Qt::AlignLeft);
        welcome_->setContentsMargins(m.width(24), 0, m.width(24), 0);
        setGap(welcomeGap_, m.height(32));
        cardLayout_->setContentsMargins(m.width(24), m.height(32), m.width(24), m.height(24));
        setGap(bottomGap_, 0);
        contentLayout_->setStretch(0, 0);
        contentLayout_->setStretch(1, 1);
        contentLayout_->setStretch(2, 0);
        columnLayout_->setStretchFactor(card_, 1);
    }
    if (back_) {
        const int side = m.width(24);
        back_->setIconSize(QSize(side, side));
        back_->setFixedSize(side, side);
        back_->move(m.wide ? 12 : m.width(8), m.height(12));
        back_->raise();
    }
    if (panel_) {
        // Set before the column is measured, as a hidden panel takes no room in the layout.
        panel_->setVisible(m.wide && panelWanted_);
        panel_->applyMetrics();
    }
    if (form_) form_->applyMetrics(m);
    // Layouts keep the size hints of the widgets they hold until each is told
    // that its own have changed: tell them all, so the column is measured
    // with the new sizes at once.
    for (QWidget* w : column_->findChildren<QWidget*>()) w->updateGeometry();
    column_->updateGeometry();
}

// The numbers have to match those given to m.gap() in applyMetrics(): change them together, or the
// fit comes out wrong. On the wide arrangement they add up to 40 + 36 + 64 + 40 = 180, before the
// form's own gaps.
double AuthPageFrame::shrinkableHeight(const AuthMetrics& m) const {
    // The gaps around the welcome text and the card's padding above and below.
    double sum = m.h(40) + m.h(36) + 2 * m.h(32) + m.h(40);
    if (form_) sum += form_->shrinkableHeight(m);
    return sum;
}

// setFixedWidth() sets the maximum width at once, while width() may still be the old one until the
// layout has run. Wrapped lines make the height depend on that width.
int AuthPageFrame::columnHeight() const {
    const int width = column_->maximumWidth();
    return columnLayout_->hasHeightForWidth() ? columnLayout_->totalHeightForWidth(width)
                                              : columnLayout_->totalSizeHint().height();
}

void AuthPageFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const AppPalette pal = paletteOf(this);
    if (metrics_.wide) {
        p.fillRect(rect(), pal.background());
        return;
    }
    // The card's colour goes under everything, so that room beside or below the sheet looks like
    // part of it. The gradient then covers the top band, which shows behind the welcome text and
    // around the sheet's rounded corners.
    p.fillRect(rect(), pal.card());
    const double band = scaledHeight(280);
    QLinearGradient gradient(0, 0, 0, band);
    gradient.setColorAt(0, QColor(0xED, 0xF3, 0xFF));
    gradient.setColorAt(1, QColor(0xF2, 0xF6, 0xFF));
    p.fillRect(QRectF(0, 0, width(), band), gradient);
}

}  // namespace zelvora
