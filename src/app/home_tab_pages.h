#pragma once

#include <QWidget>
#include <functional>

namespace zelvora {
class Session;
struct SessionServices;
}  // namespace zelvora

namespace zelvora::app {

// The four tabs of the home screen, in tab order.
enum class HomeTab { chats = 0, contacts = 1, discover = 2, me = 3 };
inline constexpr int kHomeTabCount = 4;

// What a tab page is built from: the signed-in session (store, socket, sync
// layer) and the process-wide services.
struct HomeContext {
    Session& session;
    SessionServices& services;
};

// Each tab's page comes from a factory installed at start-up (before the
// first login) by the folder that owns the page; a tab nothing installed is
// reported as a wiring fault (ui::missingPageLink) and stays empty. The wide
// layout builds only the current tab's page and builds it anew when the tab
// is selected again; the narrow layout builds all four.
using TabPageFactory = std::function<QWidget*(const HomeContext& context)>;
// An empty factory uninstalls the tab's page.
void setTabPageFactory(HomeTab tab, TabPageFactory factory);
// A new page of `tab`; an index outside the four gives the chats page.
[[nodiscard]] QWidget* createTabPage(int tabIndex, const HomeContext& context);

}  // namespace zelvora::app
