#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "ui/enums.h"

namespace zelvora {

// The toast pill: kind glyph and at most two lines of white text on a dark
// translucent pill near the top of the window. Grows in over 300 ms; a flick
// upwards plays the entrance backwards and then dismisses it.
class ToastView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntranceMs = 300;
    static constexpr double kFlickVelocity = -200.0;  // logical px per second

    ToastView(const QString& message, ui::AppToastType kind, std::function<void()> onDismiss,
              QWidget* parent = nullptr);

    QString message() const { return message_; }
    ui::AppToastType kind() const { return kind_; }
    // The lines as drawn (at most two, the last one elided when cut).
    QStringList shownLines() const { return lines_; }
    QColor iconColor() const;

    // Ends of a vertical drag: velocity in px/s (negative is upwards).
    void handleDragEnd(double velocityY);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void paintIcon(QPainter& p, const QRectF& r) const;

    QString message_;
    ui::AppToastType kind_;
    std::function<void()> onDismiss_;
    QStringList lines_;
    QVariantAnimation anim_;
    bool leaving_ = false;
    QElapsedTimer dragClock_;
    double lastY_ = 0;
    qint64 lastMs_ = 0;
    double velocity_ = 0;
};

}  // namespace zelvora
