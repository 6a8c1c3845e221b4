#include "app/home_layout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/nav_rail.h"
#include "app/split_pane.h"
#include "ui/alert_dialog.h"
#include "ui/modal_layer.h"
#include "ui/pane_focus.h"
#include "ui/presentation.h"

namespace zelvora::app {

HomeLayout::HomeLayout(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), stack_(new DetailPaneStack(this)) {
    setObjectName(QStringLiteral("HomeLayout"));
    setActiveDetailPaneStack(stack_);
    DetailPaneScope::attach(this, stack_);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // No tablet builder: the one split pane serves tablet and desktop, so its
    // fraction survives the window crossing 900; only its minimum changes.
    responsive_ = new ResponsiveLayout([this] { return buildNarrow(); }, nullptr,
                                       [this] { return buildWide(); }, this);
    box->addWidget(responsive_);
    // Passive: it sees key presses on their way to the focused widget.
    qApp->installEventFilter(this);
}

HomeLayout::~HomeLayout() {
    qApp->removeEventFilter(this);
    // A newer home layout may already hold the slot.
    if (activeDetailPaneStack() == stack_) setActiveDetailPaneStack(nullptr);
}

QWidget* HomeLayout::buildNarrow() {
    split_ = nullptr;
    rail_ = nullptr;
    QWidget* page = actions_.makeTabPage ? actions_.makeTabPage(selected_) : new QWidget;
    tabPage_ = page;
    return page;
}

QWidget* HomeLayout::buildWide() {
    auto* rail = new NavRail;
    rail->setSelectedIndex(selected_);
    rail->setCounts(chats_, contacts_, discover_);
    rail->setAvatarUrl(avatarUrl_);
    rail->setAccountName(accountName_);
    connect(rail, &NavRail::tabSelected, this, &HomeLayout::selectTab);
    connect(rail, &NavRail::newInstanceRequested, this, [this] {
        if (actions_.newInstance) actions_.newInstance();
    });
    connect(rail, &NavRail::switchAccountRequested, this, [this] {
        if (actions_.switchAccount) actions_.switchAccount();
    });
    connect(rail, &NavRail::logoutRequested, this, &HomeLayout::confirmLogout);
    QWidget* page = actions_.makeTabPage ? actions_.makeTabPage(selected_) : new QWidget;
    tabPage_ = page;
    auto* placeholder = new EmptyDetailPlaceholder;
    placeholder->setShowsHint(selected_ == kChatsTab);
    placeholder_ = placeholder;
    auto* detail = new DetailPaneView(stack_, placeholder);
    detail->setObjectName(QStringLiteral("DetailPane"));
    auto* split =
        new SplitPane(rail, page, detail, kDesktopFraction, kDesktopMinListWidth, kMaxFraction);
    // Tablet and desktop differ only in these two values.
    split->setFormResolver([split] {
        const bool desktop =
            layoutModeForWidth(split->window()->width()) == ui::LayoutMode::desktop;
        return SplitPane::Form{desktop ? kDesktopFraction : kTabletFraction,
                               desktop ? kDesktopMinListWidth : kTabletMinListWidth};
    });
    split_ = split;
    rail_ = rail;
    return split;
}

void HomeLayout::selectTab(int index) {
    if (index == selected_) return;
    selected_ = index;
    if (rail_) rail_->setSelectedIndex(index);
    if (placeholder_) placeholder_->setShowsHint(index == kChatsTab);
    // Only the wide form has a rail to select from.
    if (split_) {
        QWidget* page = actions_.makeTabPage ? actions_.makeTabPage(index) : new QWidget;
        tabPage_ = page;
        split_->setListPane(page);
    }
    clearPaneStack(stack_);
}

void HomeLayout::setCounts(qint64 chats, qint64 contacts, qint64 discover) {
    chats_ = chats;
    contacts_ = contacts;
    discover_ = discover;
    if (rail_) rail_->setCounts(chats, contacts, discover);
}

void HomeLayout::setAvatarUrl(const QString& url) {
    avatarUrl_ = url;
    if (rail_) rail_->setAvatarUrl(url);
}

void HomeLayout::setAccountName(const QString& name) {
    accountName_ = name;
    if (rail_) rail_->setAccountName(name);
}

void HomeLayout::confirmLogout() {
    if (confirming_) return;
    confirming_ = true;
    QPointer<HomeLayout> self(this);
    [](QPointer<HomeLayout> self) -> QCoro::Task<void> {
        bool confirmed = false;
        confirmed = co_await ui::showAlert(self.data(), QStringLiteral("退出账号"),
                                           QStringLiteral("确定要退出当前账号吗？"),
                                           QStringLiteral("取消"), QStringLiteral("退出"), true);
        if (!self) co_return;
        self->confirming_ = false;
        if (confirmed && self->actions_.logout) self->actions_.logout();
    }(self);
}

void HomeLayout::focusNextPane(bool backwards) {
    if (!split_) return;
    QWidget* rail = split_->rail();
    QWidget* panes[3] = {rail, split_->listPane(), split_->detailPane()};
    QWidget* focus = QApplication::focusWidget();
    int at = -1;
    for (int i = 0; i < 3; ++i)
        if (focus && panes[i] && (panes[i] == focus || panes[i]->isAncestorOf(focus))) at = i;
    // From outside the panes, the list comes first either way.
    int next = at < 0 ? 1 : at;
    for (int step = 0; step < 3; ++step) {
        if (at >= 0 || step > 0) next = (next + (backwards ? 2 : 1)) % 3;
        QWidget* pane = panes[next];
        if (!pane || !pane->isVisible()) continue;
        // The rail is entered at the selected tab.
        if (pane == rail && rail_) {
            if (QWidget* tab = rail_->item(rail_->selectedIndex())) {
                tab->setFocus(Qt::ShortcutFocusReason);
                return;
            }
        }
        if (ui::focusPane(pane)) return;
    }
}

void HomeLayout::onEscape() {
    const int depth = int(stack_->pages().size());
    if (depth >= 2)
        popDetailPage(stack_);
    else if (depth == 1)
        clearPaneStack(stack_);
}

bool HomeLayout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && split_) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Once per press: the event also travels up to the focused widget's
        // parents; only its first delivery (to the focused widget) counts.
        QWidget* focus = QApplication::focusWidget();
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && focus && watched == focus &&
            (focus == split_ || split_->isAncestorOf(focus)))
            onEscape();
        // F6 moves the focus from pane to pane (Shift+F6 back), as desktop
        // applications do; with nothing focused, the key reaches the window.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_F6 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier) &&
            watched == (focus ? static_cast<QObject*>(focus) : window()) &&
            window()->isActiveWindow() && !ui::ModalLayer::top() &&
            (!focus || focus->window() == window())) {
            focusNextPane(mods == Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zelvora::app
