#pragma once

#include <QWidget>

namespace zelvora::chat {

// Over the whole page while files are dragged over it: a blue tint and a
// card reading "松开以发送文件". It never takes input.
class DropOverlay : public QWidget {
    Q_OBJECT
public:
    explicit DropOverlay(QWidget* parent = nullptr);
    [[nodiscard]] static QString text();

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace zelvora::chat
