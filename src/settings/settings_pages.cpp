/*
 * Keeps one process-wide table of page factories, which starts out as settingsRowPages(), and
 * turns a row's factory into a widget or a missing-page report.
 */
#include "settings/settings_pages.h"

#include "settings/settings_install.h"
#include "ui/page_link.h"

namespace zelvora::settings {
namespace {
SettingsPages& registeredSettingsPages() {
    // Built on the first call, so the order of static initialisation across files does not matter.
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

QWidget* linkedPage(const std::function<QWidget*()>& factory, const QString& link,
                    QWidget* context) {
    if (factory) return factory();
    ui::missingPageLink(QStringLiteral("settingsPages().") + link, context);
    return nullptr;
}

}  // namespace zelvora::settings
