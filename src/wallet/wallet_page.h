#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zelvora::ui {
class PullToRefreshList;
}

namespace zelvora::wallet {

// The frame of a wallet page: a title bar with a back button (closes the
// page where it was opened), the title and room for trailing controls, over
// a vertically scrolling column that is at most 500 wide and centred on
// wide windows.
class WalletPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 500;

    explicit WalletPage(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QWidget* backButton() const { return back_; }

protected:
    // The column the page fills, inside the scroll area.
    [[nodiscard]] QVBoxLayout* column() const { return column_; }
    [[nodiscard]] QWidget* columnWidget() const { return columnWidget_; }
    [[nodiscard]] QHBoxLayout* trailing() const { return trailing_; }
    [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
    // Puts the scrolling column inside a pull-to-refresh list (refresh only,
    // no load-more footer) and returns it.
    ui::PullToRefreshList* pullToRefreshColumn();
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitColumn();
    QWidget* back_;
    QLabel* title_;
    QHBoxLayout* trailing_;
    QScrollArea* scroll_;
    QWidget* columnWidget_;
    QVBoxLayout* column_;
};

// A label of plain text in a style.
[[nodiscard]] QLabel* walletLabel(const QString& text, double size, int weight,
                                  const QColor& colour, QWidget* parent = nullptr);
void setLabelColour(QLabel* label, const QColor& colour);

}  // namespace zelvora::wallet
