#pragma once

#include <QLabel>

namespace zelvora::ui {

// One line of plain text that ends in an ellipsis when it is too narrow;
// text() keeps the whole text, and the label never asks for more width.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace zelvora::ui
