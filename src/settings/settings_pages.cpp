#include "settings/settings_pages.h"

#include <QVBoxLayout>
#include <QWidget>

#include "settings/page_title_bar.h"
#include "settings/settings_install.h"
#include "ui/tokens.h"

namespace zelvora::settings {
namespace {
SettingsPages& registeredSettingsPages() {
    static SettingsPages pages = settingsRowPages();
    return pages;
}
}  // namespace

const SettingsPages& settingsPages() {
    return registeredSettingsPages();
}

void setSettingsPages(SettingsPages pages) {
    registeredSettingsPages() = std::move(pages);
}

QWidget* standInPage(const QString& title) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SettingsStandInPage"));
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, paletteOf(page).background());
    page->setPalette(pal);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PageTitleBar(title, true, page));
    column->addStretch(1);
    return page;
}

QWidget* pageOrStandIn(const std::function<QWidget*()>& factory, const QString& title) {
    QWidget* page = factory ? factory() : nullptr;
    return page ? page : standInPage(title);
}

}  // namespace zelvora::settings
