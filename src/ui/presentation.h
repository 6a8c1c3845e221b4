#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/enums.h"
#include "ui/navigator.h"

namespace zelvora {

constexpr double kDesktopMinWidth = 900;
constexpr double kTabletMinWidth = 600;

// Layout class by logical width: desktop from 900, tablet from 600, else mobile.
[[nodiscard]] ui::LayoutMode layoutModeForWidth(double width);
// Layout class of the window `context` lives in.
[[nodiscard]] ui::LayoutMode deviceClassOf(const QWidget* context);
[[nodiscard]] bool isWideLayout(const QWidget* context);

// The pages of the wide layout's detail pane, bottom first. The stack owns
// its pages and deletes those it drops. `changed` follows every change.
class DetailPaneStack : public QObject {
    Q_OBJECT
public:
    explicit DetailPaneStack(QObject* parent = nullptr);
    ~DetailPaneStack() override;

    QList<QWidget*> pages() const;
    QWidget* top() const;
    bool isEmpty() const { return pages_.isEmpty(); }

    void push(QWidget* page);
    void replace(QWidget* page);  // one notification, no empty state in between
    bool pop();                   // no notification when empty
    void clear();                 // notifies even when already empty

Q_SIGNALS:
    void changed();

private:
    void drop(QWidget* page);
    QList<QPointer<QWidget>> pages_;
};

void pushDetailPage(DetailPaneStack* stack, QWidget* page);
void replaceDetailPage(DetailPaneStack* stack, QWidget* page);
void popDetailPage(DetailPaneStack* stack);
void clearPaneStack(DetailPaneStack* stack);

// Makes `stack` findable from every widget below `scopeRoot`.
class DetailPaneScope {
public:
    static void attach(QWidget* scopeRoot, DetailPaneStack* stack);
    static void detach(QWidget* scopeRoot);
};
// The stack of the nearest scope above `context`, or nullptr.
[[nodiscard]] DetailPaneStack* detailPaneStackOf(const QWidget* context);

// The stack of the mounted home layout, for code without a context below it
// (banner, notification taps). The home layout sets and clears it.
[[nodiscard]] DetailPaneStack* activeDetailPaneStack();
void setActiveDetailPaneStack(DetailPaneStack* stack);

// Shows the top page of a DetailPaneStack, or `placeholder` when it is empty.
class DetailPaneView : public QWidget {
    Q_OBJECT
public:
    DetailPaneView(DetailPaneStack* stack, QWidget* placeholder, QWidget* parent = nullptr);

private:
    void sync();
    QPointer<DetailPaneStack> stack_;
    QPointer<QWidget> placeholder_;
    QPointer<QWidget> shown_;
};

// Opens a sub-page where it fits: a slide route on narrow windows, the detail
// pane on wide ones (nothing when the caller is outside the home layout).
void presentAdaptive(QWidget* context, QWidget* page);
// Like presentAdaptive(), but a wide window without a detail pane (outside
// the home layout) gets a slide route on the nearest navigator instead.
void presentOrPush(QWidget* context, QWidget* page);
// Pushes `page` as a slide route on the navigator `context` is in; deletes
// the page when there is none.
void pushSlidePage(QWidget* context, QWidget* page);
// Makes `page` the detail pane's only page, or pushes a slide route when
// there is no detail pane.
void openPage(QWidget* context, QWidget* page);
// Closes the current sub-page where it was opened.
void closePage(QWidget* context);
// Closes `page` itself where it lies on top: the detail pane's top page, else
// its navigator's top route. Unlike closePage() it also closes a page on a
// full-window route over a wide window; a page on neither top stays.
void closeOwnPage(QWidget* page);
// Pops routes of the nearest navigator until `predicate` holds for the top.
void popToRoot(QWidget* context,
               const std::function<bool(int index, QWidget* page)>& predicate = nullptr);
// Leaves a context that no longer exists: clears the pane, else pops to root.
void leaveToRoot(QWidget* context);

// Builds one of its builders' views by the layout class of its window and
// rebuilds when a resize changes which builder applies.
class ResponsiveLayout : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*()>;
    ResponsiveLayout(Builder mobile, Builder tablet, Builder desktop, QWidget* parent = nullptr);

    QWidget* current() const { return current_; }
    ui::LayoutMode mode() const { return mode_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    Builder mobile_, tablet_, desktop_;
    QPointer<QWidget> current_;
    ui::LayoutMode mode_ = ui::LayoutMode::mobile;
    int builderIndex_ = -1;
};

}  // namespace zelvora
