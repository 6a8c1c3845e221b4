/*
 * Lays out a page's top bar as three parts in a row: a leading box with the back button, a
 * stretching title and a trailing box for added widgets. The title is centred only within its own
 * part, so it sits in the middle of the bar only while both boxes are equally wide. The balance
 * step restores that on creation, after each added widget, and on show and resize.
 */
#include "ui/widgets/page_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::ui {

int PageBar::barHeight() {
    return qRound(scaledHeight(56));
}

PageBar::PageBar(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(barHeight());
    auto* row = new QHBoxLayout(this);
    const int side = qRound(scaledWidth(8));
    row->setContentsMargins(side, 0, side, 0);
    row->setSpacing(side);
    leading_ = new QWidget(this);
    auto* lead = new QHBoxLayout(leading_);
    lead->setContentsMargins(0, 0, 0, 0);
    back_ = ui::backButton(leading_, paletteOf(parent).textPrimary());
    QSizePolicy keep = back_->sizePolicy();
    // A hidden button still counts in the leading box's size hint, so hiding it does not shift the
    // title.
    keep.setRetainSizeWhenHidden(true);
    back_->setSizePolicy(keep);
    connect(back_, &QAbstractButton::clicked, this, &PageBar::backRequested);
    lead->addWidget(back_);
    lead->addStretch(1);
    row->addWidget(leading_);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(textStyle34Semibold().font());
    title_->setAlignment(Qt::AlignCenter);
    row->addWidget(title_, 1);
    trailingBox_ = new QWidget(this);
    trailing_ = new QHBoxLayout(trailingBox_);
    trailing_->setContentsMargins(0, 0, 0, 0);
    trailing_->setSpacing(side);
    // The stretch comes first and pushes later widgets to the trailing edge, in the order they are
    // added.
    trailing_->addStretch(1);
    row->addWidget(trailingBox_);
    balance();
}

void PageBar::balance() {
    // The hints come from the inner layouts, not from the widths fixed below, so the boxes can
    // shrink again as well as grow. With hints of 40 and 96 both become 96.
    const int wide = std::max(leading_->sizeHint().width(), trailingBox_->sizeHint().width());
    leading_->setFixedWidth(wide);
    trailingBox_->setFixedWidth(wide);
}

void PageBar::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Picks up a child whose size hint changed after it was added.
    balance();
}

void PageBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    balance();
}

void PageBar::setTitle(const QString& title) {
    title_->setText(title);
}

void PageBar::addTrailing(QWidget* widget) {
    widget->setParent(trailingBox_);
    trailing_->addWidget(widget);
    balance();
}

void PageBar::setBackShown(bool shown) {
    back_->setVisible(shown);
}

}  // namespace zelvora::ui
