#pragma once

#include <QString>
#include <QWidget>

namespace zelvora::contacts {

// The letter index at the right of the contacts list: "★", "A".."Z" from top
// to bottom, the current letter larger, bold and in the accent colour. It
// reacts to vertical drags only: each move over it names the letter under
// the pointer ("★" as "#"); a click without a drag does nothing. From the
// keyboard, Up and Down step through the letters.
class IndexBar : public QWidget {
    Q_OBJECT
public:
    // A press becomes a drag after this many pixels of movement.
    static constexpr int kDragThreshold = 3;

    explicit IndexBar(QWidget* parent = nullptr);

    // The highlighted key ("#" shows on "★"); empty for none.
    void setCurrentKey(const QString& key);
    [[nodiscard]] QString currentKey() const { return current_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void keyDragged(const QString& key);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QString current_;
    bool pressed_ = false;
    bool dragging_ = false;
    double pressY_ = 0;
};

// The big letter in the middle of the tab while a letter is chosen.
class LetterPopup : public QWidget {
    Q_OBJECT
public:
    explicit LetterPopup(QWidget* parent = nullptr);
    void setKey(const QString& key);
    [[nodiscard]] QString shownText() const { return text_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
};

}  // namespace zelvora::contacts
