#include "app/home_tab_pages.h"

#include <array>

#include "account/session.h"
#include "moments/discover_page.h"
#include "settings/me_tab.h"
#include "ui/widgets/titled_placeholder.h"

namespace zelvora::app {
namespace {

std::array<TabPageFactory, kHomeTabCount>& factories() {
    static std::array<TabPageFactory, kHomeTabCount> f;
    return f;
}

QWidget* placeholderFor(HomeTab tab, const HomeContext& context) {
    switch (tab) {
        case HomeTab::chats: {
            auto* page = new ui::TitledPlaceholder(QStringLiteral("聊天"));
            page->setObjectName(QStringLiteral("ChatsTabPlaceholder"));
            return page;
        }
        case HomeTab::contacts: {
            auto* page = new ui::TitledPlaceholder(QStringLiteral("通讯录"));
            page->setObjectName(QStringLiteral("ContactsTabPlaceholder"));
            return page;
        }
        case HomeTab::discover:
            return new moments::DiscoverPage;
        case HomeTab::me:
            return new settings::MeTab(context.session.sync());
    }
    return nullptr;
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
    return page ? page : placeholderFor(tab, context);
}

}  // namespace zelvora::app
