#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace zelvora {
class DetailPaneStack;
class Navigator;
}  // namespace zelvora

namespace zelvora::ui {
class IconButton;
}

namespace zelvora::settings {

// A page's top bar: an optional back chevron and the title in the remaining
// width. The chevron shows only when `showBack` is set and closePage() would
// act for the page: a detail pane deeper than one page on wide windows, a
// navigator that can pop on narrow ones. It follows both as they change.
class PageTitleBar : public QWidget {
    Q_OBJECT
public:
    PageTitleBar(const QString& title, bool showBack, QWidget* parent = nullptr);

    QString title() const;
    bool showBack() const { return showBack_; }
    // Whether the back chevron is shown now.
    bool backShown() const;
    ui::IconButton* backButton() const { return back_; }
    // Title and chevron in `colour` (for bars on a coloured page) instead
    // of the theme's text colour.
    void setForeground(const QColor& colour);

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void refreshBack();
    void applyColours();
    bool showBack_;
    QColor foreground_;  // invalid: the theme's text colour
    QLabel* title_;
    ui::IconButton* back_;
    QPointer<Navigator> watchedNavigator_;
    QPointer<DetailPaneStack> watchedPane_;
};

// Whether closePage() on `context` would close something now.
[[nodiscard]] bool canClosePage(const QWidget* context);

}  // namespace zelvora::settings
