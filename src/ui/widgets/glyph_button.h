#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QTimer>
#include <functional>

class QPainter;

namespace zelvora::ui {

// Draws one glyph scaled into `box` in `colour`.
using GlyphPainter = std::function<void(QPainter& p, const QRectF& box, const QColor& colour)>;

// A borderless button of one painted glyph (the chat list's header, the chat
// page's bars, the composer's toolbar). Its label is its accessible name and,
// after the pointer has rested on it for kTooltipDelayMs, its tooltip. It
// takes focus by Tab only, so a click leaves the keyboard where it was; Enter
// presses it like Space, and the focus ring shows for keyboard focus only.
class GlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTooltipDelayMs = 500;
    // What the hover draws behind the glyph: a rounded square a little inside
    // the button, or a circle filling it.
    enum class Shape { roundedSquare, circle };

    GlyphButton(GlyphPainter glyph, const QString& label, double glyphSize,
                QWidget* parent = nullptr);

    void setGlyph(GlyphPainter glyph);
    void setLabel(const QString& label);
    [[nodiscard]] QString label() const { return label_; }
    // The glyph's colour while enabled (the primary text colour by default).
    void setColour(const QColor& colour);
    void setShape(Shape shape);
    // Whether the rest-then-tooltip timer runs (for tests).
    [[nodiscard]] bool tooltipPending() const { return tooltipTimer_.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void showLabel();

    GlyphPainter glyph_;
    QString label_;
    double glyphSize_;
    QColor colour_;
    Shape shape_ = Shape::roundedSquare;
    bool hovered_ = false;
    QTimer tooltipTimer_;
};

}  // namespace zelvora::ui
