/*
 * Draws a page's title and a back button that is shown only while there is a page to go back to.
 * canClosePage() answers that from the Navigator in the mobile layout and from the detail pane
 * stack otherwise. refreshBack() applies the answer when the bar is shown or resized and when a
 * watched stack changes.
 */
#include "settings/page_title_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::settings {

// Without a navigator or pane stack around `context` the answer is false. A pane stack with one
// page has nothing beneath it, so closing needs at least two.
bool canClosePage(const QWidget* context) {
    if (deviceClassOf(context) == ui::LayoutMode::mobile) {
        Navigator* nav = Navigator::of(context);
        return nav && nav->canPop();
    }
    DetailPaneStack* stack = detailPaneStackOf(context);
    return stack && stack->pages().size() > 1;
}

namespace {
ui::IconButton* makeBack(QWidget* bar, const QColor& colour) {
    auto* back = ui::backButton(bar, colour);
    back->setObjectName(QStringLiteral("back"));
    back->setFixedHeight(std::max(40, scaledHeightPx(48)));
    // Hidden until refreshBack() has found out whether the page can be closed.
    back->hide();
    QObject::connect(back, &QAbstractButton::clicked, bar, [bar] { closePage(bar); });
    return back;
}
}  // namespace

PageTitleBar::PageTitleBar(const QString& title, bool showBack, QWidget* parent)
    : QWidget(parent), showBack_(showBack), title_(new QLabel(title, this)) {
    setObjectName(QStringLiteral("PageTitleBar"));
    back_ = makeBack(this, paletteOf(this).textPrimary());
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(textStyle40Medium().font());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(AppSpacing::s16(), AppSpacing::s8(), AppSpacing::s16(),
                            AppSpacing::s8());
    row->setSpacing(AppSpacing::s8());
    row->addWidget(back_);
    row->addWidget(title_, 1);
    applyColours();
}

QString PageTitleBar::title() const {
    return title_->text();
}

bool PageTitleBar::backShown() const {
    // Asks for the button's own hidden flag; isVisible() would also be false whenever the page
    // around it is not on screen.
    return !back_->isHidden();
}

// The colour is given to the back button when it is made, so a new button takes the old one's
// place in the row and keeps its shown or hidden state.
void PageTitleBar::setForeground(const QColor& colour) {
    foreground_ = colour;
    ui::IconButton* old = back_;
    back_ = makeBack(this, colour);
    back_->setVisible(!old->isHidden());
    // replaceWidget() returns the old layout item, which now belongs to the caller; the old button
    // is not deleted with it and goes separately.
    delete layout()->replaceWidget(old, back_);
    delete old;
    applyColours();
}

void PageTitleBar::applyColours() {
    QPalette pal = title_->palette();
    pal.setColor(QPalette::WindowText,
                 foreground_.isValid() ? foreground_ : paletteOf(this).textPrimary());
    title_->setPalette(pal);
}

void PageTitleBar::refreshBack() {
    // Connects only when the navigator differs from the watched one, so repeated calls from show
    // and resize events do not pile up connections. The pane stack below follows the same rule.
    if (Navigator* nav = Navigator::of(this); nav != watchedNavigator_) {
        if (watchedNavigator_) disconnect(watchedNavigator_, nullptr, this, nullptr);
        watchedNavigator_ = nav;
        if (nav) connect(nav, &Navigator::stackChanged, this, &PageTitleBar::refreshBack);
    }
    if (DetailPaneStack* pane = detailPaneStackOf(this); pane != watchedPane_) {
        if (watchedPane_) disconnect(watchedPane_, nullptr, this, nullptr);
        watchedPane_ = pane;
        if (pane) connect(pane, &DetailPaneStack::changed, this, &PageTitleBar::refreshBack);
    }
    back_->setVisible(showBack_ && canClosePage(this));
}

void PageTitleBar::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    refreshBack();
}

void PageTitleBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A window crossing the narrow/wide border changes what closePage() does.
    if (isVisible()) refreshBack();
}

void PageTitleBar::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // applyColours() sets the palette of the label, not of the bar, so it does not trigger this
    // branch again.
    if (e->type() == QEvent::PaletteChange) applyColours();
}

}  // namespace zelvora::settings
