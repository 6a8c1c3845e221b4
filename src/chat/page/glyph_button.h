#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QTimer>

#include "render/line_glyphs.h"

namespace zelvora::chat {

// A borderless button of one line glyph (the chat page's bars and the
// composer's toolbar). Its label is its accessible name and, after the
// pointer has rested on it for kTooltipDelayMs, its tooltip. It takes focus
// by Tab only, so a click leaves the keyboard in the composer.
class GlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTooltipDelayMs = 500;

    GlyphButton(render::LineGlyph glyph, const QString& label, int glyphSize,
                QWidget* parent = nullptr);

    void setGlyph(render::LineGlyph glyph);
    [[nodiscard]] render::LineGlyph glyph() const { return glyph_; }
    void setLabel(const QString& label);
    [[nodiscard]] QString label() const { return label_; }
    void setColour(const QColor& colour);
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

    render::LineGlyph glyph_;
    QString label_;
    int glyphSize_;
    QColor colour_;
    bool hovered_ = false;
    QTimer tooltipTimer_;
};

}  // namespace zelvora::chat
