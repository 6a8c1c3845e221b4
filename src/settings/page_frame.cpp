/*
 * Provides the common frame of the settings pages and the helpers that fill it.
 * settingsPageColumn() lays down the background and title bar, and below them a stacked layout
 * shows either the busy indicator or the scroll area. Pages add rows through columnLayout() and
 * can empty it with clearLayout() before filling it again.
 */
#include "settings/page_frame.h"

#include <QLabel>
#include <QLayoutItem>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "settings/busy_spinner.h"
#include "settings/page_title_bar.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::settings {
namespace {
constexpr int kSettingsFrameMaxWidth = 500;
}

SettingsPageFrame::SettingsPageFrame(const QString& title, QWidget* parent)
    : QWidget(parent),
      titleBar_(nullptr),
      stack_(new QStackedLayout),
      busy_(new QWidget),
      scroll_(new QScrollArea),
      column_(new QWidget),
      columnLayout_(new QVBoxLayout(column_)) {
    QVBoxLayout* page = settingsPageColumn(this, title, &titleBar_);
    page->addLayout(stack_, 1);

    auto* busyBox = new QVBoxLayout(busy_);
    auto* spinner = new BusySpinner(24, 2.5, AppPalette::primaryBlue(), busy_);
    spinner->setObjectName(QStringLiteral("SettingsPageBusy"));
    busyBox->addWidget(spinner, 0, Qt::AlignCenter);
    stack_->addWidget(busy_);

    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s12()),
                               int(AppSpacing::s16()), int(AppSpacing::s24()));
    // The column sits at the top centre of the holder, so when resizeEvent() caps its width the
    // spare space is split between both sides.
    centre->addWidget(column_, 1, Qt::AlignTop | Qt::AlignHCenter);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    scroll_->setWidget(holder);
    scroll_->viewport()->setAutoFillBackground(false);
    stack_->addWidget(scroll_);
    // The list is the initial view; a page that has to wait for data calls setLoading(true)
    // itself.
    stack_->setCurrentWidget(scroll_);
}

void SettingsPageFrame::setLoading(bool loading) {
    stack_->setCurrentWidget(loading ? busy_ : static_cast<QWidget*>(scroll_));
}

bool SettingsPageFrame::isLoading() const {
    return stack_->currentWidget() == busy_;
}

void SettingsPageFrame::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Decided anew on each resize, so a window can cross the wide border in both directions;
    // QWIDGETSIZE_MAX lifts the cap again.
    column_->setMaximumWidth(isWideLayout(this) ? kSettingsFrameMaxWidth : QWIDGETSIZE_MAX);
}

QVBoxLayout* settingsPageColumn(QWidget* page, const QString& title, PageTitleBar** bar) {
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, paletteOf(page).background());
    page->setPalette(pal);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* titleBar = new PageTitleBar(title, true, page);
    column->addWidget(titleBar);
    // `bar` may be null when the caller has no use for the title bar.
    if (bar) *bar = titleBar;
    return column;
}

// takeAt() hands over the item, which is deleted here at once, while its widget is left to
// deleteLater() because it may be the sender of the signal being handled. Until the event loop
// deletes it the widget is still a child of the page, so it is hidden first or it would show among
// the new rows.
void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QWidget* sectionCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Keeps a caption that contains markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(textStyle26().font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0x9CA3AF));
    label->setPalette(pal);
    label->setContentsMargins(int(AppSpacing::s8()), int(AppSpacing::s12()), 0,
                              int(AppSpacing::s8()));
    return label;
}

}  // namespace zelvora::settings
