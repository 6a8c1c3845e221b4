#pragma once

#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;

namespace zelvora::groups {

// The top bar of the membership pages: back at the leading edge, the title
// centred, and room for actions at the trailing edge.
class GroupPageBar : public QWidget {
    Q_OBJECT
public:
    GroupPageBar(const QString& title, QWidget* parent);
    [[nodiscard]] QAbstractButton* backButton() const { return back_; }
    [[nodiscard]] QLabel* titleLabel() const { return title_; }
    void setTitle(const QString& title);
    // Adds a widget at the trailing edge.
    void addTrailing(QWidget* widget);

Q_SIGNALS:
    void backRequested();

private:
    QAbstractButton* back_;
    QLabel* title_;
    QHBoxLayout* trailing_;
};

// A page background filled with the palette's background colour.
void fillGroupPageBackground(QWidget* page);

}  // namespace zelvora::groups
