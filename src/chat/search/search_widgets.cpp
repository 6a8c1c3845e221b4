/*
 * Builds the small pieces that search pages share: a spinner, a search field, a back button and a
 * centred message, plus the way to close such a page. The make functions create widgets under the
 * given parent and return plain pointers to the parts the page drives itself; they connect no
 * signals. Colours are read from the parent's palette while building.
 */
#include "chat/search/search_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTransform>
#include <QVBoxLayout>

#include "chat/selection/selection_glyphs.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::chat {

SearchSpinner::SearchSpinner(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("加载中"));
    turn_.setStartValue(0.0);
    turn_.setEndValue(360.0);
    turn_.setDuration(900);
    // Loops without end; 0 and 360 degrees are the same angle, so the restart shows no jump.
    turn_.setLoopCount(-1);
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// The animation runs only while the widget is shown, so a hidden spinner asks for no repaints.
void SearchSpinner::showEvent(QShowEvent*) {
    turn_.start();
}
void SearchSpinner::hideEvent(QHideEvent*) {
    turn_.stop();
}

void SearchSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = scaledWidth(12);
    const QPointF c = QRectF(rect()).center();
    p.setPen(QPen(paletteOf(this).textHint(), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Arc angles are in sixteenths of a degree and grow counter-clockwise, so the minus sign makes
    // the arc turn clockwise: a value of 90 starts it at -1440. The span of 270 degrees leaves a
    // quarter open, which makes the turning visible.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r),
              -qRound(turn_.currentValue().toDouble() * 16), 270 * 16);
}

SearchBox makeSearchBox(QWidget* parent, const QString& placeholder) {
    const AppPalette palette = paletteOf(parent);
    SearchBox out;
    out.box = new QWidget(parent);
    out.box->setObjectName(QStringLiteral("searchBox"));
    out.box->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names this one widget, so the fill and the rounding do not spread to the child
    // widgets.
    out.box->setStyleSheet(QStringLiteral("#searchBox{border-radius:%1px;background:%2;}")
                               .arg(qRound(scaledWidth(10)))
                               .arg(palette.fill().name()));
    out.box->setFixedHeight(qRound(scaledHeight(36)));
    auto* line = new QHBoxLayout(out.box);
    line->setContentsMargins(qRound(scaledWidth(10)), 0, qRound(scaledWidth(4)), 0);
    line->setSpacing(qRound(scaledWidth(6)));
    auto* glyph = new QLabel(out.box);
    glyph->setPixmap(selectionGlyph(SelectionGlyph::search, 16, palette.textHint()).pixmap(16, 16));
    line->addWidget(glyph);
    out.field = new QLineEdit(out.box);
    out.field->setPlaceholderText(placeholder);
    out.field->setAccessibleName(placeholder);
    out.field->setFrame(false);
    out.field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;}"));
    line->addWidget(out.field, 1);
    out.clear = new ui::IconButton(QStringLiteral("清除"), out.box);
    out.clear->setIcon(QIcon(ui::iconPixmap(ui::glyph::xmark, 14, palette.textHint())));
    out.clear->setIconSize(QSize(14, 14));
    out.clear->setFixedSize(28, 28);
    out.clear->setFocusPolicy(Qt::StrongFocus);
    // The page has to show this button and connect it, for example when the field gains or loses
    // text.
    out.clear->hide();
    line->addWidget(out.clear);
    return out;
}

ui::IconButton* makeBackButton(QWidget* parent) {
    return ui::backButton(parent, paletteOf(parent).textPrimary());
}

CentredMessage makeCentredMessage(QWidget* parent, bool withGlyph, const QString& title,
                                  const QString& detail) {
    const AppPalette palette = paletteOf(parent);
    CentredMessage out;
    out.widget = new QWidget(parent);
    auto* column = new QVBoxLayout(out.widget);
    column->setSpacing(qRound(scaledHeight(8)));
    column->addStretch(1);
    if (withGlyph) {
        const int side = qRound(scaledWidth(72));
        auto* circle = new QLabel(out.widget);
        circle->setFixedSize(side, side);
        circle->setAlignment(Qt::AlignCenter);
        // A radius of half the side turns the square label into a circle: a side of 72 gives 36.
        circle->setStyleSheet(QStringLiteral("QLabel{border-radius:%1px;background:%2;}")
                                  .arg(side / 2)
                                  .arg(palette.fill().name()));
        circle->setPixmap(
            selectionGlyph(SelectionGlyph::search, 32, palette.textHint()).pixmap(32, 32));
        column->addWidget(circle, 0, Qt::AlignHCenter);
        column->addSpacing(qRound(scaledHeight(8)));
    }
    // Creates one wrapped line and adds it to the column at once, so the order of the calls below
    // is the order on screen.
    const auto label = [&](const QString& text, const TextStyle& style, const QColor& colour) {
        auto* l = new QLabel(text, out.widget);
        l->setFont(style.font());
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, colour);
        l->setPalette(pal);
        column->addWidget(l, 0, Qt::AlignHCenter);
        return l;
    };
    out.title = label(title, withGlyph ? textStyle30Medium() : TextStyle{14, 400, 1.3, 0},
                      withGlyph ? palette.textPrimary() : palette.textSecondary());
    // Only a null string leaves the second label out, and out.detail then stays null. An empty but
    // non-null string still creates a label that the page can fill later.
    if (!detail.isNull()) out.detail = label(detail, textStyle26(), palette.textSecondary());
    // With a stretch of 1 above and 2 below, the content sits above the middle: 300 spare pixels
    // split into 100 and 200.
    column->addStretch(2);
    return out;
}

// Both ways require the page to be on top, because popping removes the top entry: a covered page
// would otherwise close the one above it. If the navigator cannot pop, the detail pane is tried,
// and if neither matches nothing happens.
void closeSearchPage(QWidget* page) {
    if (Navigator* nav = Navigator::of(page); nav && nav->top() == page && nav->canPop()) {
        nav->pop();
        return;
    }
    if (DetailPaneStack* stack = detailPaneStackOf(page); stack && stack->top() == page)
        popDetailPage(stack);
}

}  // namespace zelvora::chat
