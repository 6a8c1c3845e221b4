#pragma once

#include <QBrush>
#include <QColor>
#include <QWidget>

class QTimer;

namespace zelvora::ui {

// A loading placeholder whose shapes shimmer: a highlight sweeps from left
// to right across the widget once every 1500 ms, from the base colour to
// the highlight colour and back. Subclasses paint their shapes with
// shimmerBrush(); the frames run only while the widget is shown. The sweep
// reads the clock seam, so a test can stop it at any phase.
class ShimmerWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1500;
    static constexpr int kFrameMs = 33;

    explicit ShimmerWidget(QWidget* parent = nullptr);

    // The placeholder colours: light #F4F4F4 and white, dark #212630 and #16191F.
    [[nodiscard]] static QColor baseColour(bool dark);
    [[nodiscard]] static QColor highlightColour(bool dark);
    // 0 … 1 along the current sweep.
    [[nodiscard]] double phase() const;
    [[nodiscard]] bool running() const;

protected:
    // The gradient at the current phase, across the widget's width.
    [[nodiscard]] QBrush shimmerBrush() const;
    [[nodiscard]] bool dark() const;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QTimer* frame_;
};

}  // namespace zelvora::ui
