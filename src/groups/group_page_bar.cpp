#include "groups/group_page_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::groups {

GroupPageBar::GroupPageBar(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(qRound(scaledHeight(56)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(qRound(scaledWidth(8)), 0, qRound(scaledWidth(12)), 0);
    row->setSpacing(qRound(scaledWidth(8)));
    back_ = ui::backButton(this, paletteOf(parent).textPrimary());
    connect(back_, &QAbstractButton::clicked, this, &GroupPageBar::backRequested);
    row->addWidget(back_);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(textStyle34Semibold().font());
    title_->setAlignment(Qt::AlignCenter);
    row->addWidget(title_, 1);
    auto* right = new QWidget(this);
    trailing_ = new QHBoxLayout(right);
    trailing_->setContentsMargins(0, 0, 0, 0);
    trailing_->setSpacing(qRound(scaledWidth(8)));
    right->setMinimumWidth(back_->sizeHint().width());
    row->addWidget(right);
}

void GroupPageBar::setTitle(const QString& title) {
    title_->setText(title);
}

void GroupPageBar::addTrailing(QWidget* widget) {
    trailing_->addWidget(widget);
}

void fillGroupPageBackground(QWidget* page) {
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, paletteOf(page).background());
    page->setPalette(pal);
}

}  // namespace zelvora::groups
