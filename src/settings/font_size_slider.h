#pragma once

#include <QSlider>

namespace zelvora::settings {

// The font size page's slider: a rounded track filled up to the value, a dot
// per step, and a round white handle that stands above the track. A press or
// drag lands on the nearest step.
class FontSizeSlider : public QSlider {
    Q_OBJECT
public:
    explicit FontSizeSlider(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The handle's centre at the current value.
    QPointF handleCentre() const;
    // The x of step `value`'s centre on the track.
    double xOf(int value) const;
    static constexpr double kHandleDiameter = 24;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int valueAt(double x) const;
};

}  // namespace zelvora::settings
