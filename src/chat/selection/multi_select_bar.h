#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace zelvora::chat {

class SelectionActions;

// One action of the multi-select bar: a circle holding its glyph, the label
// under it, in its colour while enabled and grey while not.
class SelectBarButton : public QAbstractButton {
    Q_OBJECT
public:
    SelectBarButton(const QString& label, const QColor& color, int glyph,
                    QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QColor color_;
    int glyph_;
};

// Takes the composer's place while multi-select is on: "举报", "逐条转发",
// "批量转发" and "删除", enabled exactly while something is selected. It
// shows the page's own selection (never a copy): refresh() after a change.
class MultiSelectBar : public QWidget {
    Q_OBJECT
public:
    explicit MultiSelectBar(SelectionActions& actions, QWidget* parent = nullptr);

    // Re-reads whether the selection is empty.
    void refresh();

    QAbstractButton* reportButton() const { return buttons_.at(0); }
    QAbstractButton* forwardOneByOneButton() const { return buttons_.at(1); }
    QAbstractButton* forwardMergedButton() const { return buttons_.at(2); }
    QAbstractButton* deleteButton() const { return buttons_.at(3); }
    QList<QAbstractButton*> buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<SelectionActions> actions_;
    QList<QAbstractButton*> buttons_;
};

}  // namespace zelvora::chat
