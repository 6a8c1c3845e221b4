#pragma once

#include <QColor>
#include <QSizeF>

class QPainter;

namespace zelvora::ui {

// The shapes the program draws itself. Each painter is a plain value: its
// fields are its inputs; paint() draws on a canvas of the given size and
// shouldRepaint() says whether a new value differs from an old one in a way
// that shows.

// The meeting room's network quality: three bars of rising height, the
// first `activeCount` (0..3; more counts as 3) in the active colour, the
// rest white at 20 %.
struct SignalBarsPainter {
    int activeCount = 0;
    QColor activeColor;

    void paint(QPainter& p, QSizeF size) const;
    [[nodiscard]] bool shouldRepaint(const SignalBarsPainter& old) const {
        return old.activeCount != activeCount || old.activeColor != activeColor;
    }
};

// The me-tab header's decoration: two translucent white waves.
struct WavePainterDouble {
    void paint(QPainter& p, QSizeF size) const;
    [[nodiscard]] bool shouldRepaint(const WavePainterDouble&) const { return false; }
};

// The contact card header's decoration without a cover: one wave.
struct WavePainterSingle {
    void paint(QPainter& p, QSizeF size) const;
    [[nodiscard]] bool shouldRepaint(const WavePainterSingle&) const { return false; }
};

// Eight dots flying out of a liked glyph, shrinking and fading.
struct LikeBurstPainter {
    static constexpr double kRingRadius = 15.4;
    double progress = 0;  // 0..1
    double opacity = 1;   // 0..1
    QColor color = QColor(0x02, 0x72, 0xFC);

    void paint(QPainter& p, QSizeF size) const;
    [[nodiscard]] bool shouldRepaint(const LikeBurstPainter& old) const {
        return old.progress != progress || old.opacity != opacity;
    }
};

// The small pointer of the chat list's add menu, pointing up at its button.
struct PopoverPointerPainter {
    QColor color = QColor(0x3A, 0x3F, 0x42);

    void paint(QPainter& p, QSizeF size) const;
    [[nodiscard]] bool shouldRepaint(const PopoverPointerPainter&) const { return false; }
};

}  // namespace zelvora::ui
