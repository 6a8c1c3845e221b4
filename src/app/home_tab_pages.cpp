/*
 * Keeps one factory slot per home tab in a table shared by the setter and the creator; a slot has
 * to be filled before its page is asked for, or the caller gets an empty widget.
 */
#include "app/home_tab_pages.h"

#include <array>

#include "ui/page_link.h"

namespace zelvora::app {
namespace {

std::array<TabPageFactory, kHomeTabCount>& factories() {
    static std::array<TabPageFactory, kHomeTabCount> f;
    return f;
}

}  // namespace

void setTabPageFactory(HomeTab tab, TabPageFactory factory) {
    factories()[std::size_t(tab)] = std::move(factory);
}

QWidget* createTabPage(int tabIndex, const HomeContext& context) {
    const HomeTab tab =
        tabIndex >= 0 && tabIndex < kHomeTabCount ? HomeTab(tabIndex) : HomeTab::chats;
    const TabPageFactory& f = factories()[std::size_t(tab)];
    QWidget* page = f ? f(context) : nullptr;
    if (page) return page;
    // Only an empty slot is reported; an installed factory that returns nullptr just gets the
    // empty widget.
    if (!f) ui::missingPageLink(QStringLiteral("app::setTabPageFactory(%1)").arg(int(tab)));
    // The shell needs a widget in the tab's place.
    return new QWidget;
}

}  // namespace zelvora::app
