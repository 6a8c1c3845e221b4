#pragma once

#include <QAbstractButton>

namespace zelvora::chat {

// A row that acts as one button around child widgets laid out inside it:
// a tap anywhere that no child control takes clicks it; it takes the focus,
// acts on Space and Enter and draws a focus ring. Its accessible name is
// set by its owner.
class TapRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit TapRow(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace zelvora::chat
