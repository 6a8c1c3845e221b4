#pragma once

#include <QLabel>

namespace zelvora::ui {

// Plain text that wraps at words, with lines `lineHeight` times the font's
// pixel size apart (the text styles' line height, which QLabel lacks).
// text() keeps the text as given; contents margins pad it.
class SpacedLabel : public QLabel {
    Q_OBJECT
public:
    explicit SpacedLabel(const QString& text, double lineHeight, QWidget* parent = nullptr);

    double lineHeight() const { return lineHeight_; }
    // The distance between two lines' tops, in pixels.
    double linePitch() const;
    // The number of lines the text takes at `width` (contents margins included).
    int lineCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    double lineHeight_;
};

}  // namespace zelvora::ui
