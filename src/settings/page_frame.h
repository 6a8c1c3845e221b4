#pragma once

#include <QString>
#include <QWidget>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zelvora::settings {

class PageTitleBar;

// The body shared by the settings pages: the page background, the title bar
// with a back control, then either a centred busy indicator or a scrolling
// column (at most 500 wide on wide windows) that the page fills.
class SettingsPageFrame : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPageFrame(const QString& title, QWidget* parent = nullptr);

    PageTitleBar* titleBar() const { return titleBar_; }
    // The column inside the scroll area; rows go here.
    QWidget* column() const { return column_; }
    QVBoxLayout* columnLayout() const { return columnLayout_; }
    // Shows only the busy indicator (true) or the list (false).
    void setLoading(bool loading);
    bool isLoading() const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    PageTitleBar* titleBar_;
    QStackedLayout* stack_;
    QWidget* busy_;
    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
};

// Gives `page` the page background and a column holding a title bar with a
// back control; the page's content goes below it in the returned column.
[[nodiscard]] QVBoxLayout* settingsPageColumn(QWidget* page, const QString& title,
                                              PageTitleBar** bar = nullptr);

// Removes and deletes every item of `layout` (widgets included).
void clearLayout(QVBoxLayout* layout);

// A small grey caption above a card ("当前设备", "朋友圈可见范围").
[[nodiscard]] QWidget* sectionCaption(const QString& text, QWidget* parent = nullptr);

}  // namespace zelvora::settings
