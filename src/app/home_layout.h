#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/nav_rail.h"
#include "app/split_pane.h"

namespace zelvora {
class DetailPaneStack;
class DetailPaneView;
class ResponsiveLayout;
}  // namespace zelvora

namespace zelvora::app {

// The signed-in home screen of a wide window: the rail, the list pane with
// the selected tab's page, the divider and the detail pane (the top page of
// its DetailPaneStack, or the empty pane, which says "选择一个聊天开始对话"
// beside the chats tab only). Each home layout starts
// on the chats tab with an empty detail pane. Escape while the focus is in
// the panes closes the top detail page.
class HomeLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTabletFraction = 0.35;
    static constexpr double kTabletMinListWidth = 200;
    static constexpr double kDesktopFraction = 0.3;
    static constexpr double kDesktopMinListWidth = 220;
    static constexpr double kMaxFraction = 0.5;
    // The rail index of the chats tab, the one whose empty pane has a hint.
    static constexpr int kChatsTab = 0;

    struct Actions {
        // A new page of the tab at the index.
        std::function<QWidget*(int index)> makeTabPage;
        std::function<void()> newInstance;
        // "切换账号": logout at once.
        std::function<void()> switchAccount;
        // The logout that "退出" of the confirmation runs.
        std::function<void()> logout;
    };

    explicit HomeLayout(Actions actions, QWidget* parent = nullptr);
    ~HomeLayout() override;

    int selectedTab() const { return selected_; }
    // Selecting another tab shows its page and empties the detail pane;
    // selecting the selected tab changes nothing.
    void selectTab(int index);
    void setCounts(qint64 chats, qint64 contacts, qint64 discover);
    void setAvatarUrl(const QString& url);
    void setAccountName(const QString& name);
    // "退出账号" / "确定要退出当前账号吗？" with "取消" and "退出".
    void confirmLogout();

    DetailPaneStack* detailStack() const { return stack_; }
    // The wide form's parts (null in the narrow form).
    SplitPane* splitPane() const { return split_; }
    NavRail* rail() const { return rail_; }
    QWidget* currentTabPage() const { return tabPage_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildWide();
    QWidget* buildNarrow();
    void onEscape();
    // F6: the focus goes to the next of rail, list pane and detail pane that
    // can take it (the previous one with `backwards`).
    void focusNextPane(bool backwards);

    Actions actions_;
    DetailPaneStack* stack_;
    ResponsiveLayout* responsive_;
    QPointer<SplitPane> split_;
    QPointer<NavRail> rail_;
    QPointer<QWidget> tabPage_;
    QPointer<EmptyDetailPlaceholder> placeholder_;
    int selected_ = 0;
    qint64 chats_ = 0, contacts_ = 0, discover_ = 0;
    QString avatarUrl_;
    QString accountName_;
    bool confirming_ = false;
};

}  // namespace zelvora::app
