#pragma once

#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;

namespace zelvora::ui {

// The top bar of a page: 56 units high, the back chevron at the leading
// edge, the title centred, and room for actions at the trailing edge.
class PageBar : public QWidget {
    Q_OBJECT
public:
    PageBar(const QString& title, QWidget* parent);
    [[nodiscard]] QAbstractButton* backButton() const { return back_; }
    [[nodiscard]] QLabel* titleLabel() const { return title_; }
    void setTitle(const QString& title);
    // Adds a widget at the trailing edge.
    void addTrailing(QWidget* widget);
    // Hides or shows the back chevron; its room stays, so the title keeps
    // its place in the middle.
    void setBackShown(bool shown);

    // The bar's height in pixels at the current scale.
    [[nodiscard]] static int barHeight();

Q_SIGNALS:
    void backRequested();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Both sides as wide as the wider one, so the title sits in the middle.
    void balance();
    QWidget* leading_;
    QWidget* trailingBox_;
    QAbstractButton* back_;
    QLabel* title_;
    QHBoxLayout* trailing_;
};

}  // namespace zelvora::ui
